// Storage of the correlogram settings and the emptying of the graph data.
#include "analyses/correlogram_settings.h"

#include "graphics/graph_state.h"

float correlogram_binwidth = 0.2f;
std::array<float, 4> correlogram_binwidths{0.0f, 0.5f, 2.0f, 25.0f};
std::array<int32_t, 4> cc_search_limits{};

void clear_graph_data() {
  graph_state.graph_n_sets = 0;
  for (auto* a : {&graph_state.graph_x, &graph_state.graph_y, &graph_state.graph_point_value})
    for (auto& set : *a) set.fill(0.0f);
  graph_state.set_last_point.fill(0);
}
