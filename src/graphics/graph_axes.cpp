// Axis lines and tick marks of a graph: the two axes along the bottom and
// left of the plot area, the tick values of each axis (kept for the tick
// labels) and the major and minor tick marks, in the axis colour.
#include <algorithm>
#include <cmath>

#include "graphics/graph.h"
#include "graphics/graph_state.h"
#include "graphics/off_screen_image.h"

namespace {
// Scale type 2 takes these fixed values as they stand; first, step and max play no part in it.
const float probability_tick_values[9] = {2, 5, 10, 25, 50, 75, 90, 95, 98};

// Writes the ticks to values[1] up to values[n] and returns n. Slot 0 stays unused, so the array
// needs graph_max_ticks + 1 elements. An unknown scale type returns 0, which makes the callers
// draw no ticks.
int32_t compute_tick_values(int32_t scale, float first, float step, float max, float* values) {
  int32_t n = 0;
  if (scale == 0) {
    // The added 1.0001 counts the tick at first itself and absorbs rounding, so a max lying on a
    // tick keeps it: first 0, step 2, max 10 gives 6.0001 and so six values, 0 to 10.
    double dn = double((max - first) / step + 1.0001f);
    // A zero step gives infinity or NaN and so no ticks. The clamp comes before the cast because
    // converting an out-of-range double to int32_t is undefined.
    n = std::isfinite(dn) ? int32_t(std::min(std::max(dn, -1.0), 1.0e6)) : 0;
    n = std::min(n, graph_max_ticks);
    for (int32_t i = 0; i < n; ++i) values[i + 1] = float(i) * step + first;
  } else if (scale == 1) {
    // On this scale step is a factor: first 1, step 10, max 1000 gives 3 + 1.0001, hence 1, 10,
    // 100 and 1000. A step of 1 or a first of 0 ends in a non-finite count and no ticks.
    double dn = std::log10(double(max) / first) / std::log10(double(step)) + 1.0001;
    n = std::isfinite(dn) ? int32_t(std::min(std::max(dn, -1.0), 1.0e6)) : 0;
    n = std::min(n, graph_max_ticks);
    double v = first;
    for (int32_t i = 0; i < n; ++i) {
      values[i + 1] = float(v);
      v = double(float(v)) * double(step);
    }
  } else if (scale == 2) {
    n = 9;
    for (int32_t i = 0; i < n; ++i) values[i + 1] = probability_tick_values[i];
  }
  return std::max(n, 0);
}

void tick_widths(int32_t axis_width, int32_t& major, int32_t& minor) {
  if (axis_width < 3) major = 1, minor = 1;
  else if (axis_width <= 4) major = 2, minor = 1;
  else major = 3, minor = 2;
}
}  // namespace

// Builds the thickness from n parallel lines centred on y; n = 3 puts them at -1/s, 0 and +1/s.
// The caller must have set the colour and a line width of one pixel, and a width of 0 draws
// nothing.
void draw_x_axis_line(bool, float, float, float y) {
  const GraphState& g = graph_state;
  const float s = g.graph_px_per_unit_x;
  const int32_t n = g.graph_x_axis_width;
  for (int32_t i = 1; i <= n; ++i) {
    float yi = y - float(n - 1) / (2.0f * s) + float(i - 1) / s;
    graph_move_to(g.graph_x_origin, yi);
    graph_plain_line_to(g.graph_x_origin + g.graph_x_axis_length, yi);
  }
}

void draw_y_axis_line(bool, float, float, float x) {
  const GraphState& g = graph_state;
  const float s = g.graph_px_per_unit_x;
  const int32_t n = g.graph_y_axis_width;
  for (int32_t i = 1; i <= n; ++i) {
    float xi = x - float(n - 1) / (2.0f * s) + float(i - 1) / s;
    graph_move_to(xi, g.graph_y_origin);
    graph_plain_line_to(xi, g.graph_y_origin + g.graph_y_axis_length);
  }
}

void draw_x_ticks() {
  GraphState& g = graph_state;
  graph_set_colour(g.graph_axis_colour);
  graph_select_font(g.graph_tick_font, g.graph_tick_font_size, g.tick_label_italic ? 1 : 0);
  const float s = g.graph_px_per_unit_x;
  g.graph_x_tick_count = compute_tick_values(g.graph_x_scale, g.graph_x_first_tick, g.graph_x_tick_step,
                                             g.graph_x_max, g.graph_x_tick_values.data());
  if (g.graph_x_tick_count < 1) return;
  const float y0 = g.graph_y_origin + g.graph_x_axis_offset + (0.5f * float(g.graph_x_axis_width) - 1.0f) / s;
  int32_t major, minor;
  tick_widths(g.graph_x_axis_width, major, minor);
  const int32_t m = g.graph_x_minor_ticks;
  for (int32_t i = 1; i <= g.graph_x_tick_count; ++i) {
    float t = g.graph_x_tick_values[size_t(i)];
    bool in_gap = false;
    // Called directly instead of through graph_transform_x because the in_gap result is needed to
    // leave out a tick inside the axis break.
    float X = graph_transform(t, g.graph_x_min, g.graph_x_max, g.graph_x_axis_length, g.graph_x_origin,
                              g.graph_x_break_start, g.graph_x_break_end, g.graph_x_scale, in_gap);
    if (X >= g.graph_x_origin && !in_gap) {
      image_set_line_style(1, 1, major);
      graph_move_to(X, y0);
      graph_plain_line_to(X, y0 + g.graph_x_tick_length);
    }
    if (m != 0 && g.graph_x_minor_tick_length != 0.0f) {
      image_set_line_style(1, 1, minor);
      // Minor ticks run from t back towards the previous major tick. Linear with step 10 and m = 4
      // spaces them by 2; logarithmic with t = 100, step 10 and m = 8 gives (100 - 10) / 9 = 10,
      // so 90 down to 20.
      float d = g.graph_x_scale == 1 ? (t - t / g.graph_x_tick_step) / float(m + 1) : g.graph_x_tick_step / float(m + 1);
      for (int32_t j = 1; j <= m; ++j) {
        float Xm = graph_transform_x(t - float(j) * d);
        if (Xm >= g.graph_x_origin && Xm <= g.graph_x_origin + g.graph_x_axis_length) {
          graph_move_to(Xm, y0);
          graph_plain_line_to(Xm, y0 + g.graph_x_minor_tick_length);
        }
      }
    }
  }
}

// Sets no colour itself but draws in the current one, so draw_x_ticks, which selects the axis
// colour before it can return, has to run first.
void draw_y_ticks() {
  GraphState& g = graph_state;
  const float s = g.graph_px_per_unit_x;
  g.graph_y_tick_count = compute_tick_values(g.graph_y_scale, g.graph_y_first_tick, g.graph_y_tick_step,
                                             g.graph_y_max, g.graph_y_tick_values.data());
  if (g.graph_y_tick_count < 1) return;
  const float x0 = g.graph_x_origin + g.graph_y_axis_offset + (0.5f * float(g.graph_y_axis_width) - 1.0f) / s;
  int32_t major, minor;
  tick_widths(g.graph_y_axis_width, major, minor);
  const int32_t m = g.graph_y_minor_ticks;
  for (int32_t i = 1; i <= g.graph_y_tick_count; ++i) {
    float t = g.graph_y_tick_values[size_t(i)];
    bool in_gap = false;
    float Y = graph_transform(t, g.graph_y_min, g.graph_y_max, g.graph_y_axis_length, g.graph_y_origin,
                              g.graph_y_break_start, g.graph_y_break_end, g.graph_y_scale, in_gap);
    if (Y >= g.graph_y_origin && !in_gap) {
      image_set_line_style(1, 1, major);
      graph_move_to(x0, Y);
      graph_plain_line_to(x0 + g.graph_y_tick_length, Y);
    }
    if (m != 0 && g.graph_y_minor_tick_length != 0.0f) {
      image_set_line_style(1, 1, minor);
      float d = g.graph_y_scale == 1 ? (t - t / g.graph_y_tick_step) / float(m + 1) : g.graph_y_tick_step / float(m + 1);
      for (int32_t j = 1; j <= m; ++j) {
        float Ym = graph_transform_y(t - float(j) * d);
        // The minor ticks below the first major one can fall off the axis, so both ends are
        // checked.
        if (Ym >= g.graph_y_origin && Ym <= g.graph_y_origin + g.graph_y_axis_length) {
          graph_move_to(x0, Ym);
          graph_plain_line_to(x0 + g.graph_y_minor_tick_length, Ym);
        }
      }
    }
  }
}
