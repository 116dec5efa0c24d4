// Storage of the distance matrix and neighbour lists.
#include "core/channel_neighbour_tables.h"

#include <algorithm>

#include "core/recording_model.h"

ChannelPairTable<float, 1> channel_distance_matrix;
FixedTable<std::array<int32_t, 7>, 1, 4096> channel_neighbours;

bool ensure_channel_distance_matrix() {
  const int32_t n = std::clamp(n_channels, 1, max_channels);
  if (channel_distance_matrix.allocated() && channel_distance_matrix.channels() >= n) return true;
  return channel_distance_matrix.allocate(n);
}
