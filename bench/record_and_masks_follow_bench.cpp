// What following the voltage record and the channel masks costs, on the
// synthetic 64-channel, 30 kHz, 10-minute recording with 300,000 events in
// 200 clusters (bench/clustered_recording.h), the sorting state's follow
// installed as the program installs it:
// - the high-pass run: Transform/filter's Butterworth step (and the noise
//   measured again) with the state held, then the templates made again as
//   it lets the state go, beside Review > Recalculate templates' own build
//   of every template in the same iteration, right after a run of its own
//   (seconds of each, and the follow over the recalculation);
// - Mask all and Unmask all over the sort: each change let go makes every
//   channel list, centre and position again and builds no template (the
//   counters say how many templates were stale and how many lists were
//   chosen again), beside the floor of a pass over the templates (every
//   template value and every event's cluster read once) and a build of
//   every template.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <chrono>
#include <cstdint>

#include "autosort/template_follow.h"
#include "clustered_recording.h"
#include "conditioning/block_filter.h"
#include "conditioning/recording_filters.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "core/stage_hooks.h"
#include "core/state_lock.h"
#include "detection/channel_noise.h"
#include "templates/cluster_refresh.h"
#include "templates/template_sources.h"

namespace {

using bench_clock = std::chrono::steady_clock;

double seconds_since(bench_clock::time_point t0) {
  return std::chrono::duration<double>(bench_clock::now() - t0).count();
}

void set_up(benchmark::State& state) {
  build_recording();
  multi_threaded = state.range(0) > 1;
  inner_threads_allowed = multi_threaded;
  omp_set_num_threads(int(state.range(0)));
  cluster_stage_hooks.follow_stale_templates_at_release = follow_stale_templates_at_release;
  for (int32_t c = 1; c <= n_channels; ++c) channel_masked[c] = false;
  SortingStateLock hold;
  make_all_templates();
}

// A high-pass run (the caller holds the state); its seconds.
double high_pass_run() {
  const auto t0 = bench_clock::now();
  butterworth_step(ProgressBar{}, 0.5f, 4, false);
  get_channel_noise();
  return seconds_since(t0);
}

void BM_HighPassRunWithTheFollow(benchmark::State& state) {
  set_up(state);
  double filter = 0.0, follow = 0.0, recalculate = 0.0;
  int64_t made = 0;
  for (auto _ : state) {
    {
      SortingStateLock hold;
      filter += high_pass_run();
      made += int64_t(find_stale_templates(false).record.size());
      const auto t1 = bench_clock::now();
      hold.unlock();
      follow += seconds_since(t1);
    }
    // Recalculate templates right after a run of its own (without the
    // follow), so that both builds find the record just filtered.
    const auto hook = cluster_stage_hooks.follow_stale_templates_at_release;
    cluster_stage_hooks.follow_stale_templates_at_release = nullptr;
    SortingStateLock hold;
    high_pass_run();
    const auto t2 = bench_clock::now();
    make_all_templates();
    recalculate += seconds_since(t2);
    hold.unlock();
    cluster_stage_hooks.follow_stale_templates_at_release = hook;
  }
  const double n = double(state.iterations());
  state.counters["filter_s"] = filter / n;
  state.counters["follow_s"] = follow / n;
  state.counters["recalculate_s"] = recalculate / n;
  state.counters["follow_over_recalculate"] = recalculate > 0.0 ? follow / recalculate : 0.0;
  state.counters["templates_made_again"] = double(made) / n;
}

// Every channel masked, let go, every channel unmasked, let go: seconds of
// each follow, the templates stale and the lists chosen again.
void BM_MaskAllUnmaskAll(benchmark::State& state) {
  set_up(state);
  double mask_all = 0.0, unmask_all = 0.0;
  int64_t stale = 0, chosen = 0;
  for (auto _ : state) {
    for (const bool masked : {true, false}) {
      SortingStateLock hold;
      for (int32_t c = 1; c <= max_channels; ++c) channel_masked[c] = masked;
      const StaleTemplates found = find_stale_templates(false);
      stale += int64_t(found.templates.size() + found.record.size());
      chosen += int64_t(found.channel_lists.size());
      const auto t0 = bench_clock::now();
      hold.unlock();
      (masked ? mask_all : unmask_all) += seconds_since(t0);
    }
  }
  const double n = double(state.iterations());
  state.counters["mask_all_s"] = mask_all / n;
  state.counters["unmask_all_s"] = unmask_all / n;
  state.counters["templates_stale"] = double(stale) / n;
  state.counters["lists_chosen_again"] = double(chosen) / n;
}

// The floor of a choice of every channel list: every template value read once.
void BM_FloorReadEveryTemplateValue(benchmark::State& state) {
  set_up(state);
  for (auto _ : state) benchmark::DoNotOptimize(read_every_template_value_once());
  state.counters["clusters"] = n_clusters;
}

// Recalculate templates' build of every template, for the same comparison.
void BM_RecalculateTemplates(benchmark::State& state) {
  set_up(state);
  for (auto _ : state) make_all_templates();
  state.counters["clusters"] = n_clusters;
}

BENCHMARK(BM_HighPassRunWithTheFollow)->Arg(8)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(4);
BENCHMARK(BM_MaskAllUnmaskAll)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_FloorReadEveryTemplateValue)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecalculateTemplates)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
