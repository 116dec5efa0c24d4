// Channel distance matrix and neighbour lists: built in one pass over the
// channel positions whenever a recording's positions are set (reader thread
// and readers). Reads n_channels, channel_xy, electrode_type; writes
// channel_distance_matrix, rows 1..n_channels of channel_neighbours and the
// site extent.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/channel_geometry.h"
#include "platform/platform.h"
#include "core/channel_neighbour_tables.h"
#include "core/recording_model.h"

namespace {

// out[i] = |(x[i], y[i]) - (x0, y0)| for i in 0..n-1, four at a time where
// the processor can (its square root rounds as std::sqrt does, and no
// product is fused with a sum, so every value is the one computed singly).
void distances_from(const float* x, const float* y, int32_t n, float x0, float y0, float* out) {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128 vx = _mm_set1_ps(x0), vy = _mm_set1_ps(y0);
  for (; i + 4 <= n; i += 4) {
    const __m128 dx = _mm_sub_ps(_mm_loadu_ps(x + i), vx), dy = _mm_sub_ps(_mm_loadu_ps(y + i), vy);
    _mm_storeu_ps(out + i, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy))));
  }
#endif
  for (; i < n; ++i) {
    const float dx = x[i] - x0, dy = y[i] - y0;
    out[i] = std::sqrt(dx * dx + dy * dy);
  }
}

// The smallest of v[0..n-1], or `start` when it is smaller (distances are
// never NaN: positions are whole numbers).
float smallest(const float* v, int32_t n, float start) {
  float m = start;
  for (int32_t i = 0; i < n; ++i) m = std::min(m, v[i]);
  return m;
}

}  // namespace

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
    // Column j holds the distances from channel j (the matrix is symmetric:
    // x_i - x_j and x_j - x_i square to the same value), and the nearest
    // other channel's distance is taken from it at once.
    std::vector<float> xs(static_cast<size_t>(n)), ys(static_cast<size_t>(n));
    for (int32_t i = 1; i <= n; ++i) {
      xs[size_t(i - 1)] = float(channel_xy[i].x);
      ys[size_t(i - 1)] = float(channel_xy[i].y);
    }
    std::vector<float> nearest(size_t(n) + 1, 1.0e20f);
    for (int32_t j = 1; j <= n; ++j) {
      float* col = channel_distance_matrix.column(j);
      distances_from(xs.data(), ys.data(), n, xs[size_t(j - 1)], ys[size_t(j - 1)], col);
      nearest[size_t(j)] = smallest(col + j, n - j, smallest(col, j - 1, 1.0e20f));
    }
    std::vector<int32_t> found;
    for (int32_t i = 1; i <= n; ++i) {
      found.clear();
      if (electrode_type != 1) {
        float m = nearest[size_t(i)];
        float t = float(1.2 * double(m));
        const float* row = channel_distance_matrix.column(i);  // D(j, i) = D(i, j)
        if (double(m) < 100.0) {
          for (int32_t j = 1; j < i; ++j)
            if (row[j - 1] < t) found.push_back(j);
          for (int32_t j = i + 1; j <= n; ++j)
            if (row[j - 1] < t) found.push_back(j);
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
