// What the analyses' graphs share: a data set of the graph package filled
// from points and given its style, the axis titles, and the final layout
// and drawing that reports a refused layout on the run log ("Failed check "
// and the three layout flags) instead of drawing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GraphSetStyle {
  int32_t symbol_type = 0;
  int32_t symbol_size = 1;
  int32_t symbol_colour = 1;
  int32_t line_colour = 1;
  int32_t line_style = 1;
  int32_t line_width = 1;
  float bar_width = 1.0f;
};

// Puts points (x[i], y[i]) (at most 10,000) into set s (1..10) with the
// style, values (when given) as the points' values, and s as the next set
// to draw. Returns the number of points stored.
int32_t fill_graph_set(int32_t s, const std::vector<float>& x, const std::vector<float>& y, const GraphSetStyle& style,
                       const std::vector<float>* values = nullptr);
void set_graph_titles(const std::string& x_title, const std::string& y_title, float x_length, float y_length);
// Lays the graph out and draws it at width × height pixels in the graph
// window; false (with the run-log line) when the layout is refused.
bool lay_out_and_draw_graph(int32_t width, int32_t height);
