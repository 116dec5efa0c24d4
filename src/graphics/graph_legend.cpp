// The legend box: the block's rectangle cleared to the page background and,
// one row per legend entry, the entry's sample (a short line with the set's
// symbol at both ends, the symbol alone, or a patterned swatch for bar
// sets). The legend texts are written on the window later, beside the
// samples, by draw_legend_texts.
#include <algorithm>
#include <cmath>
#include <vector>

#include "graphics/graph.h"
#include "graphics/graph_state.h"
#include "graphics/off_screen_image.h"

namespace {
void swatch_outline(int32_t l, int32_t t, int32_t r, int32_t b) {
  image_move_to(l, t);
  image_line_to(r, t);
  image_line_to(r, b);
  image_line_to(l, b);
  image_line_to(l, t);
}
}  // namespace

void draw_legend_box() {
  GraphState& g = graph_state;
  int32_t legend_font = g.graph_legend_font;
  graph_select_font(legend_font, g.graph_legend_font_size, 0);
  const float h = float(graph_font_height());
  const float px = g.graph_px_per_unit_x, py = g.graph_px_per_unit_y;
  const float m = 0.75f * h / py, gap = 1.2f * m, q = 0.25f * h / py;
  const float xs = g.graph_legend_x + gap;
  const int32_t n_sets = std::min(g.graph_n_sets, graph_max_sets);

  // Pass 1: sample ends, text widths and row heights of the entries.
  float T = xs, W = 0.0f, y = g.graph_legend_y - m, last_row = 0.0f;
  float xe = xs;
  bool line_end_set = false;
  for (int32_t k = 1; k <= n_sets; ++k) {
    int32_t s = g.graph_set_order[size_t(k)];
    if (s < 1 || s > graph_max_sets) continue;
    int32_t code = g.set_symbol_type[size_t(s)];
    if (g.set_legend_len[size_t(s)] == 0 || g.set_last_point[size_t(s)] < 1 || code > 12) continue;
    float end;
    float z = float(g.set_symbol_size[size_t(s)]);
    if (code < 10) {
      if (g.set_line_style[size_t(s)] > 0) {
        xe = xs + (z + 2.0f * h) / py;
        line_end_set = true;
        end = xe + z / px;
      } else {
        end = xs + z / px;
      }
    } else {
      end = xs + 0.5f * h / py;
    }
    T = std::max(T, end);
    int32_t tw = 0, th = 0;
    graph_text_size(std::min(g.set_legend_len[size_t(s)], 4096), g.set_legend[size_t(s)], tw, th);
    W = std::max(W, float(tw) / px);
    last_row = float(th) / py;
    y -= last_row;
  }
  if (W == 0.0f) return;
  int32_t left = int32_t(g.graph_legend_x * px);
  int32_t top = int32_t(float(g.graph_height_px) - g.graph_legend_y * py);
  int32_t right = int32_t((T + W + q + 0.5f * gap) * px);
  int32_t bottom = int32_t(float(g.graph_height_px) - (y - 0.5f * last_row + m) * py);
  graph_set_background_colour();
  image_fill_rect_by_pixels(left, top, right, bottom);

  // Pass 2: the samples.
  y = g.graph_legend_y - m;
  for (int32_t k = 1; k <= n_sets; ++k) {
    int32_t s = g.graph_set_order[size_t(k)];
    if (s < 1 || s > graph_max_sets) continue;
    int32_t code = g.set_symbol_type[size_t(s)];
    if (g.set_legend_len[size_t(s)] == 0 || g.set_last_point[size_t(s)] == 0 || code == 13) continue;
    int32_t symbol = std::abs(code);
    int32_t z = g.set_symbol_size[size_t(s)];
    if (code < 10 || code == 14 || (code >= 16 && code <= 19) || code >= 30) {
      if (g.set_line_style[size_t(s)] > 0) {
        graph_set_colour(g.set_line_colour[size_t(s)]);
        image_set_line_style(g.set_line_style[size_t(s)], g.set_dash_length[size_t(s)], g.set_line_width[size_t(s)]);
        graph_move_to(xs, y);
        graph_line_to(xe, y);
        graph_set_colour(g.set_symbol_colour[size_t(s)]);
        draw_graph_symbol(symbol, xs, y, z);
        draw_graph_symbol(symbol, xe, y, z);
      } else {
        graph_set_colour(g.set_symbol_colour[size_t(s)]);
        draw_graph_symbol(symbol, line_end_set ? (xs + xe) / 2.0f : xs, y, z);
      }
    } else if (code >= 10 && code <= 12) {
      float a = 0.5f * h / py, b = 0.667f * a;
      float xc = line_end_set ? (xs + xe) / 2.0f : xs;
      image_set_line_style(1, g.set_dash_length[size_t(s)], g.set_line_width[size_t(s)]);
      int32_t l = int32_t((xc - a) * px), r = int32_t((xc + a) * px);
      int32_t t = int32_t(float(g.graph_height_px) - (y + b) * py), bt = int32_t(float(g.graph_height_px) - (y - b) * py);
      if (g.set_line_style[size_t(s)] != 0) {
        graph_set_colour(g.set_symbol_colour[size_t(s)]);
        select_fill_pattern(g.set_line_style[size_t(s)]);
        image_fill_rect_pattern(l, t, r, bt);
      }
      int32_t w = g.set_line_width[size_t(s)];
      if (g.set_line_colour[size_t(s)] != 0 && w != 0) {
        graph_set_colour(g.set_line_colour[size_t(s)]);
        swatch_outline(l, t, r, bt);
        if (w >= 2) swatch_outline(l + 1, t + 1, r - 1, bt - 1);
        if (w >= 3) swatch_outline(l - 1, t - 1, r + 1, bt + 1);
      }
    }
    int32_t tw = 0, th = 0;
    graph_select_font(legend_font, g.graph_legend_font_size, 0);
    graph_text_size(std::min(g.set_legend_len[size_t(s)], 4096), g.set_legend[size_t(s)], tw, th);
    y -= float(th) / py;
  }
}
