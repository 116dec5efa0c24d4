// Cost of the windows' cluster check, made after work lets the sorting
// state go: whether the clusters each window drew still hold their events.
// One window's check, and the check of every window that draws clusters at
// once (the voltage record, the sorted waveforms and the confusion matrix
// drawing every cluster, the others one cluster or a pair), each read the
// event list once, so they are set beside the floor, one pass that only
// sums each event's cluster, on the same list: a million events in 200
// clusters (the order of the 64-channel 10-minute recording the other
// benchmarks use). With templates on every channel of that probe, the
// checks of the windows that draw templates read them too, set beside a
// second floor: one pass that sums every written template row.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <random>

#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "displays/drawn_clusters.h"

namespace {

constexpr int32_t kEvents = 1'000'000;
constexpr int32_t kClusters = 200;
constexpr int32_t kChannels = 64;
constexpr int32_t kListed = 12;  // channels in each cluster's list
// The confusion matrix of the units: their events with their offsets.
constexpr DrawnFrom acf_read{.event_offsets = true};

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

// Every window that draws clusters open at once, the sorted waveforms
// noted as `sorted` says: the check after work lets the state go, which
// finds the windows to follow.
void check_every_window(benchmark::State& state, DrawnFrom sorted) {
  // Each as its drawing notes what it read.
  note_every_cluster_drawn(30, {.samples = true, .masks = true});
  note_every_cluster_drawn(46, sorted);
  note_every_cluster_drawn(52, acf_read);
  for (int32_t unit : {34, 42, 45, 49, 50}) note_clusters_drawn(unit, {17}, principal_components_read);
  for (int32_t unit : {38, 47, 48, 51}) note_clusters_drawn(unit, {17, 140}, pair_principal_components_read);
  for (auto _ : state) benchmark::DoNotOptimize(windows_whose_clusters_changed());
  for (int32_t unit : {30, 34, 38, 42, 45, 46, 47, 48, 49, 50, 51, 52}) forget_clusters_drawn(unit);
}

// The sorted waveforms in their Events view.
void BM_EveryWindowCheck(benchmark::State& state) {
  make_events();
  check_every_window(state, {.channel_lists = true, .samples = true, .masks = true, .event_offsets = true});
}
BENCHMARK(BM_EveryWindowCheck)->Unit(benchmark::kMillisecond);

// Every cluster's template and spread written on every channel of the
// probe (61 points, 2 ms at 30 kHz), each cluster listing 12 channels.
void make_templates() {
  static bool made = false;
  if (made) return;
  made = true;
  make_events();
  n_template_points = 61;
  cluster_templates.reset(kChannels);
  template_sd.reset(kChannels);
  ensure_template_channels();
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> value(-50.0f, 50.0f);
  for (int32_t k = 1; k <= kClusters; ++k) {
    for (int32_t c = 1; c <= kChannels; ++c)
      for (TemplateArray* a : {&cluster_templates, &template_sd}) {
        float* row = a->row(k, c);
        for (int32_t p = 0; p < max_template_points; ++p) row[p] = p < n_template_points ? value(rng) : 0.0f;
      }
    n_template_channels[k] = kListed;
    for (int32_t j = 1; j <= kListed; ++j) template_channels(k, j) = 1 + (k + j * 5) % kChannels;
  }
}

void BM_FloorOnePassOverTheTemplates(benchmark::State& state) {
  make_templates();
  for (auto _ : state) {
    uint32_t sum = 0;  // of the values' bits: a pass that only reads them
    for (int32_t k = 1; k <= kClusters; ++k)
      for (int32_t c = 1; c <= kChannels; ++c)
        for (const TemplateArray* a : {&cluster_templates, &template_sd})
          if (const float* row = a->row_if_present(k, c))
            for (int32_t p = 0; p < max_template_points; ++p) sum += std::bit_cast<uint32_t>(row[p]);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_FloorOnePassOverTheTemplates)->Unit(benchmark::kMillisecond);

// The sorted waveforms' Templates view: every cluster's template.
void BM_TemplatesViewCheck(benchmark::State& state) {
  make_templates();
  note_every_cluster_drawn(46, {.templates = true});
  for (auto _ : state) benchmark::DoNotOptimize(drawn_clusters_unchanged(46));
  forget_clusters_drawn(46);
}
BENCHMARK(BM_TemplatesViewCheck)->Unit(benchmark::kMillisecond);

// Every window open at once over those templates, the sorted waveforms in
// their Templates view.
void BM_EveryWindowCheckWithTemplates(benchmark::State& state) {
  make_templates();
  check_every_window(state, {.templates = true});
}
BENCHMARK(BM_EveryWindowCheckWithTemplates)->Unit(benchmark::kMillisecond);

}  // namespace
