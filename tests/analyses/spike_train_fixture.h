// Event lists for the spike-train tests: events given as (sample, cluster)
// on a continuous recording, or as (ms time stamp, cluster) on an
// event-based one (one waveform record per event, channel 1).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "analyses/correlogram_settings.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/preferences.h"
#include "core/recording_model.h"

namespace spike_train_test {

struct Ev {
  int32_t t;  // sample (continuous) or ms (event-based)
  int32_t cluster;
  int16_t label = 0;
};

inline void set_continuous_events(const std::vector<Ev>& evs, int32_t rate = 30000) {
  continuous_recording = true;
  treat_event_based_as_continuous = false;
  sampling_frequency = rate;
  clear_event_list();
  ensure_event_capacity(int64_t(evs.size()) + 1);
  n_events = int32_t(evs.size());
  int32_t top = 0;
  for (size_t i = 0; i < evs.size(); ++i) {
    int32_t e = int32_t(i) + 1;
    event_time[e] = evs[i].t;
    event_cluster[e] = evs[i].cluster;
    event_channel[e] = 1;
    sub_cluster_assignments[e] = evs[i].label;
    top = std::max(top, evs[i].cluster);
  }
  n_clusters = top;
}

constexpr int32_t record_samples = 32;

// Record r (1-based) holds event r; its time stamp is the given ms.
inline void set_time_stamp_events(const std::vector<Ev>& evs) {
  set_continuous_events(evs);
  continuous_recording = false;
  samples_per_event = record_samples;
  electrode_type = 10;
  timestamp_map.allocate({0, 1}, {int64_t(evs.size()) + 1, 1});
  for (size_t i = 0; i < evs.size(); ++i) {
    int32_t r = int32_t(i) + 1;
    event_time[r] = 100 + 2 * record_samples * (r - 1) + 10;
    timestamp_map(r, 1) = int64_t(evs[i].t) * 1000;
  }
}

inline void reset_spike_trains() {
  clear_event_list();
  timestamp_map.free();
  continuous_recording = true;
  samples_per_event = 0;
  n_clusters = 0;
  current_cluster = 0;
  correlogram_binwidth = 0.2f;
  correlogram_binwidths = {0.0f, 0.5f, 2.0f, 25.0f};
  cc_search_limits = {0, 0, 0, 0};
  multi_threaded = true;
}

}  // namespace spike_train_test
