// The rectangle drags as a state machine (press, pointer moves with the
// left button held, release), and the sections of the ISI plot that become
// histogram graph sets.
#include "displays/selection_rectangles.h"

#include <algorithm>
#include <cmath>

#include "core/command_guards.h"
#include "core/display_settings.h"
#include "core/recording_model.h"
#include "graphics/graph.h"
#include "graphics/graph_state.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_figures.h"
#include "platform/platform.h"

// Lets the user drag one yellow rectangle over a plot and, in the ISI window, turns the result
// into a histogram data set. A press classifies the drag and copies time_plot_rect into g_drag;
// each pointer move erases, changes and redraws that copy; a move without the left button ends the
// drag and writes the copy back. Only then does a histogram drag take the state for reading,
// convert pixels to index ranges and fill the next set in graph_state. The erasing relies on
// strict pairing of exclusive-or draws.
DeviationHistogramSource deviation_histogram_source;

namespace {

constexpr int32_t yellow = 0x00FFFF;

// One record serves both windows, so a press in either replaces whatever drag was recorded. A kind
// other than none means a drag is under way.
struct RectangleDragState {
  RectangleDrag kind = RectangleDrag::none;
  int32_t unit = 0;
  bool histogram = false;  // the ISI plot window: a graph set follows
  std::array<int32_t, 4> rect{};
  bool outline_drawn = false;
  int32_t corner = 0;
};
RectangleDragState g_drag;

// Drawing the same rectangle a second time erases it. Exclusive-or mode is left on, so the caller
// has to switch it off.
void draw_outline(const std::array<int32_t, 4>& r) {
  window_set_figure_colour(yellow);
  window_set_exclusive_or(true);
  window_draw_rect(r);
}

void press(int unit, int x, int y, bool histogram) {
  if (!platform::unit_is_open(unit)) return;
  set_active_graphics_unit(unit);
  mouse_x = x;
  mouse_y = y;
  g_drag = RectangleDragState{};
  g_drag.unit = unit;
  g_drag.histogram = histogram;
  g_drag.rect = time_plot_rect;
  g_drag.kind = rectangle_drag_for(time_plot_rect, x, y);
  // Starting as true makes the first move erase the rectangle already on screen.
  g_drag.outline_drawn = true;  // the plot drew the rectangle
  switch (g_drag.kind) {
    case RectangleDrag::create:
      // The old rectangle goes; the new one starts one pixel wide and high
      // at the press and shows from the first move.
      draw_outline(time_plot_rect);
      window_set_exclusive_or(false);
      // Nothing of the new rectangle is on screen yet, so the first move must skip its erasing
      // draw, which would otherwise leave a stray outline.
      g_drag.outline_drawn = false;
      g_drag.rect = {x, y, x + 1, y + 1};
      platform::set_unit_cursor(unit, platform::CursorShape::size_diagonal);
      break;
    case RectangleDrag::resize:
      g_drag.corner = nearest_rectangle_corner(time_plot_rect, x, y);
      platform::set_unit_cursor(unit, platform::CursorShape::size_diagonal);
      break;
    default: platform::set_unit_cursor(unit, platform::CursorShape::hand); break;
  }
}

void finish() {
  window_set_exclusive_or(false);
  std::array<int32_t, 4> r = g_drag.rect;
  // A resize can pull a corner past the opposite one, so the edges are put back in order; the hit
  // test and the section ranges expect x1 <= x2 and y1 <= y2.
  if (r[0] > r[2]) std::swap(r[0], r[2]);
  if (r[1] > r[3]) std::swap(r[1], r[3]);
  time_plot_rect = r;
  const bool histogram = g_drag.histogram;
  const int32_t unit = g_drag.unit;
  // Ended before the state is requested below, so a pointer move handled from here on finds no
  // drag to follow.
  g_drag.kind = RectangleDrag::none;
  platform::set_unit_cursor(unit, platform::CursorShape::arrow);
  if (!histogram) return;
  // The section's histogram is summed from the amplitude distribution,
  // which running work may rewrite: read with the state held for reading,
  // refused after the commands' wait.
  StateForCommand state(for_reading, "draw the rectangle again", "Histogram of a section");
  if (state.refused()) return;
  add_deviation_histogram_set(time_plot_rect);
}

void follow(int unit, int key_state, int x, int y) {
  if (g_drag.kind == RectangleDrag::none || unit != g_drag.unit) return;
  set_active_graphics_unit(unit);
  // The step is taken from the previous pointer position, not from the press, because the
  // rectangle already contains the earlier steps.
  const int32_t dx = x - mouse_x, dy = y - mouse_y;
  mouse_x = x;
  mouse_y = y;
  platform::set_unit_cursor(unit, g_drag.kind == RectangleDrag::move ? platform::CursorShape::hand
                                                                     : platform::CursorShape::size_diagonal);
  // The step that arrives with the release is not applied: the rectangle kept is the one last
  // outlined.
  if (key_state != platform::mouse_key_left) {
    finish();
    return;
  }
  if (g_drag.outline_drawn) draw_outline(g_drag.rect);
  std::array<int32_t, 4>& r = g_drag.rect;
  switch (g_drag.kind) {
    case RectangleDrag::move:
      r[0] += dx, r[2] += dx;
      r[1] += dy, r[3] += dy;
      break;
    case RectangleDrag::create:
      // An edge follows the pointer only beyond the press point. After a press at (100, 100), a
      // move to (150, 130) gives x2 = 150, y2 = 130; a move on to (90, 140) leaves x2 at 150 and
      // sets y2 = 140.
      if (x > r[0]) r[2] = x;
      if (y > r[1]) r[3] = y;
      break;
    case RectangleDrag::resize: {
      // Indices into the rectangle: corners 0 and 1 move x1, 2 and 3 move x2; corners 0 and 3 move
      // y2, 1 and 2 move y1.
      const int32_t xi = (g_drag.corner <= 1) ? 0 : 2;
      const int32_t yi = (g_drag.corner == 0 || g_drag.corner == 3) ? 3 : 1;
      r[size_t(xi)] += dx;
      r[size_t(yi)] += dy;
      break;
    }
    case RectangleDrag::none: break;
  }
  draw_outline(r);
  g_drag.outline_drawn = true;
  window_set_exclusive_or(false);
}

}  // namespace

RectangleDrag rectangle_drag_for(const std::array<int32_t, 4>& r, int32_t x, int32_t y) {
  // Widened so that the 5-pixel margins cannot overflow.
  const int64_t x1 = r[0], y1 = r[1], x2 = r[2], y2 = r[3];
  const bool near = x1 - 5 <= x && x <= x2 + 5 && y1 - 5 <= y && y <= y2 + 5;
  // Empty for a rectangle under 10 pixels wide or high, which can therefore be resized but not
  // moved.
  const bool inside = x1 + 5 <= x && x <= x2 - 5 && y1 + 5 <= y && y <= y2 - 5;
  if (!near) return RectangleDrag::create;
  return inside ? RectangleDrag::move : RectangleDrag::resize;
}

int32_t nearest_rectangle_corner(const std::array<int32_t, 4>& r, int32_t x, int32_t y) {
  auto d2 = [&](int32_t cx, int32_t cy) {
    const int64_t dx = int64_t(x) - cx, dy = int64_t(y) - cy;
    return double(dx * dx + dy * dy);
  };
  // In the order of the ties: (x1, y2), (x1, y1), (x2, y1), (x2, y2).
  const double d[4] = {d2(r[0], r[3]), d2(r[0], r[1]), d2(r[2], r[1]), d2(r[2], r[3])};
  int32_t best = 0;
  // The strict comparison keeps the earlier corner on a tie: for (100, 100, 200, 150) a press at
  // (100, 125) gives corner 0.
  for (int32_t i = 1; i < 4; ++i)
    if (d[i] < d[best]) best = i;
  return best;
}

void sat_rectangle_handler(int unit, int, int, int x, int y) { press(unit, x, y, false); }
void sat_pointer_move(int unit, int, int key_state, int x, int y) { follow(unit, key_state, x, y); }
void histogram_rectangle_handler(int unit, int, int, int x, int y) { press(unit, x, y, true); }
void histogram_pointer_move(int unit, int, int key_state, int x, int y) { follow(unit, key_state, x, y); }

bool deviation_histogram_section(const std::array<int32_t, 4>& r, int32_t& t_lo, int32_t& t_hi, int32_t& v_lo,
                                 int32_t& v_hi) {
  const int32_t x1 = r[0], y1 = r[1], x2 = r[2], y2 = r[3];
  // On false the four outputs are left untouched.
  if (std::abs(int64_t(y1) - y2) < 10) return false;
  // Window y grows downward, so the lower edge y2 gives the lower value: y1 = 300, y2 = 400 cover
  // values -12 to 21.
  v_lo = (589 - y2) / 3 - 75;
  v_hi = std::min((589 - y1) / 3 - 75, 151);
  // x1 = 90, x2 = 130 cover points 11 to 21. Division truncates towards zero, so x from 47 to 53
  // all fall on point 1.
  t_lo = (x1 - 50) / 4 + 1;
  t_hi = (x2 - 50) / 4 + 1;
  // The ranges are cut to the histogram's (points 1..151, values
  // -200..200); a section wholly outside it keeps an empty range (lo > hi),
  // which sums to nothing, rather than collapsing onto the edge.
  v_lo = std::max(v_lo, -200);
  v_hi = std::min(v_hi, 200);
  t_lo = std::max(t_lo, 1);
  t_hi = std::min(t_hi, 151);
  // Cuts the upper end so that the point index stays within graph_max_points.
  if (v_hi - v_lo + 1 > graph_max_points) v_hi = v_lo + graph_max_points - 1;
  return true;
}

void add_deviation_histogram_set(std::array<int32_t, 4>& r) {
  int32_t t_lo = 0, t_hi = 0, v_lo = 0, v_hi = 0;
  if (!deviation_histogram_section(r, t_lo, t_hi, v_lo, v_hi)) {
    // Clears the caller's rectangle, which is time_plot_rect itself when a drag ends.
    r = {0, 0, 0, 0};
    return;
  }
  platform::run_log_write("SAT indices are " + std::to_string(r[0]) + " " + std::to_string(r[2]) + " " +
                          std::to_string(r[1]) + " " + std::to_string(r[3]));
  platform::run_log_write("histogram indices are " + std::to_string(t_lo) + " " + std::to_string(t_hi) + " " +
                          std::to_string(v_lo) + " " + std::to_string(v_hi));
  GraphState& g = graph_state;
  int32_t s = 1;
  bool restarted = true;
  if (g.graph_n_sets < 4) {
    // With four sets present, s stays 1 and the count restarts there.
    s = std::max(g.graph_n_sets, 0) + 1;
    restarted = false;
  }
  g.graph_n_sets = s;
  g.graph_set_order[size_t(s)] = s;
  const DeviationHistogramSource& src = deviation_histogram_source;
  const float bin = src.bin_width ? src.bin_width() : 1.0f;
  float last_x = 0.0f;
  int32_t n = 0;
  for (int32_t v = v_lo; v <= v_hi; ++v) {
    const int32_t i = v - v_lo + 1;
    last_x = float(v) * bin * uv_per_bit;
    g.graph_x[size_t(s)][size_t(i)] = last_x;
    float sum = 0.0f;
    // Without an installed count function every sum is 0, and each point is marked missing.
    for (int32_t t = t_lo; t <= t_hi; ++t) sum += src.count ? src.count(t, v) : 0.0f;
    g.graph_y[size_t(s)][size_t(i)] = sum > 0.01f ? sum : missing_point_mark;
    n = i;
  }
  platform::run_log_write("scaling values =" + std::to_string(bin) + " " + std::to_string(uv_per_bit) + " " +
                          std::to_string(v_lo) + " " + std::to_string(v_hi) + " " + std::to_string(last_x));
  // An empty value range leaves n at 0, yet the set still counts.
  g.set_last_point[size_t(s)] = n;
  g.set_symbol_type[size_t(s)] = s;
  g.set_symbol_size[size_t(s)] = 3;
  g.set_line_colour[size_t(s)] = 1;
  g.set_line_style[size_t(s)] = 1;
  // The lengths are kept by hand and must change with the titles; \xB5 is one character, giving
  // 12.
  g.graph_x_title = "Voltage (\xB5V)";
  g.graph_x_title_len = 12;
  g.graph_y_title = "# of points";
  g.graph_y_title_len = 11;
  g.graph_x_axis_length = 4.0f;
  g.graph_y_axis_length = 3.0f;
  g.graph_y_scale = ((src.log_scaling && src.log_scaling()) || restarted) ? 1 : 0;
  bool xb = false, yb = false, pb = false;
  // On failure the new set stays in graph_state; only the drawing is skipped.
  if (!layout_graph(xb, yb, pb)) {
    platform::run_log_write("Failed check " + std::string(xb ? "T" : "F") + " 0");
    return;
  }
  draw_graph(600, 400);
}
