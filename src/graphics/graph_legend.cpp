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
// Returns to its starting corner so that the outline is closed.
void swatch_outline(int32_t l, int32_t t, int32_t r, int32_t b) {
  image_move_to(l, t);
  image_line_to(r, t);
  image_line_to(r, b);
  image_line_to(l, b);
  image_line_to(l, t);
}
}  // namespace

namespace {

// Pass 1 of the legend: the sample ends and the block's rectangle in
// pixels; false when no entry has any text width.
struct LegendMeasure {
  // h is in pixels, px and py are pixels per page unit, and m to xe are page units. With h = 24
  // and 40 pixels per unit, m is 0.45, gap 0.54 and q 0.15.
  float h, px, py, m, gap, q, xs, xe;
  bool line_end_set;
  int32_t left, top, right, bottom;
};

// Selects the legend font first, since all the sizes and text widths depend on it. When it returns
// false the rectangle has not been set and must not be read.
bool measure_legend(LegendMeasure& L) {
  GraphState& g = graph_state;
  graph_select_font(g.graph_legend_font, g.graph_legend_font_size, 0);
  L.h = float(graph_font_height());
  L.px = g.graph_px_per_unit_x;
  L.py = g.graph_px_per_unit_y;
  L.m = 0.75f * L.h / L.py;
  L.gap = 1.2f * L.m;
  L.q = 0.25f * L.h / L.py;
  L.xs = g.graph_legend_x + L.gap;
  const int32_t n_sets = std::min(g.graph_n_sets, graph_max_sets);
  float T = L.xs, W = 0.0f, y = g.graph_legend_y - L.m, last_row = 0.0f;
  L.xe = L.xs;
  L.line_end_set = false;
  for (int32_t k = 1; k <= n_sets; ++k) {
    int32_t s = g.graph_set_order[size_t(k)];
    if (s < 1 || s > graph_max_sets) continue;
    int32_t code = g.set_symbol_type[size_t(s)];
    if (g.set_legend_len[size_t(s)] == 0 || g.set_last_point[size_t(s)] < 1 || code > 12) continue;
    float end;
    float z = float(g.set_symbol_size[size_t(s)]);
    if (code < 10) {
      if (g.set_line_style[size_t(s)] > 0) {
        // A line sample is as long as the symbol size plus two font heights: size 8 and height 24
        // at 40 pixels per unit give 1.4 units. The extra z below leaves room for the end symbol.
        L.xe = L.xs + (z + 2.0f * L.h) / L.py;
        L.line_end_set = true;
        end = L.xe + z / L.px;
      } else {
        end = L.xs + z / L.px;
      }
    } else {
      end = L.xs + 0.5f * L.h / L.py;
    }
    // T keeps the furthest sample end and W the widest text, so the right edge fits any pairing of
    // the two.
    T = std::max(T, end);
    int32_t tw = 0, th = 0;
    graph_text_size(std::min(g.set_legend_len[size_t(s)], 4096), g.set_legend[size_t(s)], tw, th);
    W = std::max(W, float(tw) / L.px);
    last_row = float(th) / L.py;
    y -= last_row;
  }
  if (W == 0.0f) return false;
  L.left = int32_t(g.graph_legend_x * L.px);
  L.top = int32_t(float(g.graph_height_px) - g.graph_legend_y * L.py);
  L.right = int32_t((T + W + L.q + 0.5f * L.gap) * L.px);
  // y already lies one row below the last entry. With one-line rows of 0.6 units and m = 0.45, the
  // edge falls 1.5 * 0.6 - 0.45 = 0.45 below the last row, matching the margin above the first.
  L.bottom = int32_t(float(g.graph_height_px) - (y - 0.5f * last_row + L.m) * L.py);
  return true;
}

}  // namespace

// Measures first, because the background must be cleared before any sample is drawn over it.
// Without a measurable text neither box nor samples appear.
void draw_legend_box() {
  GraphState& g = graph_state;
  int32_t legend_font = g.graph_legend_font;
  LegendMeasure L;
  if (!measure_legend(L)) return;
  const float h = L.h, px = L.px, py = L.py, xs = L.xs, xe = L.xe;
  const bool line_end_set = L.line_end_set;
  const int32_t n_sets = std::min(g.graph_n_sets, graph_max_sets);
  int32_t left = L.left, top = L.top, right = L.right, bottom = L.bottom;
  graph_set_background_colour();
  image_fill_rect_by_pixels(left, top, right, bottom);

  // Pass 2: the samples.
  float y = g.graph_legend_y - L.m;
  for (int32_t k = 1; k <= n_sets; ++k) {
    int32_t s = g.graph_set_order[size_t(k)];
    if (s < 1 || s > graph_max_sets) continue;
    int32_t code = g.set_symbol_type[size_t(s)];
    if (g.set_legend_len[size_t(s)] == 0 || g.set_last_point[size_t(s)] == 0 || code == 13) continue;
    // A negative code falls in the line-and-symbol branch, and its absolute value picks the
    // symbol.
    int32_t symbol = std::abs(code);
    int32_t z = g.set_symbol_size[size_t(s)];
    if (code < 10 || code == 14 || (code >= 16 && code <= 19) || code >= 30) {
      if (g.set_line_style[size_t(s)] > 0) {
        graph_set_colour(g.set_line_colour[size_t(s)]);
        image_set_line_style(g.set_line_style[size_t(s)], g.set_dash_length[size_t(s)], g.set_line_width[size_t(s)]);
        // The line comes first so that the symbols are painted over its ends.
        graph_move_to(xs, y);
        graph_line_to(xe, y);
        graph_set_colour(g.set_symbol_colour[size_t(s)]);
        draw_graph_symbol(symbol, xs, y, z);
        draw_graph_symbol(symbol, xe, y, z);
      } else {
        graph_set_colour(g.set_symbol_colour[size_t(s)]);
        // If some entry has a line sample, a lone symbol is centred on that length so the rows
        // line up.
        draw_graph_symbol(symbol, line_end_set ? (xs + xe) / 2.0f : xs, y, z);
      }
    } else if (code >= 10 && code <= 12) {
      // Half sizes of the swatch: with h = 24 at 40 pixels per unit it is about 24 pixels wide and
      // 16 high.
      float a = 0.5f * h / py, b = 0.667f * a;
      float xc = line_end_set ? (xs + xe) / 2.0f : xs;
      image_set_line_style(1, g.set_dash_length[size_t(s)], g.set_line_width[size_t(s)]);
      int32_t l = int32_t((xc - a) * px), r = int32_t((xc + a) * px);
      int32_t t = int32_t(float(g.graph_height_px) - (y + b) * py), bt = int32_t(float(g.graph_height_px) - (y - b) * py);
      // For bar sets the line style number serves as the fill pattern, and 0 leaves the swatch
      // unfilled. That is why the outline's style is fixed at 1 above.
      if (g.set_line_style[size_t(s)] != 0) {
        graph_set_colour(g.set_symbol_colour[size_t(s)]);
        select_fill_pattern(g.set_line_style[size_t(s)]);
        image_fill_rect_pattern(l, t, r, bt);
      }
      int32_t w = g.set_line_width[size_t(s)];
      if (g.set_line_colour[size_t(s)] != 0 && w != 0) {
        graph_set_colour(g.set_line_colour[size_t(s)]);
        swatch_outline(l, t, r, bt);
        // Thickness is built from nested rectangles: width 2 adds one inside, width 3 also one
        // outside, and larger widths look like 3.
        if (w >= 2) swatch_outline(l + 1, t + 1, r - 1, bt - 1);
        if (w >= 3) swatch_outline(l - 1, t - 1, r + 1, bt + 1);
      }
    }
    int32_t tw = 0, th = 0;
    // graph_text_size measures in the current font, so the legend font is selected again before
    // the row height is taken. The local copy keeps the index correction out of the graph state.
    graph_select_font(legend_font, g.graph_legend_font_size, 0);
    graph_text_size(std::min(g.set_legend_len[size_t(s)], 4096), g.set_legend[size_t(s)], tw, th);
    y -= float(th) / py;
  }
}
