// Graph sets, titles and drawing for the analyses.
#include "analyses/analysis_graphs.h"

#include <algorithm>

#include "graphics/graph.h"
#include "graphics/graph_state.h"
#include "numerics/edit_descriptors.h"
#include "platform/run_log.h"

// Copies an analysis's points, style and titles into the shared graph_state, then has the graph
// package check the layout and draw it. Sets and titles have to be in place before
// lay_out_and_draw_graph, which takes nothing but a pixel size. Each fill adds to the drawing
// order and nothing here clears it, so the set count carries over from one graph to the next.
int32_t fill_graph_set(int32_t s, const std::vector<float>& x, const std::vector<float>& y, const GraphSetStyle& style,
                       const std::vector<float>* values) {
  if (s < 1 || s > graph_max_sets) return 0;
  GraphState& g = graph_state;
  // The shortest input decides: 5 x values with 3 y values store 3 points. The graph arrays count
  // from 1, so vector element 0 lands in slot 1.
  const int32_t n = int32_t(std::min({x.size(), y.size(), size_t(graph_max_points)}));
  for (int32_t i = 1; i <= n; ++i) {
    g.graph_x[size_t(s)][size_t(i)] = x[size_t(i - 1)];
    g.graph_y[size_t(s)][size_t(i)] = y[size_t(i - 1)];
    g.graph_point_value[size_t(s)][size_t(i)] =
        values != nullptr && size_t(i - 1) < values->size() ? (*values)[size_t(i - 1)] : 0.0f;
  }
  // With no points the range becomes 1..0, an empty set that still enters the drawing order.
  g.set_first_point[size_t(s)] = 1;
  g.set_last_point[size_t(s)] = n;
  g.set_symbol_type[size_t(s)] = style.symbol_type;
  g.set_symbol_size[size_t(s)] = style.symbol_size;
  g.set_symbol_colour[size_t(s)] = style.symbol_colour;
  g.set_line_colour[size_t(s)] = style.line_colour;
  g.set_line_style[size_t(s)] = style.line_style;
  g.set_line_width[size_t(s)] = style.line_width;
  g.set_bar_width[size_t(s)] = style.bar_width;
  g.set_legend_len[size_t(s)] = 0;
  // Filling the same set twice lists it twice. Once the order is full the points are stored but
  // the set is not listed, and the return value does not show it.
  if (g.graph_n_sets < graph_max_sets) {
    g.graph_n_sets += 1;
    g.graph_set_order[size_t(g.graph_n_sets)] = s;
  }
  return n;
}

void set_graph_titles(const std::string& x_title, const std::string& y_title, float x_length, float y_length) {
  GraphState& g = graph_state;
  g.graph_x_title = x_title;
  g.graph_x_title_len = int32_t(x_title.size());
  g.graph_y_title = y_title;
  g.graph_y_title_len = int32_t(y_title.size());
  g.graph_x_axis_length = x_length;
  g.graph_y_axis_length = y_length;
}

bool lay_out_and_draw_graph(int32_t width, int32_t height) {
  bool x_bad = false, y_bad = false, page_bad = false;
  if (!layout_graph(x_bad, y_bad, page_bad)) {
    platform::run_log_write(list_directed("Failed check ", x_bad, y_bad, page_bad));
    return false;
  }
  draw_graph(width, height);
  return true;
}
