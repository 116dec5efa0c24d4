// Benchmark of the autocorrelation tool's all-units block-pair comparison
// (the worker's four loops) on a synthetic sorted recording of 5,000,000
// events in 200 units over 20 minutes at 20 kHz, block over the second
// half: on 1 thread and on 8. "cpu_s" is the process CPU time per run
// (all threads), which shows the work done when the machine is shared.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdint>
#include <ctime>
#include <random>

#include "acf/acf_settings.h"
#include "acf/acf_unit_events.h"
#include "acf/pair_workers.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/recording_model.h"
#include "random_spike_trains.h"
#include "platform/run_log.h"

namespace {

constexpr int32_t bench_fs = 20000;
constexpr int32_t bench_seconds = 1200;
constexpr int32_t bench_events = 5000000;
constexpr int32_t bench_units = 200;

void build_recording() {
  static bool built = false;
  if (built) return;
  built = true;
  std::uniform_int_distribution<int32_t> unit(1, bench_units);
  fill_random_spike_trains(bench_fs, bench_seconds, bench_events, bench_units, 23,
                           [&](int32_t, std::mt19937_64& gen) { return unit(gen); });
  fill_acf_unit_spike_counts();
  acf_limit_snr = false;
  acf_limit_min_spikes = true;
  acf_min_spikes = 1000;
  acf_block_begin = 10.0f;
  acf_block_end = 20.0f;
}

void BM_BlockPairWorker(benchmark::State& state) {
  build_recording();
  omp_set_num_threads(int(state.range(0)));
  AcfPairRun run = acf_pair_run_now();  // lists built once, as the dialog has them
  run.threaded = state.range(0) > 1;
  std::size_t pairs = 0;
  double cpu = 0.0;
  for (auto _ : state) {
    const std::clock_t c0 = std::clock();
    const AcfPointSets s = acf_block_pair_points(run);
    cpu += double(std::clock() - c0) / CLOCKS_PER_SEC;
    pairs = s[1].size();
    platform::run_log_clear();
  }
  state.counters["cross_pairs"] = double(pairs);
  state.counters["cpu_s"] = cpu / double(state.iterations());
}

}  // namespace

BENCHMARK(BM_BlockPairWorker)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
