// What a user has in memory: the recording (its properties, every sample,
// its layout and name) and its sort (every event's time, channel and
// cluster, the cluster count), taken whole so that a test can show an
// open that failed left all of it as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/recording_model.h"
#include "platform/platform.h"

struct RecordingSnapshot {
  int32_t channels = 0, samples = 0, rate = 0, format = 0, events = 0, clusters = 0;
  float uv = 0.0f;
  std::string file, title;
  uint64_t sample_sum = 0, event_sum = 0, layout_sum = 0;

  static RecordingSnapshot take() {
    RecordingSnapshot s;
    s.channels = n_channels;
    s.samples = n_samples;
    s.rate = sampling_frequency;
    s.format = recording_format;
    s.events = n_events;
    s.clusters = n_clusters;
    s.uv = uv_per_bit;
    s.file = recording_file_path;
    s.title = platform::frame_title();
    // Order-sensitive sums: a sample or an event moved, changed or lost
    // changes them.
    auto mix = [](uint64_t& sum, int64_t v) { sum = sum * 1000003u + uint64_t(v) + 0x9E3779B97F4A7C15u; };
    if (voltage_data.allocated())
      for (int32_t c = 1; c <= n_channels; ++c)
        for (int32_t t = 1; t <= n_samples; ++t) mix(s.sample_sum, voltage_data(t, c));
    for (int32_t i = 1; i <= n_events; ++i) {
      mix(s.event_sum, event_time[i]);
      mix(s.event_sum, event_channel[i]);
      mix(s.event_sum, event_cluster[i]);
    }
    for (int32_t c = 1; c <= n_channels; ++c) {
      mix(s.layout_sum, channel_xy[c].x);
      mix(s.layout_sum, channel_xy[c].y);
    }
    return s;
  }
  bool operator==(const RecordingSnapshot&) const = default;
};

inline std::string describe(const RecordingSnapshot& s) {
  return std::to_string(s.channels) + " channels, " + std::to_string(s.samples) + " samples, format " +
         std::to_string(s.format) + ", " + std::to_string(s.events) + " events in " + std::to_string(s.clusters) +
         " clusters, " + s.file;
}
