// A small in-memory recording for the detection tests: a voltage record of
// given size, channel positions in a line or a two-column layout, and the
// distance matrix; everything else of the model at its closed state.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>

#include "detection/channel_noise.h"
#include "shell/channel_neighbour_tables.h"
#include "shell/recording_model.h"

namespace detection_test {

inline void make_recording(int32_t channels, int32_t samples, int32_t fs = 30000, float uv = 1.0f,
                           bool continuous = true) {
  n_channels = channels;
  n_samples = samples;
  max_vd_samples = samples + 1000;
  sampling_frequency = fs;
  uv_per_bit = uv;
  continuous_recording = continuous;
  electrode_type = 10;
  recording_duration = float(samples) / float(fs) / 60.0f;
  voltage_data.allocate({-250, 1}, {int64_t(max_vd_samples), int64_t(channels) + 1});
  for (int32_t c = 1; c <= 4096; ++c) channel_masked[c] = false;
}

// Channels at x = 0, y = (c - 1) * pitch.
inline void line_layout(float pitch) {
  ensure_channel_distance_matrix();
  for (int32_t c = 1; c <= n_channels; ++c) {
    channel_xy[c].x = 0;
    channel_xy[c].y = int16_t((c - 1) * pitch);
  }
  for (int32_t a = 1; a <= n_channels; ++a)
    for (int32_t b = 1; b <= n_channels; ++b) {
      float dx = float(channel_xy[a].x - channel_xy[b].x), dy = float(channel_xy[a].y - channel_xy[b].y);
      channel_distance_matrix(a, b) = std::sqrt(dx * dx + dy * dy);
    }
}

inline void fill_gaussian(int32_t c, float sigma, uint32_t seed, int64_t first = 1, int64_t last = -1) {
  if (last < 0) last = n_samples;
  std::mt19937 gen(seed);
  std::normal_distribution<float> nd(0.0f, sigma);
  for (int64_t i = first; i <= last; ++i) {
    float x = std::nearbyint(nd(gen));
    voltage_data(i, c) = int16_t(std::fmax(-32768.0f, std::fmin(32767.0f, x)));
  }
}

inline void set_samples(int32_t c, int64_t t0, std::initializer_list<int> values) {
  int64_t t = t0;
  for (int v : values) voltage_data(t++, c) = int16_t(v);
}

inline void close_recording_for_test() {
  voltage_data.free();
  n_channels = 0;
  n_samples = 0;
}

}  // namespace detection_test
