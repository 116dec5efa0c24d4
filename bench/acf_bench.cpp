// Benchmarks of the autocorrelation tool on a synthetic sorted recording of
// 10,000,000 events over 10,000 s at 20 kHz in 50 units, one of which
// holds 200,000 spikes: the unit histogram of that unit over the whole
// recording (with the unit's list cached, and with the list built afresh
// from the event list), and its 1000-window image, on 1 thread and on 8.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdint>
#include <random>

#include "acf/acf_settings.h"
#include "acf/acf_time_image.h"
#include "acf/acf_unit_events.h"
#include "acf/unit_acf.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "random_spike_trains.h"

namespace {

constexpr int32_t bench_fs = 20000;
constexpr int32_t bench_seconds = 10000;
constexpr int32_t bench_events = 10000000;
constexpr int32_t bench_units = 50;

void build_recording() {
  static bool built = false;
  if (built) return;
  built = true;
  // Every 50th event belongs to unit 1 (200,000 spikes, about 20 Hz), the
  // others to units 2..50 at random.
  std::uniform_int_distribution<int32_t> other(2, bench_units);
  fill_random_spike_trains(bench_fs, bench_seconds, bench_events, bench_units, 11,
                           [&](int32_t i, std::mt19937_64& gen) { return i % 50 == 0 ? 1 : other(gen); });
  acf_time_window = 10.0f;  // 1000 windows
}

void set_threads(benchmark::State& state) {
  multi_threaded = state.range(0) > 1;
  omp_set_num_threads(int(state.range(0)));
}

void BM_UnitAcfCached(benchmark::State& state) {
  build_recording();
  set_threads(state);
  AcfHistogram h;
  AcfIntHistogram ih;
  int32_t n = 0;
  for (auto _ : state) n = get_unit_acf(1, h, ih, 1, n_samples, acf_all_spikes).n_spikes;
  state.counters["spikes"] = n;
}

void BM_UnitAcfFreshList(benchmark::State& state) {
  build_recording();
  set_threads(state);
  AcfHistogram h;
  AcfIntHistogram ih;
  for (auto _ : state) {
    acf_forget_unit_events();
    get_unit_acf(1, h, ih, 1, n_samples, acf_all_spikes);
  }
}

void BM_ImageRows1000(benchmark::State& state) {
  build_recording();
  set_threads(state);
  int32_t n_w = 0;
  for (auto _ : state) {
    acf_forget_unit_events();
    n_w = fill_acf_image_rows(1);
  }
  state.counters["windows"] = n_w;
}

}  // namespace

BENCHMARK(BM_UnitAcfCached)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnitAcfFreshList)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImageRows1000)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
