// Channel noise estimates (sparse, event-based, windowed and dynamic), the
// channel mean level, the voltage-scale normalisation and the near-channel
// lists of the lockout.
#include "detection/channel_noise.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "detection/detection_settings.h"
#include "numerics/statistics.h"
#include "core/channel_neighbour_tables.h"
#include "core/preferences.h"
#include "core/state_lock.h"
#include "platform/gui_thread.h"
#include "core/recording_model.h"

FixedTable<float, 1, 4096> channel_noise;
ChannelPairTable<int32_t, 0> near_channels;
int32_t dynamic_noise_window = 0;

namespace {

constexpr int32_t max_noise_values = 10000;
constexpr float median_to_sigma = 0.6745f;

// Channels of the record that can be read (the recording model may claim
// more channels than the voltage record holds while a reader fills it).
int32_t readable_channels() {
  if (!voltage_data.allocated()) return 0;
  int64_t n = std::min<int64_t>(std::min<int32_t>(n_channels, max_channels), voltage_data.upper(1));
  return int32_t(std::max<int64_t>(0, n));
}

// Samples 1..last of channel c that lie inside the allocated record.
int64_t readable_last_sample() {
  if (!voltage_data.allocated()) return 0;
  return std::min<int64_t>(n_samples, voltage_data.upper(0) - 1);
}

const int16_t* channel_row(int32_t c) { return voltage_data.ptr(0, c); }  // index by sample

int64_t sparse_stride(int64_t n) { return n / 10000 + 1; }

float median_noise(std::vector<float>& values, int32_t n) {
  return median_of(values.data(), n) / median_to_sigma;
}

// Sparse estimate of one channel (step 3 to 5 of get_channel_noise).
float sparse_channel_noise(int32_t c, int64_t last, std::vector<float>& scratch) {
  const int16_t* v = channel_row(c);
  int64_t s = sparse_stride(last);
  if (noise_measure == 2) {
    int32_t k = 0;
    for (int64_t i = 1; i <= last; i += s) {
      if (v[i] == 0 && v[i + 1] == 0) continue;
      scratch[size_t(k++)] = float(std::abs(int32_t(v[i])));
    }
    return k >= 6 ? median_noise(scratch, k) : 0.0f;
  }
  // Standard deviation; sums in double so that an offset channel keeps its
  // precision.
  int64_t k = 0;
  double sum = 0.0, sum2 = 0.0;
  for (int64_t i = 1; i <= last; i += s) {
    if (v[i] == 0 && v[i + 1] == 0) continue;
    double x = v[i];
    sum += x;
    sum2 += x * x;
    ++k;
  }
  if (k <= 1) return 0.0f;
  double var = (sum2 - sum * sum / double(k)) / double(k - 1);
  return var > 0.0 ? float(std::sqrt(var)) : 0.0f;
}

float event_based_channel_noise(int32_t c, int64_t last, std::vector<float>& scratch) {
  const int16_t* v = channel_row(c);
  if (noise_measure == 1) {
    int64_t k = 0;
    double sum = 0.0, sum2 = 0.0;
    for (int64_t i = 1; i <= last; ++i) {
      if (v[i] == 0) continue;
      double x = v[i];
      sum += x;
      sum2 += x * x;
      ++k;
    }
    if (k < 2) return 0.0f;
    double var = (sum2 - sum * sum / double(k)) / double(k - 1);
    return var > 0.0 ? float(std::sqrt(var)) : 0.0f;
  }
  if (noise_measure == 2) {
    int32_t k = 0;
    for (int64_t i = 1; i <= last && k < max_noise_values; ++i) {
      if (v[i] == 0) continue;
      scratch[size_t(k++)] = float(std::abs(int32_t(v[i])));
    }
    return k > 10 ? median_noise(scratch, k) : 0.0f;
  }
  return 0.0f;
}

// Runs fn(c, scratch) for every readable channel, in parallel when the
// preference allows; each channel is written by one thread only.
template <class Fn>
void for_each_channel(int32_t n, Fn fn) {
  bool parallel = multi_threaded && n > 1;
#pragma omp parallel if (parallel)
  {
    std::vector<float> scratch(max_noise_values + 1);
#pragma omp for schedule(static)
    for (int32_t c = 1; c <= n; ++c) fn(c, scratch);
  }
}

}  // namespace

bool ensure_near_channels() {
  const int32_t n = std::clamp(n_channels, 1, max_channels);
  if (near_channels.allocated() && near_channels.channels() >= n) return true;
  return near_channels.allocate(n);
}

int32_t near_channel_count(int32_t c) { return std::as_const(near_channels)(c, 0); }

void get_channel_noise() {
  if (noise_measure != 1 && noise_measure != 2) return;
  channel_noise.fill(0.0f);
  int32_t n = readable_channels();
  int64_t last = readable_last_sample();
  if (n < 1 || last < 1) return;
  for_each_channel(n, [&](int32_t c, std::vector<float>& scratch) {
    channel_noise[c] = sparse_channel_noise(c, last, scratch);
  });
}

void get_channel_noise_event_based() {
  channel_noise.fill(0.0f);
  if (noise_measure != 1 && noise_measure != 2) return;
  int32_t n = readable_channels();
  int64_t last = readable_last_sample();
  if (n < 1 || last < 1) return;
  for_each_channel(n, [&](int32_t c, std::vector<float>& scratch) {
    channel_noise[c] = event_based_channel_noise(c, last, scratch);
  });
}

void estimate_channel_noise() {
  if (continuous_recording)
    get_channel_noise();
  else
    get_channel_noise_event_based();
}

float local_channel_noise(int32_t channel, int64_t t) {
  if (channel < 1 || channel > readable_channels()) return 0.0f;
  int64_t last = readable_last_sample();
  int64_t w = int64_t(float(noise_window_secs) * 0.5f * float(sampling_frequency));
  if (w < 0) return 0.0f;
  int64_t first = std::max<int64_t>(1, t - w);
  int64_t end = std::min<int64_t>(last, t + w);
  const int16_t* v = channel_row(channel);
  if (noise_measure == 1) {
    int64_t k = 0;
    double sum = 0.0, sum2 = 0.0;
    for (int64_t i = first; i <= end; ++i) {
      double x = v[i];
      sum += x;
      sum2 += x * x;
      ++k;
    }
    if (k <= 1) return 0.0f;
    double var = (sum2 - sum * sum / double(k)) / double(k - 1);
    return var > 0.0 ? float(std::sqrt(var)) : 0.0f;
  }
  if (noise_measure == 2) {
    static thread_local std::vector<float> scratch;
    if (end < first) return 0.0f;
    // The stride comes from the window as clipped to the record, sampled
    // from its first sample: at most 10,000 samples of the record, however
    // far a long window reaches beyond it.
    int64_t s = (end - first + 1) / 10000 + 1;
    int32_t k = 0;
    if (scratch.size() < size_t(max_noise_values + 2)) scratch.resize(max_noise_values + 2);
    for (int64_t i = first; i <= end && k < max_noise_values + 1; i += s)
      scratch[size_t(k++)] = float(std::abs(int32_t(v[i])));
    if (k == 0) return 0.0f;
    return median_noise(scratch, k);
  }
  return 0.0f;
}

int64_t dynamic_noise_window_length() {
  // A window of 0 s would make the window number undefined: one second at least.
  int64_t secs = std::max<int32_t>(noise_window_secs, 1);
  return std::max<int64_t>(1, secs * int64_t(sampling_frequency));
}

bool update_dynamic_noise(int64_t t) {
  int64_t l = dynamic_noise_window_length();
  int64_t k = t / l + 1;
  if (k == dynamic_noise_window) return false;
  int32_t n = readable_channels();
  int64_t centre = l * k - l / 2;
  bool parallel = multi_threaded && n > 1;
#pragma omp parallel for schedule(static) if (parallel)
  for (int32_t c = 1; c <= n; ++c) channel_noise[c] = local_channel_noise(c, centre);
  dynamic_noise_window = int32_t(k);
  return true;
}

float channel_mean_level(int32_t channel) {
  if (channel < 1 || channel > readable_channels()) return 0.0f;
  int64_t last = readable_last_sample();
  int64_t s = sparse_stride(last);
  const int16_t* v = channel_row(channel);
  double m = 0.0;
  int64_t j = 0;
  for (int64_t i = 1; i <= last; i += s) {
    ++j;
    m += (double(v[i]) - m) / double(j);
  }
  return float(m);
}

int32_t compute_vscale_norm() {
  if (n_channels < 1) {
    vscale_norm = 1.0f;
    return 0;
  }
  int32_t last = std::min<int32_t>(n_channels, max_channels);
  float sum = 0.0f;
  int32_t k = 0;
  for (int32_t c = 1; c <= last; ++c) {
    if (channel_masked[c] || channel_noise[c] == 0.0f) continue;
    sum += channel_noise[c] * uv_per_bit;
    ++k;
  }
  if (k == 0 || sum == 0.0f) {
    vscale_norm = 1.0f;
    return k;
  }
  float mean = sum / float(k);
  vscale_norm = (continuous_recording ? 8.0f : 20.0f) / mean;
  return k;
}

namespace {
// A channel at distance d is near when within the limit and not at the
// same place (distances under 1 µm are 0).
bool is_near(float d, float limit) { return d <= limit && d != 0.0f; }
}  // namespace

namespace {
// The distance near_channels were last made from (none yet: INT32_MIN).
std::atomic<int32_t> g_near_distance{std::numeric_limits<int32_t>::min()};
}  // namespace

void near_channels_follow_settings() {
  const int32_t made = g_near_distance.load();
  if (made == std::numeric_limits<int32_t>::min() || made == lockout_distance_um) return;
  // Made again from the window thread, where settings change, by a holder
  // that may change the state (never under a read hold); any later
  // release of the guard there tries again.
  if (!platform::on_gui_thread()) return;
  if (sorting_state_held_by_this_thread() && !sorting_state_writable_by_this_thread()) return;
  run_when_state_free(&g_near_distance, 0, [] {
    const int32_t now = g_near_distance.load();
    if (now != std::numeric_limits<int32_t>::min() && now != lockout_distance_um) make_near_channels();
  });
}

bool make_near_channels() {
  g_near_distance.store(lockout_distance_um);
  // A fresh table for this recording's channels, with room for the longest
  // list: the lists are found first (every list starts empty).
  int32_t n = std::clamp(n_channels, 0, max_channels);
  near_channels.free();
  if (n < 1 || (electrode_type == 1 && lockout_distance_um < 2500) || !channel_distance_matrix.allocated())
    return near_channels.allocate(n, 0);
  if (electrode_type == 1) {
    if (!near_channels.allocate(n)) return false;
    for (int32_t c = 1; c <= n; ++c) {
      for (int32_t j = 1; j <= n; ++j) near_channels(c, j) = j;
      near_channels(c, 0) = n;
    }
    return true;
  }
  const float limit = float(lockout_distance_um);
  const ChannelDistanceMatrix& distances = channel_distance_matrix;
  if (distances.pending()) {
    // The matrix is still to be computed from positions: the channels
    // within the limit are found among the cells around each channel, with
    // the distances the matrix would hold, so that a layout of thousands of
    // channels does not need all their distances.
    const std::vector<float>& xs = distances.xs();
    const std::vector<float>& ys = distances.ys();
    const int32_t held = std::min<int32_t>(n, int32_t(xs.size()));
    if (held < 1 || !(limit >= 1.0f)) return near_channels.allocate(n, 0);  // distances under 1 µm are 0
    // Cells a little wider than the limit, so that rounding of the
    // distance cannot put a near channel outside the nine around. Each
    // channel's list goes to `found` in one piece, at first[c].
    const ChannelCells cells(xs.data(), ys.data(), held, double(limit) * 1.0001 + 1.0);
    std::vector<int32_t> found;
    std::vector<size_t> first(size_t(held) + 1, 0), count(size_t(held) + 1, 0);
    size_t longest = 0;
    cells.for_each_channel([&](int32_t c0, const std::vector<int32_t>& nearby) {
      const size_t from = found.size();
      for (int32_t k : nearby) {
        const float d = pair_distance(xs.data(), ys.data(), k, c0);
        if (is_near(d, limit)) found.push_back(k + 1);
      }
      // Each list in channel order, as the matrix gives it.
      std::sort(found.begin() + std::ptrdiff_t(from), found.end());
      first[size_t(c0) + 1] = from;
      count[size_t(c0) + 1] = found.size() - from;
      longest = std::max(longest, found.size() - from);
    });
    if (!near_channels.allocate(n, int32_t(longest))) return false;
    for (int32_t c = 1; c <= held; ++c) {
      for (size_t j = 0; j < count[size_t(c)]; ++j) near_channels(c, int32_t(j) + 1) = found[first[size_t(c)] + j];
      near_channels(c, 0) = int32_t(count[size_t(c)]);
    }
    return true;
  }
  // Distances of channels the matrix does not hold read 0, which is never
  // near. The matrix is read column by column (entries (1..n, j) lie side by
  // side), each list taking channel j in turn, so that every list is in
  // channel order: once to count, once to fill.
  const int32_t held = std::min(n, distances.channels());
  const auto for_each_near = [&](auto&& fn) {
    for (int32_t j = 1; j <= held; ++j) {
      const float* col = distances.column(j);
      for (int32_t c = 1; c <= held; ++c)
        if (is_near(col[c - 1], limit)) fn(c, j);
    }
  };
  std::vector<int32_t> count(size_t(held) + 1, 0);
  for_each_near([&](int32_t c, int32_t) { ++count[size_t(c)]; });
  if (!near_channels.allocate(n, held > 0 ? *std::max_element(count.begin() + 1, count.end()) : 0)) return false;
  std::fill(count.begin(), count.end(), 0);
  for_each_near([&](int32_t c, int32_t j) { near_channels(c, ++count[size_t(c)]) = j; });
  for (int32_t c = 1; c <= held; ++c) near_channels(c, 0) = count[size_t(c)];
  return true;
}

void default_utah_positions() {
  int32_t n = std::min<int32_t>(n_channels, max_channels);
  for (int32_t c = 1; c <= n; ++c) {
    channel_xy[c].x = int16_t(((c - 1) % 10) * 150);
    channel_xy[c].y = int16_t(((c - 1) / 10) * 150);
  }
  n_site_columns = 10;
}
