// A small in-memory recording for the detection tests: a voltage record of
// given size, channel positions in a line or a two-column layout, and the
// distance matrix; everything else of the model at its closed state.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>

#include "detection/channel_noise.h"
#include "core/channel_neighbour_tables.h"
#include "core/recording_model.h"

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

#include <ostream>
#include <vector>

#include "detection/detection_run.h"
#include "detection/detection_settings.h"
#include "core/event_list.h"
#include "core/preferences.h"

namespace detection_test {

// Detection settings of the tests: fixed 80 µV at 1 µV per bit, Bipolar
// test, "Negative trough", 150 µm and 0.5 ms lockout, static median noise.
inline void default_detection_settings() {
  threshold_mode = -1;
  fixed_threshold_uv = 80.0f;
  threshold_noise_multiple = 5.0f;
  detection_method = 2;
  alignment_method = 2;
  detection_window_width = 6;
  lockout_distance_um = 150;
  lockout_time_ms = 0.5f;
  noise_measure = 2;
  noise_window_secs = 10;
  static_noise = true;
  use_spatiotemporal_lockout = true;
  proto_event_sigma_um = 80.0f;
  proto_event_sigma_ms = 0.25f;
  scout_point_gain = 1.0f;
  channel_registration_cog = true;
  multi_threaded = false;
  detection_event_limit = max_events;
  interrupt_requested = false;
  clear_event_list();
}

// A biphasic spike: trough of -amp at t, followed by a positive lobe.
inline void add_spike(int32_t c, int64_t t, float amp) {
  static const float shape[] = {0.0f, -0.1f, -0.4f, -0.8f, -1.0f, -0.7f, -0.3f, 0.1f, 0.35f, 0.45f, 0.4f, 0.3f, 0.2f, 0.1f, 0.05f};
  for (int k = 0; k < 15; ++k) {
    int64_t i = t - 4 + k;
    if (i < 1 || i > n_samples) continue;
    float x = float(voltage_data(i, c)) + amp * shape[k];
    voltage_data(i, c) = int16_t(std::fmax(-32768.0f, std::fmin(32767.0f, std::nearbyint(x))));
  }
}

struct TrueSpike {
  int64_t t;
  int32_t c;
};

// A line of channels 25 µm apart with Gaussian noise of sigma and spikes
// on random channels that spread to neighbours (falling by half per 25 µm).
inline std::vector<TrueSpike> synthetic_spikes(int32_t channels, int32_t samples, float sigma, int32_t n_spikes,
                                               float amp, uint32_t seed) {
  make_recording(channels, samples);
  line_layout(25.0f);
  for (int32_t c = 1; c <= channels; ++c) fill_gaussian(c, sigma, seed + uint32_t(c));
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int64_t> tdist(100, samples - 100);
  std::uniform_int_distribution<int32_t> cdist(1, channels);
  std::vector<TrueSpike> truth;
  for (int k = 0; k < n_spikes; ++k) {
    TrueSpike s{tdist(gen), cdist(gen)};
    truth.push_back(s);
    for (int32_t c = std::max(1, s.c - 3); c <= std::min(channels, s.c + 3); ++c)
      add_spike(c, s.t, amp / float(1 << std::abs(c - s.c)));
  }
  return truth;
}

struct EventCopy {
  int32_t time, channel;
  float offset;
  bool operator==(const EventCopy& o) const { return time == o.time && channel == o.channel && offset == o.offset; }
};

inline void PrintTo(const EventCopy& e, std::ostream* os) {
  *os << "{time " << e.time << ", channel " << e.channel << ", offset " << e.offset << "}";
}

inline std::vector<EventCopy> copy_events() {
  std::vector<EventCopy> v;
  for (int32_t i = 1; i <= n_events; ++i) v.push_back({event_time[i], event_channel[i], event_time_offset[i]});
  return v;
}

}  // namespace detection_test
