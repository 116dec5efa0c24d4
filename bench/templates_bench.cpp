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

#include "clustered_recording.h"
#include "core/channel_neighbour_tables.h"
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
  for (auto _ : state) benchmark::DoNotOptimize(read_every_template_value_once());
  state.counters["clusters"] = n_clusters;
}

BENCHMARK(BM_MakeAllTemplates)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AlignAllTemplates)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_FindStaleTemplates)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TemplatesFollowAWindowMove)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindClustersWithStalePairs)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadEveryTemplateValueOnce)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
