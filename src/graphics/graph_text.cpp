// Graph texts, written directly on the graph window after the image is
// shown: the text drawer with its markup bytes (0xAC new line, 0xA1 italic,
// 0xCC small, 0xCD lowered small), the tick-label numbers with their plain
// or exponent form and thousands commas, and the column of legend texts.
#include <algorithm>
#include <cmath>

#include "graphics/graph.h"
#include "graphics/graph_state.h"
#include "graphics/graph_text_window.h"
#include "graphics/off_screen_image.h"
#include "numerics/number_to_text.h"
#include "platform/canvas.h"
#include "platform/units.h"

// Pixel position of the next window text. graph_window_move_to sets it, and graph_window_out_text
// advances x after unrotated text.
int32_t graph_window_text_x = 0, graph_window_text_y = 0;
int32_t graph_window_text_colour = 0;
// In tenths of a degree, so 90 degrees is stored as 900. The drawers that set it put it back to 0
// at their end.
int32_t graph_window_text_rotation = 0;

namespace {
constexpr uint8_t mark_new_line = 0xAC, mark_italic = 0xA1, mark_small = 0xCC, mark_lowered = 0xCD;
// One-byte marks that tick_label_text puts in place of the e of an exponent; the drawer turns them
// into a multiplication sign with 10, or into a bare 10.
constexpr char exponent_times_ten = 0x1E, exponent_ten = 0x1D;
constexpr double deg = 3.14159265358979 / 180.0;

std::string active_font_option() {
  // The option text ends at the first NUL; without one the whole string is used.
  size_t end = font_option_string.find('\0');
  return font_option_string.substr(0, end);
}

// Adds up character widths in the font now selected, so the font that will draw the text must be
// chosen before measuring.
int32_t text_extent(std::string_view s) {
  int32_t w = 0;
  for (char c : s) w += graph_char_width(c);
  return w;
}

// Reloads the font of the edited option string.
void reload_option_font() {
  // Nothing is cached per selection beyond the option string itself.
}

// Decides from the axis range and not from the single value, so the labels of one axis share one
// form. A maximum of 10000 is still plain, 20000 is not.
bool exponent_form(int32_t axis) {
  const GraphState& g = graph_state;
  float mn = axis == 0 ? g.graph_x_min : g.graph_y_min, mx = axis == 0 ? g.graph_x_max : g.graph_y_max;
  bool e = mx > 10000.0f || mx < -10000.0f || (mx > 0.0f && mx <= 0.0001f) || (mn >= -0.0001f && mn < 0.0f);
  // Only the x axis also looks at a small positive minimum: a range from 0.00005 to 1 gives
  // exponents on x and plain numbers on y.
  if (axis == 0 && mn > 0.0f && mn <= 0.0001f) e = true;
  return e;
}

// Drops the first character for the comma it adds, so the length and the positions to the right of
// the comma stay as they were. The first character must therefore be a spare blank. An index out
// of range, including one that wrapped below zero, returns the text unchanged.
std::string insert_comma_before(const std::string& s, size_t idx) {
  if (idx < 2 || idx > s.size()) return s;
  return s.substr(1, idx - 1) + "," + s.substr(idx);
}
}  // namespace

void graph_window_move_to(int32_t x, int32_t y) {
  graph_window_text_x = x;
  graph_window_text_y = y;
}

void graph_window_out_text(std::string_view text) {
  if (text.empty()) return;
  int32_t unit = active_graphics_unit();
  // Without an active unit nothing is drawn, but the position below still advances.
  if (unit >= 0) {
    std::string option = active_font_option();
    platform::with_unit_canvas(unit, [&](platform::Canvas& c, platform::Pen& pen) {
      // Works on a copy, so the unit's own pen keeps its position, font and colour.
      platform::Pen p = pen;
      p.x = graph_window_text_x;
      p.y = graph_window_text_y;
      p.font = option;
      p.text_rotation = graph_window_text_rotation;
      p.colour_bgr = uint32_t(graph_window_text_colour);
      p.mode = platform::WriteMode::copy;
      platform::canvas_text(c, p, text);
    });
  }
  // Rotated text does not advance here; its callers work out each position from the angle.
  if (graph_window_text_rotation == 0) graph_window_text_x += text_extent(text);
}

std::string tick_label_text(float v, int32_t axis, int32_t& ke) {
  const GraphState& g = graph_state;
  ke = 0;
  bool e = exponent_form(axis);
  std::string s;
  if (!e) {
    s = real_text(v, 8);
  } else {
    s = real_text_exp(v, 8);
    size_t pe = s.find('e');
    if (pe != std::string::npos) {
      // A mantissa of just 1 after a blank is dropped: " 1e5" becomes a bare 10 with exponent 5,
      // while "2e4" keeps its 2 and gets the multiplication sign. "2.1e5" also keeps its mantissa,
      // as a point and not a blank stands before the 1.
      if (pe >= 2 && s[pe - 2] == ' ' && s[pe - 1] == '1') {
        s[pe - 1] = ' ';
        s[pe] = exponent_ten;
      } else {
        s[pe] = exponent_times_ten;
      }
      // Number of characters after the mark, sign included; the drawers use it to cut out the
      // exponent. Blanks put in front later do not change it.
      ke = int32_t(s.size() - pe - 1);
    }
  }
  // Two spare blanks, one for each comma that may be inserted below.
  s = "  " + s;
  if (!e) {
    float a = std::fabs(v);
    // On the x axis a range lying wholly within 1000 to 3000 gets no commas, so 1950 stays 1950
    // there but reads 1,950 on the y axis.
    bool commas = axis == 0 ? (a >= 1000.0f && (g.graph_x_min < 1000.0f || g.graph_x_max > 3000.0f)) : a >= 1000.0f;
    if (commas) {
      size_t p = s.find('.');
      // p is the end of the integer part: "  2500" has p = 6, the comma goes before index 3 and
      // the result is " 2,500".
      if (p == std::string::npos) p = s.size();
      s = insert_comma_before(s, p - 3);
      // Since the length has not changed, p still holds; the comma already set takes one place,
      // hence 7 and not 6.
      if (a >= 1.0e6f) s = insert_comma_before(s, p - 7);
    }
  }
  size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first);
}

// Draws at most 255 characters from the pen position, which it leaves alone. Unrotated text is
// gathered into runs; rotated text is placed character by character. A small or lowered mark that
// is not closed leaves the reduced font selected, so the caller should select its font again.
void draw_graph_text(int32_t n, std::string_view text, float angle) {
  const GraphState& g = graph_state;
  int32_t count = std::min<int32_t>(std::min(n, 255), int32_t(text.size()));
  if (count <= 0) return;
  const int32_t X0 = int32_t(g.graph_pen_x * g.graph_px_per_unit_x);
  const int32_t Y0 = int32_t(float(g.graph_height_px) - g.graph_pen_y * g.graph_px_per_unit_y);
  graph_window_move_to(X0, Y0);
  graph_window_text_rotation = int32_t(angle * 10.0f);
  const double s = std::sin(angle * deg), c = std::cos(angle * deg);
  // Kept as doubles so that the fractions of each step are not lost along a rotated line.
  double fx = X0, fy = Y0;  // explicit position for rotated text
  int32_t lines = 0;
  bool italic = false, small = false, lowered = false;
  int32_t remembered_size = current_font_size;
  double low_dx = 0.0, low_dy = 0.0;
  std::string run;
  // Has to run before each mark takes effect, since the gathered characters belong to the old
  // position and font.
  auto flush = [&] {
    if (run.empty()) return;
    graph_window_out_text(run);
    run.clear();
  };
  for (int32_t i = 0; i < count; ++i) {
    uint8_t ch = uint8_t(text[size_t(i)]);
    if (ch == mark_new_line) {
      flush();
      ++lines;
      int32_t h = graph_font_height();
      // Each line is offset from the start point at right angles to the text: straight down at 0
      // degrees, to the right at 90 degrees.
      fx = X0 + int32_t(lines * h * s);
      fy = Y0 + int32_t(lines * h * c);
      graph_window_move_to(int32_t(fx), int32_t(fy));
    } else if (ch == mark_italic) {
      flush();
      // Flips the character before the first matching h between blank and i, then stops; without
      // the break one mark could change the option more than once.
      for (size_t k = 0; k + 1 < std::min<size_t>(79, font_option_string.size()); ++k) {
        if (font_option_string[k] == ' ' && font_option_string[k + 1] == 'h') {
          font_option_string[k] = 'i';
          break;
        }
        if (font_option_string[k] == 'i' && font_option_string[k + 1] == 'h') {
          font_option_string[k] = ' ';
          break;
        }
      }
      // graph_window_out_text reads the option string afresh for each piece, so the change shows
      // from the next run on.
      reload_option_font();
      italic = !italic;
    } else if (ch == mark_small || ch == mark_lowered) {
      flush();
      bool on = ch == mark_small ? small : lowered;
      int32_t index = current_font_index;
      if (!on) {
        remembered_size = current_font_size;
        if (ch == mark_lowered) {
          int32_t h = graph_font_height();
          // Half the font height, taken before the smaller font is selected. The shift is stored
          // because the closing mark must undo exactly this amount, when the font height is a
          // different one.
          low_dx = 0.5 * h * s;
          low_dy = 0.5 * h * c;
          fx += low_dx;
          fy += low_dy;
          // The unrotated path goes by the window position and the rotated one by fx and fy, so
          // both are moved.
          graph_window_move_to(graph_window_text_x + int32_t(low_dx), graph_window_text_y + int32_t(low_dy));
        }
        // Reduced to 60 percent and cut to a whole number: size 12 gives 7.
        graph_select_font(index, int32_t(0.6f * float(remembered_size)), italic ? 1 : 0);
      } else {
        if (ch == mark_lowered) {
          fx -= low_dx;
          fy -= low_dy;
          graph_window_move_to(graph_window_text_x - int32_t(low_dx), graph_window_text_y - int32_t(low_dy));
        }
        graph_select_font(index, remembered_size, italic ? 1 : 0);
      }
      (ch == mark_small ? small : lowered) = !on;
    } else if (graph_window_text_rotation == 0) {
      run.push_back(char(ch));
    } else {
      graph_window_move_to(int32_t(fx), int32_t(fy));
      char one = char(ch);
      graph_window_out_text(std::string_view(&one, 1));
      int32_t wc = graph_char_width(one);
      // Steps along the text direction by the character's width. Rows count downwards, so at 90
      // degrees fy falls and the text runs up the page.
      fx += c * wc;
      fy -= s * wc;
    }
  }
  flush();
  if (angle != 0.0f) graph_window_text_rotation = 0;
}

void draw_graph_text_2(int32_t n, std::string_view text, float angle) { draw_graph_text(n, text, angle); }

// Returns in w the pixel width of a tick label. The tick font must already be selected at full
// size, because the part before the exponent is measured in it; the same font is selected again on
// the way out.
void exponent_label_width(std::string_view text, int32_t n, int32_t ke, int32_t& w) {
  std::string t(text.substr(0, size_t(std::max(0, std::min<int32_t>(n, int32_t(text.size()))))));
  size_t j = t.find_last_of(std::string{exponent_times_ten, exponent_ten});
  if (j == std::string::npos) {
    w = text_extent(t);
    return;
  }
  w = text_extent(t.substr(0, j)) + text_extent(t[j] == exponent_ten ? "10" : "e10");
  std::string exponent = t.substr(j + 1, size_t(std::max(ke, 0)));
  std::string rest = t.substr(std::min(t.size(), j + 1 + exponent.size()));
  GraphState& g = graph_state;
  int32_t font = g.graph_tick_font;
  // The exponent is measured at three quarters of the tick size, as draw_number_with_exponent
  // draws it: size 8 gives 6.
  graph_select_font(font, int32_t(0.75f * float(g.graph_tick_font_size)), g.tick_label_italic ? 1 : 0);
  w += text_extent(exponent);
  graph_select_font(font, g.graph_tick_font_size, g.tick_label_italic ? 1 : 0);
  w += text_extent(rest);
}

void draw_number_with_exponent(int32_t n, std::string_view text, int32_t font, int32_t size, bool italic, int32_t m,
                               float angle, int32_t ke) {
  const GraphState& g = graph_state;
  std::string t(text.substr(0, size_t(std::max(0, std::min<int32_t>(n, int32_t(text.size()))))));
  const int32_t X0 = int32_t(g.graph_pen_x * g.graph_px_per_unit_x);
  const int32_t Y0 = int32_t(float(g.graph_height_px) - g.graph_pen_y * g.graph_px_per_unit_y);
  const double s = std::sin(angle * deg), c = std::cos(angle * deg);
  // The last m characters form a suffix drawn at full size after the exponent; an m larger than
  // the text gives none.
  std::string suffix = m > 0 && size_t(m) <= t.size() ? t.substr(t.size() - size_t(m)) : std::string();
  std::string body = t.substr(0, t.size() - suffix.size());
  size_t j = body.find_first_of(std::string{exponent_times_ten, exponent_ten});
  std::string head = body, exponent;
  if (j != std::string::npos) {
    head = body.substr(0, j) + (body[j] == exponent_ten ? std::string("10") : std::string("\xD7" "10"));
    exponent = body.substr(j + 1, size_t(std::max(ke, 0)));
  }
  graph_window_move_to(X0, Y0);
  graph_window_text_rotation = int32_t(angle * 10.0f);
  graph_window_out_text(head);
  // Width and raise are both taken while the full-size font is selected; the exponent sits a
  // quarter of the font height higher.
  int32_t wh = text_extent(head), r = graph_font_height() / 4;
  // Goes wh along the text and r at right angles to it. At 0 degrees this is X0 + wh, Y0 - r. It
  // is worked out from the start point because rotated output does not advance the position.
  graph_window_move_to(X0 + int32_t(c * wh - s * r), Y0 - int32_t(s * wh + c * r));
  int32_t f = font;
  graph_select_font(f, int32_t(0.75f * float(size)), italic ? 1 : 0);
  if (exponent.size() > 4) exponent.resize(4);
  graph_window_out_text(exponent);
  int32_t we = text_extent(exponent);
  // Back on the base line, past both the number and its exponent.
  graph_window_move_to(X0 + int32_t(c * (wh + we)), Y0 - int32_t(s * (wh + we)));
  graph_select_font(f, size, italic ? 1 : 0);
  if (suffix.size() > 16) suffix.resize(16);
  graph_window_out_text(suffix);
  graph_window_text_rotation = 0;
}

void draw_x_tick_label(float v, float x, float y, int32_t /*k*/) {
  GraphState& g = graph_state;
  int32_t ke = 0;
  std::string label = tick_label_text(v, 0, ke);
  bool exp_form = label.find_first_of(std::string{exponent_times_ten, exponent_ten}) != std::string::npos;
  const float kx = g.graph_px_per_unit_x, ky = g.graph_px_per_unit_y;
  float ho;
  // A negative label is centred on its digits: with digits 12 pixels wide and a minus of 4 it
  // starts 10 pixels left of the tick instead of 8.
  if (!label.empty() && label[0] == '-')
    ho = -(0.5f * float(text_extent(label.substr(1))) + float(text_extent("-"))) / kx;
  else
    ho = -0.5f * float(text_extent(label)) / kx;
  int32_t h = graph_font_height();
  // Both shifts go downwards at usual sizes. With a font height of 16 a plain label drops 3.6
  // pixels and one with an exponent 6, which leaves room for the raised part.
  float vo = exp_form ? (0.25f * float(h) - 10.0f) / ky : (0.15f * float(h) - 6.0f) / ky;
  // The label's top edge lies at the tick end; rows count downwards.
  g.graph_pen_x = x + ho;
  g.graph_pen_y = y + vo;
  graph_set_window_colour(1);
  if (!exp_form) {
    graph_window_move_to(int32_t(g.graph_pen_x * kx), int32_t(float(g.graph_height_px) - g.graph_pen_y * ky));
    graph_window_out_text(label);
  } else {
    draw_number_with_exponent(int32_t(label.size()), label, g.graph_tick_font, g.graph_tick_font_size,
                              g.tick_label_italic, 0, 0.0f, ke);
  }
}

void draw_x_tick_labels() {
  GraphState& g = graph_state;
  graph_set_colour(g.graph_axis_colour);
  // Selected before the loop because the labels are measured in the current font.
  graph_select_font(g.graph_tick_font, g.graph_tick_font_size, g.tick_label_italic ? 1 : 0);
  // A negative tick length points away from the axis and pushes the labels down with it; a
  // positive one is ignored.
  float y = g.graph_y_origin + g.graph_x_axis_offset + (float(g.graph_x_axis_width) * 0.5f - 1.0f) / g.graph_px_per_unit_x +
            std::min(0.0f, g.graph_x_tick_length);
  // Tick values are stored from index 1, and the cap keeps k within the array.
  for (int32_t k = 1; k <= std::min(g.graph_x_tick_count, graph_max_ticks); ++k) {
    float v = g.graph_x_tick_values[size_t(k)];
    float X = graph_transform_x(v);
    if (X >= g.graph_x_origin) draw_x_tick_label(v, X, y, k);
  }
}

// Right-aligns the label so that it ends at x, and hands its pixel width back in w.
void draw_y_tick_label(float v, float x, float y, int32_t& w) {
  GraphState& g = graph_state;
  int32_t ke = 0;
  std::string label = tick_label_text(v, 1, ke);
  bool exp_form = label.find_first_of(std::string{exponent_times_ten, exponent_ten}) != std::string::npos;
  if (!exp_form) {
    w = text_extent(label);
  } else {
    int32_t we = 0;
    exponent_label_width(label, int32_t(label.size()), ke, we);
    // Adds a small margin to the measured width: size 8 and 30 pixels give 32.
    w = int32_t(0.1f * float(g.graph_tick_font_size) + float(we) + 2.0f);
  }
  int32_t h = graph_font_height();
  g.graph_pen_x = x - float(w) / g.graph_px_per_unit_x;
  // Text hangs down from the pen, so raising it by half the font height centres the label on the
  // tick.
  g.graph_pen_y = y + 0.5f * float(h) / g.graph_px_per_unit_y;
  graph_set_window_colour(1);
  if (!exp_form)
    draw_graph_text(int32_t(label.size()), label, 0.0f);
  else
    draw_number_with_exponent(int32_t(label.size()), label, g.graph_tick_font, g.graph_tick_font_size,
                              g.tick_label_italic, 0, 0.0f, ke);
}

// Expects the tick font to be selected already, since unlike draw_x_tick_labels it selects none.
// w_max returns the widest label in pixels, or 0 when no tick is drawn.
void draw_y_tick_labels(int32_t& w_max) {
  GraphState& g = graph_state;
  float gap = 0.5f * float(graph_font_average_width()) / g.graph_px_per_unit_x;
  if (g.graph_y_tick_length < 0.0f) gap += std::fabs(g.graph_y_tick_length);
  float x = g.graph_x_origin + g.graph_y_axis_offset + (float(g.graph_y_axis_width) * 0.5f - 1.0f) / g.graph_px_per_unit_y - gap;
  w_max = 0;
  for (int32_t k = 1; k <= std::min(g.graph_y_tick_count, graph_max_ticks); ++k) {
    float v = g.graph_y_tick_values[size_t(k)];
    float Y = graph_transform_y(v);
    if (Y < g.graph_y_origin) continue;
    int32_t w = 0;
    draw_y_tick_label(v, x, Y, w);
    w_max = std::max(w_max, w);
  }
}

// Works in two passes: the first measures the legends to find a common left edge and the height of
// each block, the second draws them one below the other.
void draw_legend_texts() {
  GraphState& g = graph_state;
  int32_t legend_font = g.graph_legend_font;
  graph_select_font(legend_font, g.graph_legend_font_size, 0);
  const float kx = g.graph_px_per_unit_x, ky = g.graph_px_per_unit_y;
  const float hl = float(graph_font_height());
  const float d1 = 0.75f * hl / ky, d2 = 0.25f * hl / ky;
  PerSet<float> block{};
  // One line is the default height for a set that the first pass does not measure but the second
  // still draws, such as one with code 14.
  block.fill(hl / ky);
  float start_max = 0.0f, width_max = 0.0f;
  const int32_t n_sets = std::min(g.graph_n_sets, graph_max_sets);
  for (int32_t k = 1; k <= n_sets; ++k) {
    int32_t s = g.graph_set_order[size_t(k)];
    if (s < 1 || s > graph_max_sets) continue;
    int32_t c = std::abs(g.set_symbol_type[size_t(s)]);
    if (c >= 13 || g.set_legend_len[size_t(s)] == 0 || g.set_last_point[size_t(s)] <= 0) continue;
    float start = g.graph_legend_x + 1.2f * d1;
    float z = float(g.set_symbol_size[size_t(s)]);
    if (c < 10)
      start += g.set_line_style[size_t(s)] < 1 ? z / kx : (z + 2.0f * hl) / ky + z / kx;
    else
      start += 0.5f * hl / ky;
    int32_t w = 0, h = 0;
    graph_text_size(std::min(g.set_legend_len[size_t(s)], 4096), g.set_legend[size_t(s)], w, h);
    start_max = std::max(start_max, start);
    width_max = std::max(width_max, float(w));
    // Whole lines of the measured text times the line height: h = 32 with a height of 16 gives two
    // lines. The max keeps the divisor from being 0.
    block[size_t(s)] = float(h / std::max(1, int32_t(hl))) * hl / ky;
  }
  // No set was measured with any width, so nothing is drawn, not even for sets with codes above
  // 13.
  if (width_max == 0.0f) return;
  float x = d2 + start_max, y = g.graph_legend_y - d1;
  for (int32_t k = 1; k <= n_sets; ++k) {
    int32_t s = g.graph_set_order[size_t(k)];
    if (s < 1 || s > graph_max_sets) continue;
    if (g.set_legend_len[size_t(s)] == 0 || g.set_last_point[size_t(s)] <= 0 ||
        std::abs(g.set_symbol_type[size_t(s)]) == 13)
      continue;
    graph_set_window_colour(1);
    g.graph_pen_x = x;
    g.graph_pen_y = y + 0.5f * hl / ky;
    // Selected anew for each set, as marks inside the previous legend may have left another size
    // or style in force.
    graph_select_font(legend_font, g.graph_legend_font_size, 0);
    draw_graph_text(g.set_legend_len[size_t(s)], g.set_legend[size_t(s)], 0.0f);
    // Page y counts upwards, so the next block starts lower by the height of this one.
    y -= block[size_t(s)];
  }
}
