// Error bars: a vertical line from a point up and down by its third value
// (a factor on a logarithmic y axis), each end closed by a short cap, drawn
// in the set's line colour before the point's symbol.
#include <cmath>

#include "graphics/graph.h"
#include "graphics/graph_state.h"
#include "graphics/off_screen_image.h"

void draw_error_bar(int32_t set, float y, float X, float Y, float v, int32_t /*point*/) {
  const GraphState& g = graph_state;
  if (is_missing_point(v) || v == 0.0f || !g.graph_error_bars) return;
  // Ends are not defined on a probability axis: no bar there.
  if (g.graph_y_scale == 2) return;
  float upper, lower;
  if (g.graph_y_scale == 1) {
    upper = y * std::fabs(v);
    lower = y / std::fabs(v);
  } else {
    upper = y + v;
    lower = y - v;
  }
  bool in_gap = false;
  float T = graph_transform(upper, g.graph_y_min, g.graph_y_max, g.graph_y_axis_length, g.graph_y_origin, 0.0f, 0.0f,
                            g.graph_y_scale, in_gap);
  float B = graph_transform(lower, g.graph_y_min, g.graph_y_max, g.graph_y_axis_length, g.graph_y_origin, 0.0f, 0.0f,
                            g.graph_y_scale, in_gap);
  float cap = float(g.error_bar_cap_px) / g.graph_px_per_unit_x;
  if (set >= 1 && set <= graph_max_sets) graph_set_colour(g.set_line_colour[size_t(set)]);
  image_set_line_style(1, 12, g.error_bar_line_width);
  for (float end : {T, B}) {
    graph_move_to(X, Y);
    graph_plain_line_to(X, end);
    graph_move_to(X - cap, end);
    graph_plain_line_to(X + cap, end);
  }
}
