// Storage of the distance matrix and neighbour lists.
#include "core/channel_neighbour_tables.h"

BoundedArray<float, 2> channel_distance_matrix;
FixedTable<std::array<int32_t, 7>, 1, 4096> channel_neighbours;
int32_t channel_distance_columns_written = 0;

bool ensure_channel_distance_matrix() {
  if (channel_distance_matrix.allocated()) return true;
  channel_distance_columns_written = 0;
  return channel_distance_matrix.allocate({1, 1}, {4096, 4096});
}
