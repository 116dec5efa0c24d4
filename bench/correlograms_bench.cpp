// Benchmarks of the correlogram engine on a synthetic sorted recording:
// 1,000,000 spikes in 200 units over 10 minutes at 30 kHz (64 channels):
// the search limits and all 200 autocorrelograms at each preset bin width,
// on 1 thread and on all processors (the counts must not differ), and one
// 3 x 3 grid of pair correlograms.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "analyses/correlogram_engine.h"
#include "analyses/correlogram_settings.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/preferences.h"
#include "core/recording_model.h"

namespace {

constexpr int32_t bench_units = 200;
constexpr int32_t bench_spikes = 1000000;
constexpr int32_t bench_fs = 30000;
constexpr int64_t bench_samples = int64_t(bench_fs) * 600;

// Each unit fires as a Poisson train with a 2 ms dead time, rates spread
// so that some units are ten times busier than others.
void build_events() {
  static bool built = false;
  if (built) return;
  built = true;
  sampling_frequency = bench_fs;
  n_samples = int32_t(bench_samples);
  n_channels = 64;
  continuous_recording = true;
  treat_event_based_as_continuous = false;
  std::mt19937 gen(42);
  struct Spike {
    int32_t t, k;
  };
  std::vector<Spike> spikes;
  spikes.reserve(bench_spikes + 10000);
  double weight_sum = 0;
  std::vector<double> weight(bench_units + 1);
  for (int32_t k = 1; k <= bench_units; ++k) weight_sum += (weight[size_t(k)] = 1.0 + 9.0 * (k % 10) / 9.0);
  for (int32_t k = 1; k <= bench_units; ++k) {
    const double rate = bench_spikes * weight[size_t(k)] / weight_sum / 600.0;  // per second
    std::exponential_distribution<double> gap(rate / bench_fs);
    double t = 60 + gap(gen);
    while (t < double(bench_samples - 60)) {
      spikes.push_back({int32_t(t), k});
      t += 60 + gap(gen);
    }
  }
  std::sort(spikes.begin(), spikes.end(), [](const Spike& a, const Spike& b) { return a.t < b.t; });
  clear_event_list();
  ensure_event_capacity(int64_t(spikes.size()) + 1);
  n_events = int32_t(spikes.size());
  for (int32_t i = 1; i <= n_events; ++i) {
    event_time[i] = spikes[size_t(i - 1)].t;
    event_cluster[i] = spikes[size_t(i - 1)].k;
    event_channel[i] = 1 + spikes[size_t(i - 1)].k % 64;
  }
  n_clusters = bench_units;
  correlogram_binwidths = {0.0f, 0.5f, 2.0f, 25.0f};
}

std::vector<int64_t> all_autocorrelograms() {
  std::vector<int64_t> sums;
  CorrelogramCounts counts;
  get_search_limits_for_cc();
  for (int32_t preset = 1; preset <= 3; ++preset) {
    correlogram_binwidth = correlogram_binwidths[size_t(preset)];
    for (int32_t k = 1; k <= bench_units; ++k) {
      cross_correlate(k, k, counts);
      int64_t s = 0;
      for (int32_t j = -50; j <= 50; ++j) s = s * 31 + counts[j];
      sums.push_back(s);
    }
  }
  return sums;
}

void BM_SearchLimitsAndAllAutocorrelograms(benchmark::State& state) {
  build_events();
  const int threads = int(state.range(0));
  multi_threaded = threads > 1;
  omp_set_num_threads(threads);
  static std::vector<int64_t> serial;
  if (serial.empty()) {
    multi_threaded = false;
    serial = all_autocorrelograms();
    multi_threaded = threads > 1;
  }
  std::vector<int64_t> got;
  for (auto _ : state) {
    got = all_autocorrelograms();
    benchmark::DoNotOptimize(got.data());
  }
  if (got != serial) state.SkipWithError("counts differ from the serial ones");
  state.counters["events"] = double(n_events);
  state.counters["limits"] = double(cc_search_limits[3]);
}
BENCHMARK(BM_SearchLimitsAndAllAutocorrelograms)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The nine correlograms of three busy units at the first preset width.
void BM_PairGrid3x3(benchmark::State& state) {
  build_events();
  const int threads = int(state.range(0));
  multi_threaded = threads > 1;
  omp_set_num_threads(threads);
  get_search_limits_for_cc();
  correlogram_binwidth = correlogram_binwidths[1];
  CorrelogramCounts counts;
  for (auto _ : state)
    for (int32_t a : {10, 20, 30})
      for (int32_t b : {10, 20, 30}) {
        cross_correlate(a, b, counts);
        benchmark::DoNotOptimize(counts[0]);
      }
}
BENCHMARK(BM_PairGrid3x3)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
