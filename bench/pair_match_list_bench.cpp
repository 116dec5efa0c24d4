// Benchmark of the Compare cluster pairs list: 500 clusters of 2000 events
// (1,000,000 events) on a synthetic 64-channel, 30 kHz, 2-minute recording,
// listed by template cross-correlation (method 3) and by PC adjacency
// (method 7, each pair's principal components), on 1 thread and on all.
// The build answers cluster memberships from one index, so no pair walks
// the whole event list.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/channel_neighbour_tables.h"
#include "synthetic_recording.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/pair_match_list.h"
#include "core/pair_settings.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "core/split_settings.h"
#include "core/stage_hooks.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "pairs/pair_match_builder.h"
#include "pairs/pc_adjacency.h"
#include "templates/cluster_refresh.h"
#include "templates/template_channels.h"

namespace {

constexpr int32_t bench_channels = 64;
constexpr int32_t bench_fs = 30000;
constexpr int32_t bench_seconds = 120;
constexpr int32_t bench_clusters = 500;
constexpr int32_t bench_events = 1000000;

void build_recording() {
  static bool built = false;
  if (built) return;
  built = true;
  std::mt19937 gen(2025);
  build_noise_recording(gen);
  const int64_t n = int64_t(bench_fs) * bench_seconds;
  // 500 units along the shank, 2000 spikes each (trough 0.28 ms wide at
  // half depth, a slower rebound, footprint falling off over 40 µm).
  allocate_template_arrays();
  ensure_template_channels();
  ensure_event_capacity(bench_events);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  const int32_t per_unit = bench_events / bench_clusters;
  struct Spike {
    int32_t t, unit, channel;
  };
  std::vector<Spike> spikes;
  spikes.reserve(size_t(bench_events));
  for (int32_t u = 1; u <= bench_clusters; ++u) {
    double y = 12.5 + 31 * 25.0 * u01(gen), x = 25.0 * u01(gen), amp = 400.0 + 600.0 * u01(gen);
    const int32_t nearest = nearest_site(x, y);
    for (int32_t s = 0; s < per_unit; ++s) {
      int32_t t = int32_t(100 + (double(n) - 200) * u01(gen));
      add_narrow_spike(t, x, y, amp);
      spikes.push_back({t, u, nearest});
    }
  }
  std::sort(spikes.begin(), spikes.end(), [](const Spike& a, const Spike& b) { return a.t < b.t; });
  n_events = 0;
  for (const Spike& s : spikes) {
    ++n_events;
    event_time[n_events] = s.t;
    event_time_offset[n_events] = 0.0f;
    event_channel[n_events] = s.channel;
    event_cluster[n_events] = s.unit;
    initial_event_time[n_events] = s.t;
  }
  n_clusters = bench_clusters;
  template_window_start_ms = -0.8f;
  template_window_end_ms = 0.8f;
  set_template_length();
  multi_threaded = true;
  make_all_templates();
  get_all_template_channels();
  n_pc_dimensions = 2;
  sorting_hooks.pc_adjacency_measure = pc_adjacency_measure;
}

void BM_PairMatchList(benchmark::State& state) {
  build_recording();
  const int threads = int(state.range(1));
  multi_threaded = threads > 1;
  inner_threads_allowed = false;
  omp_set_num_threads(threads);
  match_method = int32_t(state.range(0));
  int64_t candidates = 0;
  for (int32_t i = 1; i < n_clusters; ++i)
    for (int32_t j = i + 1; j <= n_clusters; ++j) candidates += pair_enters_match_list(i, j, match_method);
  for (auto _ : state) get_template_pair_match_list_threaded();
  state.counters["pairs"] = double(candidates);
  state.counters["listed"] = n_pair_matches;
}

BENCHMARK(BM_PairMatchList)
    ->Args({3, 1})
    ->Args({3, 8})
    ->Args({7, 1})
    ->Args({7, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
