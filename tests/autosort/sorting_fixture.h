// A small sorted recording for the pair-list, renumbering and autosort
// tests: 16 channels 25 µm apart in a line (along y), Gaussian noise, three units
// with realistic spikes (trough about 0.28 ms wide at half depth, a
// smaller slower rebound, footprint falling off over 40 µm) and one
// cluster per unit, plus optionally a fourth cluster taking every other
// spike of unit 1 (a pair as mixed as random labels).
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "../templates/pc_fixture.h"
#include "templates/cluster_refresh.h"
#include "templates/template_channels.h"

namespace sorting_test {

struct Unit {
  float x, amp;
};
// Units at y = x µm on the line: 1 and 2 share channels, 3 lies far from both.
inline const Unit units[3] = {{60.0f, 90.0f}, {110.0f, 70.0f}, {360.0f, 80.0f}};

inline int32_t nearest_channel(float x) { return int32_t(x / 25.0f + 0.5f) + 1; }

// Builds the recording and clusters 1..3 (and 4 when split_first).
inline void make_sorted_recording(bool split_first, int32_t spikes_per_unit = 120) {
  const int32_t samples = 300000;  // 10 s at 30 kHz
  cluster_test::make_line_recording(16, samples, 25.0f, 3.0f, 30000, 11);
  pc_test::default_pc_settings();
  std::mt19937 rng(5);
  // Spike times on a shared grid so that no two spikes overlap.
  std::vector<int32_t> slots;
  for (int32_t t = 2000; t < samples - 2000; t += 600) slots.push_back(t);
  std::shuffle(slots.begin(), slots.end(), rng);
  size_t next = 0;
  struct Spike {
    int32_t t, unit;
  };
  std::vector<Spike> spikes;
  for (int32_t u = 0; u < 3; ++u)
    for (int32_t i = 0; i < spikes_per_unit && next < slots.size(); ++i) spikes.push_back({slots[next++], u});
  std::sort(spikes.begin(), spikes.end(), [](const Spike& a, const Spike& b) { return a.t < b.t; });
  std::vector<int32_t> count(3, 0);
  for (const Spike& s : spikes) {
    cluster_test::add_unit_spike(double(s.t), 0.0f, units[s.unit].x, units[s.unit].amp);
    int32_t k = s.unit + 1;
    if (split_first && s.unit == 0 && (count[0]++ % 2 == 1)) k = 4;
    cluster_test::add_event(s.t, 0.0f, nearest_channel(units[s.unit].x), k);
  }
  n_clusters = split_first ? 4 : 3;
  for (int32_t k = 1; k <= n_clusters; ++k) rebuild_cluster_template(k);
  get_all_template_channels();
  make_all_templates();
}

}  // namespace sorting_test
