// A sorted recording with lost events for the reclaim, cleaning and
// post-processing tests: 16 channels 25 µm apart in a line (along y),
// Gaussian noise of 3 A/D units, unit A (y = 60 µm, trough 90) and unit B
// (y = 360 µm, trough 80) with realistic spikes (trough about 0.28 ms wide
// at half depth, a smaller slower rebound, footprint falling off over
// 40 µm). Cluster 1 holds unit A's events except every fifth, which is
// left unclustered ("lost"); cluster 2 holds unit B. Unclustered noise
// events (no spike) lie on unit A's channel between the spikes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "../templates/pc_fixture.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "detection/detection_settings.h"
#include "templates/cluster_refresh.h"
#include "templates/template_channels.h"

namespace lost_events_test {

struct Recording {
  std::vector<int32_t> lost;    // events of unit A left out of cluster 1
  std::vector<int32_t> noise;   // unclustered events without a spike
  std::vector<int32_t> unit_b;  // events of cluster 2
};

inline int32_t channel_at(float y) { return int32_t(y / 25.0f + 0.5f) + 1; }

inline Recording make_lost_events_recording(int32_t spikes_a = 200, int32_t spikes_b = 100, int32_t noise_events = 40) {
  const int32_t samples = 400000;
  cluster_test::make_line_recording(16, samples, 25.0f, 3.0f, 30000, 23);
  pc_test::default_pc_settings();
  use_spatiotemporal_lockout = true;
  lockout_distance_um = 100;
  proto_event_sigma_um = 60.0f;
  std::mt19937 rng(17);
  struct Item {
    int32_t t;
    int kind;  // 0 unit A, 1 unit B, 2 noise
  };
  std::vector<int32_t> slots;
  for (int32_t t = 2000; t < samples - 2000; t += 700) slots.push_back(t);
  std::shuffle(slots.begin(), slots.end(), rng);
  std::vector<Item> items;
  size_t next = 0;
  for (int32_t i = 0; i < spikes_a; ++i) items.push_back({slots[next++], 0});
  for (int32_t i = 0; i < spikes_b; ++i) items.push_back({slots[next++], 1});
  for (int32_t i = 0; i < noise_events; ++i) items.push_back({slots[next++], 2});
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.t < b.t; });
  Recording r;
  int32_t count_a = 0;
  for (const Item& it : items) {
    if (it.kind == 0) {
      cluster_test::add_unit_spike(double(it.t), 0.0f, 60.0f, 90.0f);
      const bool lost = (count_a++ % 5) == 4;
      const int32_t e = cluster_test::add_event(it.t, 0.0f, channel_at(60.0f), lost ? 0 : 1);
      if (lost) r.lost.push_back(e);
    } else if (it.kind == 1) {
      cluster_test::add_unit_spike(double(it.t), 0.0f, 360.0f, 80.0f);
      r.unit_b.push_back(cluster_test::add_event(it.t, 0.0f, channel_at(360.0f), 2));
    } else {
      r.noise.push_back(cluster_test::add_event(it.t, 0.0f, channel_at(60.0f), 0));
    }
  }
  n_clusters = 2;
  for (int32_t k = 1; k <= n_clusters; ++k) rebuild_cluster_template(k);
  get_all_template_channels();
  make_all_templates();
  return r;
}

// The parts of the event list an operation may change.
struct EventState {
  std::vector<int32_t> time, cluster;
  std::vector<float> offset;
  std::vector<int16_t> label;
  bool operator==(const EventState&) const = default;
};

inline EventState capture_events() {
  EventState s;
  for (int32_t i = 1; i <= n_events; ++i) {
    s.time.push_back(event_time[i]);
    s.cluster.push_back(event_cluster[i]);
    s.offset.push_back(event_time_offset[i]);
    s.label.push_back(sub_cluster_assignments[i]);
  }
  return s;
}

inline void restore_events(const EventState& s) {
  for (int32_t i = 1; i <= n_events; ++i) {
    event_time[i] = s.time[size_t(i - 1)];
    event_cluster[i] = s.cluster[size_t(i - 1)];
    event_time_offset[i] = s.offset[size_t(i - 1)];
    sub_cluster_assignments[i] = s.label[size_t(i - 1)];
  }
  note_event_list_changed();
}

}  // namespace lost_events_test
