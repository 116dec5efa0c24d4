// The graph drawing driver: draw_graph turns graph_state into a picture in
// the graph window (unit 51). Bars, axes, ticks, curves, symbols and the
// legend box are drawn into the off-screen image, which is then put on the
// window in one step; text sets, legend texts, tick labels, set labels and
// the axis titles are written on the window afterwards.
#include <algorithm>
#include <cmath>

#include "graphics/graph.h"
#include "graphics/graph_state.h"
#include "graphics/graph_text_window.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_units.h"

namespace {
// Tests the two coordinates only; the point value may be missing independently and is checked
// where it is used.
bool present(int32_t s, int32_t i) {
  return !is_missing_point(graph_state.graph_x[size_t(s)][size_t(i)]) &&
         !is_missing_point(graph_state.graph_y[size_t(s)][size_t(i)]);
}

void draw_point_symbol(int32_t s, int32_t i, float px, float py);

// Draws the connecting line in a first pass and the error bars and symbols in a second, so that
// the line does not run over them. An empty point range draws nothing.
void draw_set_curve(int32_t s) {
  GraphState& g = graph_state;
  const int32_t first = std::max(g.set_first_point[size_t(s)], 1);
  const int32_t last = std::min(g.set_last_point[size_t(s)], graph_max_points);
  int32_t code = g.set_symbol_type[size_t(s)];
  if (last >= first && symbol_has_line(code) && g.set_line_style[size_t(s)] != 0) {
    graph_set_colour(g.set_line_colour[size_t(s)]);
    image_set_line_style(g.set_line_style[size_t(s)], g.set_dash_length[size_t(s)], g.set_line_width[size_t(s)]);
    int32_t i = first;
    while (i <= last && !present(s, i)) ++i;
    if (i <= last) {
      float Px = graph_transform_x(g.graph_x[size_t(s)][size_t(i)]), Py = graph_transform_y(g.graph_y[size_t(s)][size_t(i)]);
      // P holds the last present point, so the line spans missing points instead of breaking at
      // them.
      for (++i; i <= last; ++i) {
        if (!present(s, i)) continue;
        float Qx = graph_transform_x(g.graph_x[size_t(s)][size_t(i)]), Qy = graph_transform_y(g.graph_y[size_t(s)][size_t(i)]);
        graph_move_to(Px, Py);
        // A negative point value suppresses the segment leading to that point. P still advances,
        // so the line can resume from there: with values 0, -1, 0 only the second of the two
        // segments is drawn.
        if (g.graph_point_value[size_t(s)][size_t(i)] >= 0.0f) graph_line_to(Qx, Qy);
        Px = Qx;
        Py = Qy;
      }
    }
  }
  // Keeps the dash style and width of the curve from carrying over to the error bars and symbols.
  image_set_line_style(1, 1, 1);
  for (int32_t i = first; i <= last; ++i) {
    if (!present(s, i)) continue;
    float y = g.graph_y[size_t(s)][size_t(i)];
    float px = graph_transform_x(g.graph_x[size_t(s)][size_t(i)]), py = graph_transform_y(y);
    draw_error_bar(s, y, px, py, g.graph_point_value[size_t(s)][size_t(i)], i);
    draw_point_symbol(s, i, px, py);
  }
}

// The symbol of point i of set s at page point (px, py).
void draw_point_symbol(int32_t s, int32_t i, float px, float py) {
  GraphState& g = graph_state;
  const float v = g.graph_point_value[size_t(s)][size_t(i)];
  graph_set_colour(g.set_symbol_colour[size_t(s)]);
  int32_t c = g.set_symbol_type[size_t(s)];
  // A negative type means the symbol of the positive code, coloured per point by the point value:
  // type -3 with value 4 draws symbol 3 in colour 4. A missing value or an index outside 0..15
  // leaves the set's symbol colour in force.
  if (c < 0) {
    c = -c;
    if (!is_missing_point(v)) graph_set_colour(int32_t(v));
  }
  int32_t size = g.set_symbol_size[size_t(s)];
  graph_move_to(px, py);
  if (!symbol_has_line(c)) {
    // Of the codes without a line, only 15 draws anything here. Size 10 gives n = 6, a length of
    // 12 pixels converted to page units and a width of 9 * 0.125 + 1 = 2.125. The symbol is
    // centred on the pen, hence the move before it.
    if (c == 15)
      draw_dash_symbol(int32_t(0.6f * float(size)), 1.2f * float(size) / g.graph_px_per_unit_x,
                       float(size - 1) * 0.125f + 1.0f);
  } else {
    draw_graph_symbol(c, px, py, size);
  }
}

// Words of a text set: separated by blanks, commas or tabs.
std::vector<std::string> text_set_words(const std::string& text) {
  std::vector<std::string> words;
  std::string w;
  for (char c : text) {
    if (c == ' ' || c == ',' || c == '\t') {
      // Empty words are dropped, so a comma followed by a blank separates only once and the
      // numbering of the words stays in step with the points.
      if (!w.empty()) words.push_back(w), w.clear();
    } else {
      w.push_back(c);
    }
  }
  if (!w.empty()) words.push_back(w);
  return words;
}

void draw_text_set(int32_t s) {
  GraphState& g = graph_state;
  graph_set_window_colour_2(g.set_symbol_colour[size_t(s)]);
  int32_t code = g.set_symbol_type[size_t(s)];
  if (std::abs(code) != 13) return;
  // The stored length is limited to the real string so that substr never gets a negative or
  // oversized count.
  int32_t n = std::clamp(g.set_legend_len[size_t(s)], 0, int32_t(g.set_legend[size_t(s)].size()));
  std::vector<std::string> words = text_set_words(g.set_legend[size_t(s)].substr(0, size_t(n)));
  for (size_t j = 1; j <= words.size() && j <= size_t(graph_max_points); ++j) {
    // Word j belongs to point j, and a missing point uses up its word: with three words and point
    // 2 missing, words 1 and 3 are drawn at points 1 and 3.
    if (!present(s, int32_t(j))) continue;
    float v = g.graph_point_value[size_t(s)][j];
    graph_set_window_colour(code < 0 ? int32_t(v) : g.set_symbol_colour[size_t(s)]);
    // graph_select_font takes the font index by reference; the local copy protects the set's own
    // setting.
    int32_t font = g.set_text_font[size_t(s)];
    graph_select_font(font, g.set_text_font_size[size_t(s)], g.set_label_italic[size_t(s)] ? 1 : 0);
    const std::string& word = words[j - 1];
    int32_t w = graph_text_width(word, int32_t(word.size()));
    int32_t h = graph_font_height();
    float px = graph_transform_x(g.graph_x[size_t(s)][j]), py = graph_transform_y(g.graph_y[size_t(s)][j]);
    // Centres the word on the point by moving the pen half its width to the left and half its
    // height up. The sizes are in pixels of the font just selected, so they are converted to page
    // units.
    graph_move_to(px - (float(w) / 2.0f) / g.graph_px_per_unit_x, py + (float(h) / 2.0f) / g.graph_px_per_unit_y);
    draw_graph_text(int32_t(word.size()), word, 0.0f);
  }
}
}  // namespace


void draw_dash_symbol(int32_t n, float length, float width) {
  GraphState& g = graph_state;
  // The pen position is the centre of the symbol and is saved first because the moves below change
  // it. The pen ends at the right end of the dash.
  const float x = g.graph_pen_x, y = g.graph_pen_y;
  graph_set_line_style_real(1, 1, width);
  graph_move_to(x - length / 2.0f, y);
  graph_line_to(x + length / 2.0f, y);
  for (int k = 0; k < 2; ++k) {
    graph_move_to(x + length / 2.0f, y);
    graph_line_to(x + length / 2.0f - float(n) / g.graph_px_per_unit_x, y);
  }
  graph_move_to(x + length / 2.0f, y);
}

// Adds up the character widths in the current font, so the font must be selected first. At most
// 255 characters count, and a zero or negative n gives 0.
int32_t graph_text_width(std::string_view text, int32_t n) {
  int32_t count = std::min<int32_t>(std::min(n, 255), int32_t(text.size()));
  int32_t w = 0;
  for (int32_t i = 0; i < count; ++i) w += graph_char_width(text[size_t(i)]);
  return w;
}

void draw_set_label(int32_t s) {
  GraphState& g = graph_state;
  g.graph_pen_x = g.set_label_x[size_t(s)];
  g.graph_pen_y = g.set_label_y[size_t(s)];
  graph_set_window_colour(g.set_label_colour[size_t(s)]);
  int32_t font = g.set_text_font[size_t(s)];
  graph_select_font(font, g.set_text_font_size[size_t(s)], g.set_label_italic[size_t(s)] ? 1 : 0);
  int32_t n = std::min(g.set_label_len[size_t(s)], set_label_chars);
  draw_graph_text(n, g.set_label[size_t(s)], 0.0f);
}

void draw_graph(int32_t width, int32_t height) {
  GraphState& g = graph_state;
  g.graph_width_px = width;
  g.graph_height_px = height;
  g.graph_x_auto_minor = g.graph_y_auto_minor = -1;
  open_graph_window(g.graph_width_px, g.graph_height_px);
  image_init(g.graph_width_px, g.graph_height_px);
  image_clear(scheme_background_colour());
  bool x_bad = false, y_bad = false, page_bad = false;
  // When the layout fails, the function stops before image_show, with the window opened and the
  // image merely cleared.
  if (!layout_graph(x_bad, y_bad, page_bad)) return;
  // The page size in page units: 800 pixels at 40 per unit make W = 20.
  const float W = float(g.graph_width_px) / g.graph_px_per_unit_x, H = float(g.graph_height_px) / g.graph_px_per_unit_y;
  const int32_t n_sets = std::min(g.graph_n_sets, graph_max_sets);
  for (int32_t k = 1; k <= n_sets; ++k) {
    int32_t s = g.graph_set_order[size_t(k)];
    if (s < 1 || s > graph_max_sets) continue;
    // Keeps the label position on the page. The result is written back to graph_state, so it also
    // holds for later drawings.
    g.set_label_x[size_t(s)] = std::clamp(g.set_label_x[size_t(s)], 0.0f, W);
    g.set_label_y[size_t(s)] = std::clamp(g.set_label_y[size_t(s)], 0.0f, H);
  }
  // A negative legend position means a default at a tenth of the page, and one beyond the page is
  // brought back to 0.8 of it: with W = 20, -1 becomes 2 and 25 becomes 16.
  if (g.graph_legend_x < 0.0f) g.graph_legend_x = 0.1f * W;
  if (g.graph_legend_y < 0.0f) g.graph_legend_y = 0.1f * H;
  if (g.graph_legend_x > W) g.graph_legend_x = 0.8f * W;
  if (g.graph_legend_y > H) g.graph_legend_y = 0.8f * H;

  draw_bar_sets();
  // The bar sets leave their own line width behind, while the axis routines count on lines of one
  // pixel.
  image_set_line_style(1, 1, 1);
  if (g.graph_y_axis_width > 0) {
    graph_set_colour(g.graph_axis_colour);
    draw_y_axis_line(false, 0.0f, 0.0f, g.graph_x_origin + g.graph_y_axis_offset);
  }
  if (g.graph_x_axis_width > 0) {
    graph_set_colour(g.graph_axis_colour);
    draw_x_axis_line(false, 0.0f, 0.0f, g.graph_y_origin + g.graph_x_axis_offset);
  }
  draw_x_ticks();
  draw_y_ticks();
  for (int32_t k = n_sets; k >= 1; --k) {
    int32_t s = g.graph_set_order[size_t(k)];
    if (s >= 1 && s <= graph_max_sets) draw_set_curve(s);
  }
  bool legend = false;
  for (int32_t k = 1; k <= n_sets; ++k) {
    int32_t s = g.graph_set_order[size_t(k)];
    // A legend needs at least one set with a legend text and a non-empty point range.
    if (s >= 1 && s <= graph_max_sets && g.set_legend_len[size_t(s)] > 0 &&
        g.set_last_point[size_t(s)] >= g.set_first_point[size_t(s)])
      legend = true;
  }
  // The legend box covers whatever lies under it.
  if (legend && g.graph_show_legend) draw_legend_box();
  // Image drawing has to be finished by now, and window texts must wait until after this call or
  // the image would cover them.
  image_show();

  // Texts on the window.
  for (int32_t k = n_sets; k >= 1; --k) {
    int32_t s = g.graph_set_order[size_t(k)];
    if (s >= 1 && s <= graph_max_sets) draw_text_set(s);
  }
  if (legend && g.graph_show_legend) draw_legend_texts();
  // The texts above selected other fonts, so the tick font is selected again before its height is
  // taken for placing the x title.
  graph_select_font(g.graph_tick_font, g.graph_tick_font_size, g.tick_label_italic ? 1 : 0);
  const int32_t h_tick = graph_font_height();
  draw_x_tick_labels();
  int32_t w_y = 0;
  // Returns the width of the y labels in w_y, which the y title needs to stay clear of them, so
  // the labels come first.
  draw_y_tick_labels(w_y);
  for (int32_t k = n_sets; k >= 1; --k) {
    int32_t s = g.graph_set_order[size_t(k)];
    if (s >= 1 && s <= graph_max_sets && g.set_label_len[size_t(s)] > 0) draw_set_label(s);
  }
  graph_set_window_colour(1);
  if (g.graph_x_title_len > 0) {
    graph_select_font(g.graph_x_title_font, g.graph_x_title_font_size, g.graph_x_title_italic ? 1 : 0);
    int32_t n = std::min(g.graph_x_title_len, graph_title_chars);
    int32_t w = 0, h = 0;
    graph_text_size(n, g.graph_x_title, w, h);
    // The gap below the axis leaves room for the tick labels: a tick font height of 20 gives 0.8 *
    // 20 + 8 = 24 pixels. Ticks of negative length point downwards and push the title further by
    // their length.
    float y = g.graph_y_origin + g.graph_x_axis_offset - (0.8f * float(h_tick) + 8.0f) / g.graph_px_per_unit_y;
    if (g.graph_x_tick_length < 0.0f) y -= std::fabs(g.graph_x_tick_length);
    g.graph_pen_x = g.graph_x_origin + (g.graph_x_axis_length - float(w) / g.graph_px_per_unit_x) / 2.0f;
    g.graph_pen_y = y;
    draw_graph_text(n, g.graph_x_title, 0.0f);
  }
  if (g.graph_y_title_len > 0) {
    graph_select_font(g.graph_y_title_font, g.graph_y_title_font_size, g.graph_y_title_italic ? 1 : 0);
    int32_t n = std::min(g.graph_y_title_len, graph_title_chars);
    int32_t w = 0, h = 0;
    graph_text_size(n, g.graph_y_title, w, h);
    // The title is turned by 90 degrees, so its width runs along the y axis: half of it, in y
    // units, is taken off the middle of the axis to find the starting point.
    g.graph_pen_y = g.graph_y_origin + g.graph_y_axis_length / 2.0f - (float(w) / 2.0f) / g.graph_px_per_unit_y;
    // The text height now counts sideways: h = 20 and w_y = 35 put the title 22 + 30 + 35 = 87
    // pixels left of the axis.
    g.graph_pen_x = g.graph_x_origin + g.graph_y_axis_offset - (1.1f * float(h) + 30.0f + float(w_y)) / g.graph_px_per_unit_x;
    draw_graph_text_2(n, g.graph_y_title, 90.0f);
  }
}
