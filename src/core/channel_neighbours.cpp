// Channel distance matrix and neighbour lists: set from the channel
// positions whenever a recording's positions are set (reader thread and
// readers), the lists at once and the matrix's entries when first read.
// Reads n_channels, channel_xy, electrode_type; writes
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
  // The matrix is sized afresh for this recording's channels; its entries
  // are computed when something first reads them. The neighbour lists need
  // only the distances under 120 µm, found among the nearby cells.
  if (!set_channel_distances_from_positions(n)) {
    platform::run_log_write("Not enough memory for the channel distance matrix");
    for (int32_t i = 1; i <= n; ++i) channel_neighbours[i][0] = 0;
    channel_position_extent();
    return false;
  }
  if (n > 0) {
    // A neighbour lies closer than 1.2 times a nearest distance under
    // 100 µm, so under 120 µm: within the cells of 128 µm around the
    // channel's own. When no other channel there is under 100 µm, none
    // anywhere is, and the channel has no neighbours. The distances come
    // from the positions the matrix was just set from (it is not read here,
    // so it stays to be computed).
    const std::vector<float>& xs = channel_distance_matrix.xs();
    const std::vector<float>& ys = channel_distance_matrix.ys();
    for (int32_t i = 1; i <= n; ++i) channel_neighbours[i][0] = 0;
    if (electrode_type != 1) {
      const ChannelCells cells(xs.data(), ys.data(), n, 128.0);
      std::vector<int32_t> found;
      std::vector<float> d(size_t(n) + 1);
      cells.for_each_channel([&](int32_t i0, const std::vector<int32_t>& nearby) {
        const int32_t i = i0 + 1;
        found.clear();
        float m = 1.0e20f;
        for (int32_t k : nearby) {
          if (k == i0) continue;
          d[size_t(k) + 1] = pair_distance(xs.data(), ys.data(), k, i0);
          m = std::min(m, d[size_t(k) + 1]);
        }
        if (double(m) < 100.0) {
          const float t = float(1.2 * double(m));
          for (int32_t k : nearby)
            if (k != i0 && d[size_t(k) + 1] < t) found.push_back(k + 1);
        }
        std::sort(found.begin(), found.end());
        if (found.size() > 6) {
          // Room for six: keep the nearest, equal distances to the lower
          // channel number, then list them in channel order again.
          std::stable_sort(found.begin(), found.end(), [&](int32_t a, int32_t b) { return d[size_t(a)] < d[size_t(b)]; });
          found.resize(6);
          std::sort(found.begin(), found.end());
        }
        channel_neighbours[i][0] = int32_t(found.size());
        for (size_t k = 0; k < found.size(); ++k) channel_neighbours[i][k + 1] = found[k];
      });
    }
  }
  channel_position_extent();
  return true;
}
