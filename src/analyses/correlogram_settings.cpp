// Storage of the correlogram settings and the graph data sets (1.2 MB,
// allocated when first cleared).
#include "analyses/correlogram_settings.h"

float correlogram_binwidth = 0.2f;
std::array<float, 4> correlogram_binwidths{0.0f, 0.5f, 2.0f, 25.0f};

int32_t graph_n_sets = 0;
BoundedArray<float, 2> graph_x;
BoundedArray<float, 2> graph_y;
BoundedArray<float, 2> graph_point_value;
FixedTable<int32_t, 1, max_graph_sets> set_last_point;

void clear_graph_data() {
  graph_n_sets = 0;
  for (auto* a : {&graph_x, &graph_y, &graph_point_value}) {
    if (a->allocated())
      a->fill_zero();
    else
      a->allocate({1, 1}, {max_graph_points, max_graph_sets});
  }
  set_last_point.fill(0);
}
