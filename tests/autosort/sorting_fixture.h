// A small sorted recording for the pair-list, renumbering and autosort
// tests: 16 channels 25 µm apart in a line (along y), Gaussian noise, three units
// with realistic spikes (trough about 0.28 ms wide at half depth, a
// smaller slower rebound, footprint falling off over 40 µm) and one
// cluster per unit, plus optionally a fourth cluster taking every other
// spike of unit 1 (a pair as mixed as random labels).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "../clustering/split_fixture.h"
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

// Three units 130 µm apart, large enough over noise of 6 for the split
// engine to tell them apart at its default settings.
inline const Unit separated_units[3] = {{60.0f, 140.0f}, {190.0f, 110.0f}, {320.0f, 125.0f}};

// Builds the recording and clusters 1..3 (and 4 when split_first), of the
// given units on noise of the given s.d.
inline void make_sorted_recording(bool split_first, int32_t spikes_per_unit = 120, const Unit* table = units,
                                  float noise = 3.0f) {
  const int32_t samples = 300000;  // 10 s at 30 kHz
  cluster_test::make_line_recording(16, samples, 25.0f, noise, 30000, 11);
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
    cluster_test::add_unit_spike(double(s.t), 0.0f, table[s.unit].x, table[s.unit].amp);
    int32_t k = s.unit + 1;
    if (split_first && s.unit == 0 && (count[0]++ % 2 == 1)) k = 4;
    cluster_test::add_event(s.t, 0.0f, nearest_channel(table[s.unit].x), k);
  }
  n_clusters = split_first ? 4 : 3;
  for (int32_t k = 1; k <= n_clusters; ++k) rebuild_cluster_template(k);
  get_all_template_channels();
  make_all_templates();
}

// The unit (1..3) of every event, from the channel it was put on (the
// three units lie on different channels); 0 for other events.
inline std::vector<int32_t> units_of_events(const Unit* table = separated_units) {
  std::vector<int32_t> unit(size_t(n_events) + 1, 0);
  for (int32_t e = 1; e <= n_events; ++e)
    for (int32_t u = 0; u < 3; ++u)
      if (event_channel[e] == nearest_channel(table[u].x)) unit[size_t(e)] = u + 1;
  return unit;
}

// Per cluster: how many events of each unit (entry 0: of no unit) it holds.
inline std::map<int32_t, std::array<int32_t, 4>> composition(const std::vector<int32_t>& unit) {
  std::map<int32_t, std::array<int32_t, 4>> c;
  for (int32_t e = 1; e <= n_events; ++e)
    if (event_cluster[e] > 0) ++c[event_cluster[e]][size_t(unit[size_t(e)])];
  return c;
}

// The separated units' recording with its events put into n clusters by
// cluster_of(unit, i), i counting the unit's spikes from 0; the split
// engine at its default settings; templates and channel lists built.
template <class F>
void clusters_from_units(int32_t n, F cluster_of, int32_t spikes_per_unit = 120) {
  make_sorted_recording(false, spikes_per_unit, separated_units, 6.0f);
  reset_split_settings();
  const std::vector<int32_t> unit = units_of_events();
  std::array<int32_t, 4> seen{};
  for (int32_t e = 1; e <= n_events; ++e) {
    const int32_t u = unit[size_t(e)];
    event_cluster[e] = cluster_of(u, seen[size_t(u)]++);
  }
  n_clusters = n;
  for (int32_t k = 1; k <= n; ++k) rebuild_cluster_template(k);
}

}  // namespace sorting_test
