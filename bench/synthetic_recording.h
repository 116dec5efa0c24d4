// The synthetic recording of the benchmarks: 64 channels in two columns
// 25 µm apart with a 25 µm pitch, 30 kHz, 10 minutes, Gaussian noise of
// 10 µV (0.25 µV per bit) and 32 units firing at 3 to 12 Hz whose biphasic
// spikes spread over the nearby sites; the detection settings the
// benchmarks use on it; and the same recording written as an NSx file, to
// measure a whole session from opening on.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/channel_neighbour_tables.h"
#include "core/recording_model.h"
#include "detection/channel_noise.h"
#include "detection/detection_settings.h"
#include "detection/kernel_lookup.h"

constexpr int32_t bench_channels = 64;
constexpr int32_t bench_fs = 30000;
constexpr int32_t bench_seconds = 600;

// Fills the recording model (64 sites in two columns 25 um apart) and
// voltage_data (allocated here) with Gaussian noise of 10 uV, the noise
// table drawn from gen.
inline void build_noise_recording(std::mt19937& gen) {
  const int64_t n = int64_t(bench_fs) * bench_seconds;
  n_channels = bench_channels;
  n_samples = int32_t(n);
  max_vd_samples = n_samples + 1000;
  sampling_frequency = bench_fs;
  uv_per_bit = 0.25f;
  continuous_recording = true;
  electrode_type = 10;
  recording_duration = float(bench_seconds) / 60.0f;
  voltage_data.allocate({-250, 1}, {int64_t(max_vd_samples), int64_t(bench_channels) + 1});
  for (int32_t c = 1; c <= bench_channels; ++c) {
    channel_xy[c].x = int16_t(((c - 1) % 2) * 25);
    channel_xy[c].y = int16_t(((c - 1) / 2) * 25);
  }
  ensure_channel_distance_matrix();
  for (int32_t a = 1; a <= bench_channels; ++a)
    for (int32_t b = 1; b <= bench_channels; ++b)
      channel_distance_matrix(a, b) = std::hypot(float(channel_xy[a].x - channel_xy[b].x),
                                                 float(channel_xy[a].y - channel_xy[b].y));
  // A table of Gaussian values copied from random offsets.
  std::normal_distribution<float> nd(0.0f, 40.0f);  // 10 uV in A/D units
  const int64_t table_len = 1 << 22;
  std::vector<int16_t> table(size_t(table_len + 65536));
  for (auto& x : table) x = int16_t(std::lround(nd(gen)));
#pragma omp parallel for schedule(static)
  for (int32_t c = 1; c <= bench_channels; ++c) {
    std::mt19937 g(uint32_t(c) * 7919u);
    int16_t* v = voltage_data.ptr(0, c);
    for (int64_t i = 1; i <= n; i += 65536) {
      int64_t len = std::min<int64_t>(65536, n - i + 1);
      int64_t off = int64_t(g() % uint32_t(table_len));
      std::memcpy(v + i, table.data() + off, size_t(len) * sizeof(int16_t));
    }
  }
}

// The site nearest to (x, y) in um.
inline int32_t nearest_site(double x, double y) {
  int32_t nearest = 1;
  for (int32_t c = 2; c <= bench_channels; ++c)
    if (std::hypot(channel_xy[c].x - x, channel_xy[c].y - y) <
        std::hypot(channel_xy[nearest].x - x, channel_xy[nearest].y - y))
      nearest = c;
  return nearest;
}

// A narrow biphasic spike of a unit at (x, y) um added at sample t: trough
// 0.12 ms wide, rebound at 0.45 ms, footprint falling off over 40 um (the
// units of the clustered benchmarks).
inline void add_narrow_spike(int64_t t, double x, double y, double amp) {
  for (int32_t c = 1; c <= bench_channels; ++c) {
    double d = std::hypot(channel_xy[c].x - x, channel_xy[c].y - y);
    double a = amp * std::exp(-d / 40.0);
    if (a < 20.0) continue;
    for (int j = -10; j <= 40; ++j) {
      double ms = j / 30.0;
      double w = -std::exp(-0.5 * (ms / 0.12) * (ms / 0.12)) +
                 0.3 * std::exp(-0.5 * ((ms - 0.45) / 0.25) * ((ms - 0.45) / 0.25));
      int16_t& v = voltage_data(t + j, c);
      v = int16_t(std::clamp(double(v) + a * w, -32768.0, 32767.0));
    }
  }
}

// Fills the recording model and voltage_data (allocated here).
inline void build_synthetic_recording() {
  const int64_t n = int64_t(bench_fs) * bench_seconds;
  std::mt19937 gen(12345);
  build_noise_recording(gen);
  // Spikes.
  const int units = 32;
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  for (int u = 0; u < units; ++u) {
    double y = 12.5 + (bench_channels / 2 - 1) * 25.0 * u01(gen);
    double x = 25.0 * u01(gen);
    double rate = 3.0 + 9.0 * u01(gen);
    double amp = 400.0 + 600.0 * u01(gen);  // 100 to 250 µV
    double t = 100;
    for (;;) {
      t += bench_fs * (0.002 - std::log(1.0 - u01(gen)) / rate);
      if (t >= double(n) - 100) break;
      int64_t t0 = int64_t(t);
      for (int32_t c = 1; c <= bench_channels; ++c) {
        double d = std::hypot(channel_xy[c].x - x, channel_xy[c].y - y);
        double a = amp / (1.0 + (d / 40.0) * (d / 40.0));
        if (a < 20.0) continue;
        for (int j = -10; j <= 30; ++j) {
          double ms = j / 30.0;
          double w = -std::exp(-0.5 * (ms / 0.2) * (ms / 0.2)) + 0.35 * std::exp(-0.5 * ((ms - 0.6) / 0.4) * ((ms - 0.6) / 0.4));
          int16_t& s = voltage_data(t0 + j, c);
          s = int16_t(std::clamp(double(s) + a * w, -32768.0, 32767.0));
        }
      }
    }
  }
}

// The detection settings of the benchmarks (spatio-temporal lockout and
// proto-event clustering both usable), with near channels and kernels.
inline void set_bench_detection_settings() {
  noise_measure = 2;
  static_noise = true;
  threshold_mode = 0;
  threshold_noise_multiple = 5.0f;
  detection_method = 4;
  alignment_method = 2;
  detection_window_width = 6;
  lockout_distance_um = 150;
  lockout_time_ms = 0.5f;
  proto_event_sigma_um = 80.0f;
  proto_event_sigma_ms = 0.25f;
  scout_point_gain = 1.0f;
  channel_registration_cog = true;
  make_near_channels();
  init_kernel_table();
}

// Writes channels 1..n_channels of voltage_data as a NEURALCD file with one
// data packet, 0.25 µV per bit on every channel. False when it cannot.
inline bool write_voltage_record_as_nsx(const std::string& path) {
  auto put = [](std::string& s, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
  };
  const int32_t C = n_channels;
  std::string head(size_t(314 + 66 * C + 9), '\0');
  std::memcpy(&head[0], "NEURALCD", 8);
  put(head, 286, 30000 / uint32_t(sampling_frequency), 4);
  put(head, 290, 30000, 4);
  put(head, 310, uint32_t(C), 4);
  for (int32_t f = 0; f < C; ++f) {
    const size_t b = size_t(314 + 66 * f);
    put(head, b + 22, uint16_t(-32764), 2);
    put(head, b + 24, 32764, 2);
    put(head, b + 26, uint16_t(-8191), 2);
    put(head, b + 28, 8191, 2);
    head[b + 30] = 'u';
  }
  head[size_t(314 + 66 * C)] = 1;
  put(head, size_t(314 + 66 * C + 5), uint32_t(n_samples), 4);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(head.data(), std::streamsize(head.size()));
  std::vector<int16_t> frames;
  for (int64_t t0 = 1; t0 <= n_samples; t0 += 30000) {
    const int64_t k = std::min<int64_t>(30000, n_samples - t0 + 1);
    frames.assign(size_t(k * C), 0);
    for (int32_t c = 1; c <= C; ++c) {
      const int16_t* row = voltage_data.ptr(t0, c);
      for (int64_t i = 0; i < k; ++i) frames[size_t(i * C + c - 1)] = row[i];
    }
    out.write(reinterpret_cast<const char*>(frames.data()), std::streamsize(frames.size() * 2));
  }
  return bool(out.flush());
}
