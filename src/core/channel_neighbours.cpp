// Channel distance matrix and neighbour lists: built in one pass over the
// channel positions whenever a recording's positions are set (reader thread
// and readers). Reads n_channels, channel_xy, electrode_type; writes
// channel_distance_matrix, rows 1..n_channels of channel_neighbours and the
// site extent.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/channel_geometry.h"
#include "platform/platform.h"
#include "core/channel_neighbour_tables.h"
#include "core/recording_model.h"

bool make_channel_neighbours() {
  int32_t n = std::clamp(n_channels, 0, max_channels);
  // The matrix is sized afresh for this recording's channels (it comes
  // zero-filled), so the memory and the time follow the channel count.
  channel_distance_matrix.free();
  if (!channel_distance_matrix.allocate(std::max(n, 1))) {
    platform::run_log_write("Not enough memory for the channel distance matrix");
    for (int32_t i = 1; i <= n; ++i) channel_neighbours[i][0] = 0;
    channel_position_extent();
    return false;
  }
  if (n > 0) {
    for (int32_t j = 1; j <= n; ++j) {
      float xj = float(channel_xy[j].x), yj = float(channel_xy[j].y);
      float* col = channel_distance_matrix.column(j);
      for (int32_t i = 1; i <= n; ++i) {
        float dx = float(channel_xy[i].x) - xj;
        float dy = float(channel_xy[i].y) - yj;
        col[i - 1] = std::sqrt(dx * dx + dy * dy);
      }
    }
    std::vector<float> nearest(size_t(n) + 1, 1.0e20f);
    for (int32_t c = 1; c <= n; ++c) {
      const float* col = channel_distance_matrix.column(c);
      for (int32_t j = 1; j <= n; ++j)
        if (j != c) nearest[size_t(c)] = std::min(nearest[size_t(c)], col[j - 1]);
    }
    std::vector<int32_t> found;
    for (int32_t i = 1; i <= n; ++i) {
      found.clear();
      if (electrode_type != 1) {
        float m = nearest[size_t(i)];
        float t = float(1.2 * double(m));
        const float* row = channel_distance_matrix.column(i);  // D(j, i) = D(i, j)
        if (double(m) < 100.0) {
          for (int32_t j = 1; j <= n; ++j)
            if (j != i && row[j - 1] < t) found.push_back(j);
        }
        if (found.size() > 6) {
          // Room for six: keep the nearest, equal distances to the lower
          // channel number, then list them in channel order again.
          std::stable_sort(found.begin(), found.end(),
                           [&](int32_t a, int32_t b) { return row[a - 1] < row[b - 1]; });
          found.resize(6);
          std::sort(found.begin(), found.end());
        }
      }
      channel_neighbours[i][0] = int32_t(found.size());
      for (size_t k = 0; k < found.size(); ++k) channel_neighbours[i][k + 1] = found[k];
    }
  }
  channel_position_extent();
  return true;
}
