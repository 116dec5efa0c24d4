// The selection rectangle of the height-against-time window (unit 50) and
// of the ISI plot window: a left-button press near the rectangle's outline
// resizes it from the nearest corner, a press well inside moves it, and a
// press elsewhere rubber-bands a new one to the right of and below the
// press. The rectangle (time_plot_rect) is drawn in yellow, exclusive-or,
// over the plot. In the ISI plot window every selection then becomes a
// data set of a histogram graph of the deviation histogram.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

enum class RectangleDrag { none, create, resize, move };
// The drag a press at (x, y) starts on rectangle r (x1, y1, x2, y2): near
// is within 5 pixels outside the outline, inside at least 5 pixels inside
// it (all bounds inclusive).
RectangleDrag rectangle_drag_for(const std::array<int32_t, 4>& r, int32_t x, int32_t y);
// The corner a resize from (x, y) moves: 0 (x1, y2), 1 (x1, y1), 2 (x2, y1),
// 3 (x2, y2), the first of them in this order that is nearest.
int32_t nearest_rectangle_corner(const std::array<int32_t, 4>& r, int32_t x, int32_t y);

void sat_rectangle_handler(int unit, int event, int key_state, int x, int y);
void sat_pointer_move(int unit, int event, int key_state, int x, int y);
void histogram_rectangle_handler(int unit, int event, int key_state, int x, int y);
void histogram_pointer_move(int unit, int event, int key_state, int x, int y);

// The index ranges of the deviation histogram (template points t and
// deviation values v) that a section of the ISI plot covers: 4 pixels per
// point from x = 50, 3 pixels per value upward from y = 589; clipped to
// points 1..151 and values -200..200, so a section beside the histogram
// gets an empty range (t_lo > t_hi or v_lo > v_hi). False when the section
// is less than 10 pixels high.
bool deviation_histogram_section(const std::array<int32_t, 4>& r, int32_t& t_lo, int32_t& t_hi, int32_t& v_lo,
                                 int32_t& v_hi);
// Turns the section into the next data set of the graph (a new graph after
// four sets) and draws it in the graph window; a section less than 10
// pixels high clears the rectangle instead.
void add_deviation_histogram_set(std::array<int32_t, 4>& r);
// What the amplitude-distribution tool provides for the sets: the
// deviation histogram's count at template point t and value v, the bin
// width (A/D units per value step) and whether its plots use a logarithmic
// count axis. The analyses stage installs them at start-up.
struct DeviationHistogramSource {
  std::function<float(int32_t t, int32_t v)> count;
  std::function<float()> bin_width;
  std::function<bool()> log_scaling;
};
extern DeviationHistogramSource deviation_histogram_source;
