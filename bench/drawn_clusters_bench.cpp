// Cost of the windows' cluster check, made after work lets the sorting
// state go: whether the clusters each window drew still hold their events.
// One window's check, and the check of every window that draws clusters at
// once (the voltage record, the sorted waveforms and the confusion matrix
// drawing every cluster, the others one cluster or a pair), each read the
// event list once, so they are set beside the floor, one pass that only
// sums each event's cluster, on the same list: a million events in 200
// clusters (the order of the 64-channel 10-minute recording the other
// benchmarks use).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "displays/drawn_clusters.h"

namespace {

constexpr int32_t kEvents = 1'000'000;
constexpr int32_t kClusters = 200;

void make_events() {
  static bool made = false;
  if (made) return;
  made = true;
  clear_event_list();
  ensure_event_capacity(kEvents);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> cluster(0, kClusters);
  int32_t t = 100;
  for (int32_t e = 1; e <= kEvents; ++e) {
    t += 1 + int32_t(rng() % 37);
    event_time[e] = t;
    event_cluster[e] = cluster(rng);
  }
  n_events = kEvents;
  n_clusters = kClusters;
}

void BM_FloorOnePassOverTheEvents(benchmark::State& state) {
  make_events();
  for (auto _ : state) {
    int64_t sum = 0;
    for (int32_t e = 1; e <= n_events; ++e) sum += event_cluster[e];
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_FloorOnePassOverTheEvents)->Unit(benchmark::kMillisecond);

// A pair window's check (two clusters).
void BM_PairWindowCheck(benchmark::State& state) {
  make_events();
  note_clusters_drawn(38, {17, 140}, {.templates = true, .samples = true, .masks = true});
  for (auto _ : state) benchmark::DoNotOptimize(drawn_clusters_unchanged(38));
}
BENCHMARK(BM_PairWindowCheck)->Unit(benchmark::kMillisecond);

// A cluster-waveform window's check (one cluster).
void BM_ClusterWindowCheck(benchmark::State& state) {
  make_events();
  note_clusters_drawn(34, {17}, {.templates = true, .samples = true, .masks = true});
  for (auto _ : state) benchmark::DoNotOptimize(drawn_clusters_unchanged(34));
}
BENCHMARK(BM_ClusterWindowCheck)->Unit(benchmark::kMillisecond);

// Every window that draws clusters open at once: the check after work
// lets the state go, which finds the windows to follow.
void BM_EveryWindowCheck(benchmark::State& state) {
  make_events();
  // Each as its drawing notes what it read.
  note_every_cluster_drawn(30, {.samples = true, .masks = true});
  note_every_cluster_drawn(46, {.channel_lists = true, .samples = true, .masks = true});
  note_every_cluster_drawn(52, {});
  for (int32_t unit : {34, 42, 45, 49, 50}) note_clusters_drawn(unit, {17}, principal_components_read);
  for (int32_t unit : {38, 47, 48, 51}) note_clusters_drawn(unit, {17, 140}, {.templates = true, .masks = true});
  for (auto _ : state) benchmark::DoNotOptimize(windows_whose_clusters_changed());
  for (int32_t unit : {30, 34, 38, 42, 45, 46, 47, 48, 49, 50, 51, 52}) forget_clusters_drawn(unit);
}
BENCHMARK(BM_EveryWindowCheck)->Unit(benchmark::kMillisecond);

}  // namespace
