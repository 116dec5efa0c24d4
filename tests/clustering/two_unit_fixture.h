// A synthetic cluster holding two units: 12 channels 25 µm apart at
// 30 kHz with Gaussian noise, two units at different places and sizes
// firing alternately, every event in cluster 1 on its unit's nearest
// channel. The unit of each event is kept for scoring.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "../templates/cluster_fixture.h"
#include "core/cluster_events.h"
#include "split_fixture.h"
#include "templates/template_builds.h"

namespace two_units {

struct Unit {
  float y;    // µm along the line of channels
  float amp;  // trough depth at the unit, A/D units
};

// The unit of each event (by event index).
inline std::vector<int32_t> event_unit;

// n_each spikes of each unit, interleaved with jittered intervals.
inline void make_cluster(int32_t n_each, const Unit& a = {60.0f, 140.0f}, const Unit& b = {190.0f, 110.0f},
                         uint32_t seed = 5) {
  const int32_t samples = n_each * 2 * 120 + 2000;
  cluster_test::make_line_recording(12, samples, 25.0f, 6.0f, 30000, seed);
  reset_split_settings();
  event_unit.assign(1, 0);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> jitter(0, 30);
  int32_t t = 600;
  for (int32_t i = 0; i < 2 * n_each; ++i) {
    const Unit& u = i % 2 == 0 ? a : b;
    cluster_test::add_unit_spike(double(t), 0.0f, u.y, u.amp);
    cluster_test::add_event(t, 0.0f, int32_t(std::lround(u.y / 25.0f)) + 1, 1);
    event_unit.push_back(i % 2 == 0 ? 1 : 2);
    t += 90 + jitter(rng);
  }
  n_clusters = 1;
  current_cluster = 1;
  make_cluster_template(1);
}

// For every cluster 1..n_clusters: its events of unit 1 and of unit 2.
inline std::map<int32_t, std::pair<int32_t, int32_t>> cluster_composition() {
  std::map<int32_t, std::pair<int32_t, int32_t>> c;
  for (int32_t e = 1; e <= n_events; ++e) {
    if (event_cluster[e] == 0) continue;
    auto& p = c[event_cluster[e]];
    (event_unit[size_t(e)] == 1 ? p.first : p.second)++;
  }
  return c;
}

}  // namespace two_units
