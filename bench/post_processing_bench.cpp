// Speed of post-processing on a large sorting: 1,000,000 events in 100
// clusters on 32 channels (a line 25 µm apart, 30 kHz, 200 s, noise 4 A/D
// units, realistic spikes of 100 units spread along the probe, firing about
// 50 Hz each, so that spikes of different units often overlap). One event
// in ten is left unclustered (lost) and one spike in fifty has a second
// event two samples later on the next channel (a duplicate). Alignment
// cleaning (marking, which scores every clustered event and changes no
// cluster, and a single removal), duplicate removal and reclaiming into
// every cluster, each with one thread and with all processors.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <algorithm>
#include <random>
#include <vector>

#include "../tests/templates/pc_fixture.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/preferences.h"
#include "detection/detection_settings.h"
#include "review/alignment_cleaning.h"
#include "review/duplicate_events.h"
#include "review/post_process_steps.h"
#include "templates/cluster_refresh.h"
#include "templates/template_channels.h"

namespace {

constexpr int32_t n_units = 100;
constexpr int32_t total_events = 1000000;

struct Saved {
  std::vector<int32_t> time, cluster;
  std::vector<float> offset;
  std::vector<int16_t> label;
};
Saved saved;

void save_events() {
  saved = Saved{};
  for (int32_t i = 1; i <= n_events; ++i) {
    saved.time.push_back(event_time[i]);
    saved.cluster.push_back(event_cluster[i]);
    saved.offset.push_back(event_time_offset[i]);
    saved.label.push_back(sub_cluster_assignments[i]);
  }
}

void restore_events() {
  for (int32_t i = 1; i <= n_events; ++i) {
    event_time[i] = saved.time[size_t(i - 1)];
    event_cluster[i] = saved.cluster[size_t(i - 1)];
    event_time_offset[i] = saved.offset[size_t(i - 1)];
    sub_cluster_assignments[i] = saved.label[size_t(i - 1)];
  }
  note_event_list_changed();
}

void make_large_sorting() {
  static bool made = false;
  if (made) return;
  made = true;
  const int32_t samples = 200 * 30000;
  cluster_test::make_line_recording(32, samples, 25.0f, 4.0f, 30000, 9);
  pc_test::default_pc_settings();
  pc_point_limit = 20;
  use_spatiotemporal_lockout = true;
  lockout_distance_um = 100;
  std::mt19937 rng(21);
  std::uniform_real_distribution<float> amp(60.0f, 160.0f);
  std::vector<float> y(n_units + 1), a(n_units + 1);
  for (int32_t k = 1; k <= n_units; ++k) {
    y[size_t(k)] = 775.0f * float(k - 1) / float(n_units - 1);
    a[size_t(k)] = amp(rng);
  }
  struct Spike {
    int32_t t, unit;
  };
  std::vector<Spike> spikes;
  const int32_t spikes_wanted = total_events * 50 / 51;  // the rest are duplicates
  std::uniform_int_distribution<int32_t> when(200, samples - 200);
  std::uniform_int_distribution<int32_t> who(1, n_units);
  for (int32_t s = 0; s < spikes_wanted; ++s) spikes.push_back({when(rng), who(rng)});
  std::sort(spikes.begin(), spikes.end(), [](const Spike& p, const Spike& q) { return p.t < q.t; });
  ensure_event_capacity(total_events + 10);
  int32_t count = 0;
  for (const Spike& s : spikes) {
    cluster_test::add_unit_spike(double(s.t), 0.0f, y[size_t(s.unit)], a[size_t(s.unit)]);
    const int32_t ch = int32_t(y[size_t(s.unit)] / 25.0f + 0.5f) + 1;
    ++count;
    cluster_test::add_event(s.t, 0.0f, ch, count % 10 == 0 ? 0 : s.unit);
    if (count % 50 == 0 && n_events < total_events)
      cluster_test::add_event(s.t + 2, 0.0f, std::min(ch + 1, 32), s.unit);
  }
  n_clusters = n_units;
  for (int32_t k = 1; k <= n_clusters; ++k) rebuild_cluster_template(k);
  get_all_template_channels();
  make_all_templates();
  save_events();
}

void set_threads(const benchmark::State& state) {
  const int threads = state.range(0) > 0 ? int(state.range(0)) : omp_get_num_procs();
  multi_threaded = threads > 1;
  inner_threads_allowed = threads > 1;
  omp_set_num_threads(threads);
}

void finish(benchmark::State& state) {
  state.counters["events"] = double(n_events);
  state.counters["threads"] = state.range(0) > 0 ? double(state.range(0)) : double(omp_get_num_procs());
  multi_threaded = false;
  inner_threads_allowed = false;
}

void BM_AlignmentMarkAllClusters(benchmark::State& state) {
  make_large_sorting();
  set_threads(state);
  int32_t cleaned = 0, marked = 0;
  for (auto _ : state) alignment_clean_all_clusters({}, cleaned, marked, true);
  state.counters["marked"] = double(marked);
  finish(state);
}

void BM_AlignmentRemoveAllClusters(benchmark::State& state) {
  make_large_sorting();
  set_threads(state);
  int32_t cleaned = 0, marked = 0;
  for (auto _ : state) {
    alignment_clean_all_clusters({}, cleaned, marked, false);
    state.PauseTiming();
    restore_events();
    make_all_templates();  // the clusters that lost events were rebuilt
    state.ResumeTiming();
  }
  state.counters["removed"] = double(cleaned);
  finish(state);
}

void BM_DuplicateRemoval(benchmark::State& state) {
  make_large_sorting();
  set_threads(state);
  int32_t found = 0, removed = 0;
  for (auto _ : state) {
    remove_duplicate_events_from_clusters(true, found, removed);
    state.PauseTiming();
    restore_events();
    state.ResumeTiming();
  }
  state.counters["removed"] = double(removed);
  finish(state);
}

void BM_ReclaimAllClusters(benchmark::State& state) {
  make_large_sorting();
  set_threads(state);
  int32_t total = 0;
  for (auto _ : state) {
    total = reclaim_all_clusters();
    state.PauseTiming();
    restore_events();
    state.ResumeTiming();
  }
  state.counters["restored"] = double(total);
  finish(state);
}

}  // namespace

// Argument: threads (0 = every processor).
BENCHMARK(BM_AlignmentMarkAllClusters)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_DuplicateRemoval)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_ReclaimAllClusters)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_AlignmentRemoveAllClusters)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime()->UseRealTime();
