// Benchmarks of the template builds and the realignment of every cluster on
// a synthetic 64-channel, 30 kHz, 10-minute recording with 300,000 events
// in 200 clusters and 49-point templates: make_all_templates and
// align_all_templates on 1 thread and on 8; the check for templates that no
// longer describe their events or window (made at every way out of
// Autosort and after each move of its template window), and the templates
// made again after a move of the window by one sample; the check for
// clusters whose pair status-list entries were computed from other
// templates than they hold (made as every change of the sorting state is
// let go), beside its floor: one read of every template value and of every
// event's cluster.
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
#include "core/pair_lists.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "detection/detection_settings.h"
#include "templates/cluster_refresh.h"
#include "templates/pair_list_sources.h"
#include "templates/template_alignment.h"
#include "templates/template_sources.h"

namespace {

constexpr int32_t bench_clusters = 200;
constexpr int32_t bench_events = 300000;

std::vector<int32_t> start_time;
std::vector<float> start_offset;

void build_recording() {
  static bool built = false;
  if (built) return;
  built = true;
  std::mt19937 gen(2024);
  build_noise_recording(gen);
  const int64_t n = int64_t(bench_fs) * bench_seconds;
  // 200 units, 1500 spikes each, events a few samples off their troughs.
  allocate_template_arrays();
  ensure_template_channels();
  ensure_event_capacity(bench_events);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  std::uniform_int_distribution<int> jitter(-3, 3);
  const int32_t per_unit = bench_events / bench_clusters;
  n_events = 0;
  std::vector<std::pair<int32_t, int32_t>> spikes;  // time, unit
  for (int32_t u = 1; u <= bench_clusters; ++u) {
    double y = 12.5 + 31 * 25.0 * u01(gen), x = 25.0 * u01(gen), amp = 400.0 + 600.0 * u01(gen);
    int32_t nearest = 1;
    for (int32_t c = 2; c <= bench_channels; ++c)
      if (std::hypot(channel_xy[c].x - x, channel_xy[c].y - y) <
          std::hypot(channel_xy[nearest].x - x, channel_xy[nearest].y - y))
        nearest = c;
    for (int32_t s = 0; s < per_unit; ++s) {
      int32_t t = int32_t(100 + (double(n) - 200) * u01(gen));
      for (int32_t c = 1; c <= bench_channels; ++c) {
        double d = std::hypot(channel_xy[c].x - x, channel_xy[c].y - y);
        double a = amp * std::exp(-d / 40.0);
        if (a < 20.0) continue;
        for (int j = -10; j <= 40; ++j) {
          double ms = j / 30.0;
          double w = -std::exp(-0.5 * (ms / 0.12) * (ms / 0.12)) + 0.3 * std::exp(-0.5 * ((ms - 0.45) / 0.25) * ((ms - 0.45) / 0.25));
          int16_t& v = voltage_data(t + j, c);
          v = int16_t(std::clamp(double(v) + a * w, -32768.0, 32767.0));
        }
      }
      ++n_events;
      event_time[n_events] = t + jitter(gen);
      event_time_offset[n_events] = 0.0f;
      event_channel[n_events] = nearest;
      event_cluster[n_events] = u;
      initial_event_time[n_events] = event_time[n_events];
    }
  }
  n_clusters = bench_clusters;
  template_window_start_ms = -0.8f;
  template_window_end_ms = 0.8f;
  set_template_length();
  realign_method = 9;
  start_time.assign(event_time.data(), event_time.data() + n_events + 1);
  start_offset.assign(event_time_offset.data(), event_time_offset.data() + n_events + 1);
}

void set_threads(benchmark::State& state) {
  multi_threaded = state.range(0) > 1;
  inner_threads_allowed = multi_threaded;
  omp_set_num_threads(int(state.range(0)));
}

void BM_MakeAllTemplates(benchmark::State& state) {
  build_recording();
  set_threads(state);
  for (auto _ : state) make_all_templates();
  state.counters["clusters"] = n_clusters;
  state.counters["points"] = n_template_points;
}

void BM_AlignAllTemplates(benchmark::State& state) {
  build_recording();
  set_threads(state);
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(start_time.begin(), start_time.end(), event_time.data());
    std::copy(start_offset.begin(), start_offset.end(), event_time_offset.data());
    state.ResumeTiming();
    align_all_templates();
  }
  state.counters["events"] = n_events;
}

void BM_FindStaleTemplates(benchmark::State& state) {
  build_recording();
  set_threads(state);
  make_all_templates();
  for (auto _ : state) benchmark::DoNotOptimize(find_stale_templates(true).empty());
  state.counters["events"] = n_events;
}

void BM_TemplatesFollowAWindowMove(benchmark::State& state) {
  build_recording();
  set_threads(state);
  make_all_templates();
  const float start = template_window_start_ms, step = 1000.0f / float(sampling_frequency);
  int moves = 0;
  for (auto _ : state) {
    template_window_start_ms = start - step * float(++moves % 2);
    set_template_length();
    benchmark::DoNotOptimize(make_stale_templates_again().templates.size());
  }
  template_window_start_ms = start;
  set_template_length();
  state.counters["clusters"] = n_clusters;
}

void BM_FindClustersWithStalePairs(benchmark::State& state) {
  build_recording();
  set_threads(state);
  make_all_templates();
  // Lists exist (their entries are not read by the check), computed from
  // the templates as they are: nothing is found.
  const int32_t pairs_before = n_bw_pairs;
  n_bw_pairs = n_clusters * (n_clusters - 1) / 2;
  note_all_pairs_computed();
  for (auto _ : state) benchmark::DoNotOptimize(find_clusters_with_stale_pairs().size());
  n_bw_pairs = pairs_before;
  state.counters["clusters"] = n_clusters;
  state.counters["events"] = n_events;
}

// The floor of that check: every template and spread value written, and
// every event's cluster, read once.
void BM_ReadEveryTemplateValueOnce(benchmark::State& state) {
  build_recording();
  set_threads(state);
  make_all_templates();
  for (auto _ : state) {
    float sum = 0.0f;
    int64_t clustered = 0;
    for (int32_t e = 1; e <= n_events; ++e) clustered += event_cluster[e] > 0 ? 1 : 0;
    for (int32_t k = 1; k <= n_clusters; ++k)
      for (int32_t c = 1; c <= cluster_templates.channels(); ++c) {
        if (!cluster_templates.row_written(k, c)) continue;
        const float* m = cluster_templates.row_if_present(k, c);
        const float* d = template_sd.row_if_present(k, c);
        for (int32_t p = 0; p < max_template_points; ++p) sum += m[p] + (d != nullptr ? d[p] : 0.0f);
      }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(clustered);
  }
  state.counters["clusters"] = n_clusters;
}

BENCHMARK(BM_MakeAllTemplates)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AlignAllTemplates)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_FindStaleTemplates)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TemplatesFollowAWindowMove)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindClustersWithStalePairs)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadEveryTemplateValueOnce)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
