// Storage of the distance matrix and neighbour lists.
#include "core/channel_neighbour_tables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>

#include "core/recording_model.h"

namespace {

// out[i] = |(xs[i], ys[i]) - (xs[j], ys[j])| for i in 0..n-1, four at a time
// where the processor can: its square root rounds as std::sqrt does and no
// product is fused with a sum, so every value is the one pair_distance
// gives.
void distances_from(const float* xs, const float* ys, int32_t n, int32_t j, float* out) {
  const float x0 = xs[j], y0 = ys[j];
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128 vx = _mm_set1_ps(x0), vy = _mm_set1_ps(y0);
  for (; i + 4 <= n; i += 4) {
    const __m128 dx = _mm_sub_ps(_mm_loadu_ps(xs + i), vx), dy = _mm_sub_ps(_mm_loadu_ps(ys + i), vy);
    _mm_storeu_ps(out + i, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy))));
  }
#endif
  for (; i < n; ++i) out[i] = pair_distance(xs, ys, i, j);
}

}  // namespace

ChannelDistanceMatrix channel_distance_matrix;
FixedTable<std::array<int32_t, 7>, 1, 4096> channel_neighbours;

bool set_channel_distances_from_positions(int32_t n) {
  n = std::clamp(n, 0, max_channels);
  std::vector<float> xs(static_cast<size_t>(n)), ys(static_cast<size_t>(n));
  for (int32_t i = 1; i <= n; ++i) {
    xs[size_t(i - 1)] = float(channel_xy[i].x);
    ys[size_t(i - 1)] = float(channel_xy[i].y);
  }
  channel_distance_matrix.free();
  return channel_distance_matrix.allocate_from_positions(std::move(xs), std::move(ys));
}

bool ensure_channel_distance_matrix() {
  const int32_t n = std::clamp(n_channels, 1, max_channels);
  if (channel_distance_matrix.allocated() && channel_distance_matrix.channels() >= n) return true;
  return channel_distance_matrix.allocate(n);
}

void ChannelDistanceMatrix::drop_positions() const {
  pending_.store(false, std::memory_order_release);
  std::vector<float>().swap(xs_);
  std::vector<float>().swap(ys_);
}

bool ChannelDistanceMatrix::allocate(int32_t n) {
  std::lock_guard<std::mutex> hold(lock_);
  drop_positions();
  return table_.allocate(n);
}

bool ChannelDistanceMatrix::allocate_from_positions(std::vector<float> xs, std::vector<float> ys) {
  std::lock_guard<std::mutex> hold(lock_);
  drop_positions();
  const size_t n = std::min(xs.size(), ys.size());
  // Nothing is written until the entries are first read: a matrix of a
  // megabyte or more takes memory for its pages as they are written, not
  // zero-filled now.
  if (!table_.allocate(int32_t(std::max<size_t>(n, 1)), INT32_MAX, int64_t(1) << 20)) return false;
  if (n == 0) return true;
  xs.resize(n);
  ys.resize(n);
  xs_ = std::move(xs);
  ys_ = std::move(ys);
  pending_.store(true, std::memory_order_release);
  return true;
}

void ChannelDistanceMatrix::free() {
  std::lock_guard<std::mutex> hold(lock_);
  drop_positions();
  table_.free();
}

void ChannelDistanceMatrix::fill_from_positions() const {
  std::lock_guard<std::mutex> hold(lock_);
  if (!pending_.load(std::memory_order_relaxed)) return;  // another thread filled it
  const int32_t n = int32_t(xs_.size());
  for (int32_t j = 1; j <= n; ++j) distances_from(xs_.data(), ys_.data(), n, j - 1, table_.column(j));
  drop_positions();
}

ChannelCells::ChannelCells(const float* xs, const float* ys, int32_t n, double side) {
  if (n < 1) return;
  const float x0 = *std::min_element(xs, xs + n), y0 = *std::min_element(ys, ys + n);
  cx_.resize(size_t(n));
  cy_.resize(size_t(n));
  int64_t top = 0;
  for (int32_t i = 0; i < n; ++i) {
    // Positions span at most 65,535 µm and side > 0, so the cell numbers
    // stay far inside 64 bits; +1 leaves room for the cell below the first.
    cx_[size_t(i)] = int64_t(std::floor(double(xs[i] - x0) / side)) + 1;
    cy_[size_t(i)] = int64_t(std::floor(double(ys[i] - y0) / side)) + 1;
    top = std::max(top, cy_[size_t(i)]);
  }
  rows_ = top + 2;
  sorted_.resize(size_t(n));
  for (int32_t i = 0; i < n; ++i) sorted_[size_t(i)] = {key(cx_[size_t(i)], cy_[size_t(i)]), i};
  std::sort(sorted_.begin(), sorted_.end());
}

