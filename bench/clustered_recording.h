// The clustered recording of the template benchmarks: the synthetic
// 64-channel, 30 kHz, 10-minute recording's noise with 200 units of 1500
// spikes each written into it, and 300,000 events in 200 clusters, each a
// few samples off its spike's trough (49-point templates of the default
// window). Built once per program; start_time and start_offset keep the
// events' times and offsets as built. And the floor of a pass over the
// templates.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/recording_model.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "detection/detection_settings.h"
#include "synthetic_recording.h"

constexpr int32_t bench_clusters = 200;
constexpr int32_t bench_events = 300000;

inline std::vector<int32_t> start_time;
inline std::vector<float> start_offset;

inline void build_recording() {
  static bool built = false;
  if (built) return;
  built = true;
  std::mt19937 gen(2024);
  build_noise_recording(gen);
  const int64_t n = int64_t(bench_fs) * bench_seconds;
  // 200 units, 1500 spikes each, events a few samples off their troughs.
  allocate_template_arrays();
  ensure_template_channels();
  ensure_event_capacity(bench_events);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  std::uniform_int_distribution<int> jitter(-3, 3);
  const int32_t per_unit = bench_events / bench_clusters;
  n_events = 0;
  for (int32_t u = 1; u <= bench_clusters; ++u) {
    double y = 12.5 + 31 * 25.0 * u01(gen), x = 25.0 * u01(gen), amp = 400.0 + 600.0 * u01(gen);
    const int32_t nearest = nearest_site(x, y);
    for (int32_t s = 0; s < per_unit; ++s) {
      int32_t t = int32_t(100 + (double(n) - 200) * u01(gen));
      add_narrow_spike(t, x, y, amp);
      ++n_events;
      event_time[n_events] = t + jitter(gen);
      event_time_offset[n_events] = 0.0f;
      event_channel[n_events] = nearest;
      event_cluster[n_events] = u;
      initial_event_time[n_events] = event_time[n_events];
    }
  }
  n_clusters = bench_clusters;
  template_window_start_ms = -0.8f;
  template_window_end_ms = 0.8f;
  set_template_length();
  realign_method = 9;
  start_time.assign(event_time.data(), event_time.data() + n_events + 1);
  start_offset.assign(event_time_offset.data(), event_time_offset.data() + n_events + 1);
}

// Every template and spread value written, and every event's cluster, read
// once: the floor of a pass over the templates (their sum, and the events
// clustered, folded into one number).
inline double read_every_template_value_once() {
  float sum = 0.0f;
  int64_t clustered = 0;
  for (int32_t e = 1; e <= n_events; ++e) clustered += event_cluster[e] > 0 ? 1 : 0;
  for (int32_t k = 1; k <= n_clusters; ++k)
    for (int32_t c = 1; c <= cluster_templates.channels(); ++c) {
      if (!cluster_templates.row_written(k, c)) continue;
      const float* m = cluster_templates.row_if_present(k, c);
      const float* d = template_sd.row_if_present(k, c);
      for (int32_t p = 0; p < max_template_points; ++p) sum += m[p] + (d != nullptr ? d[p] : 0.0f);
    }
  return double(sum) + double(clustered);
}
