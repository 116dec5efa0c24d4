// Benchmarks of event detection on a synthetic 64-channel, 30 kHz,
// 10-minute recording with realistic spike rates: spatio-temporal lockout
// and proto-event clustering, serial and on all cores, beside one plain
// pass that reads every sample (the memory-bandwidth floor). Counters give
// channel-samples per second and the multiple of real time.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "detection/kernel_lookup.h"
#include "detection/channel_noise.h"
#include "detection/detection_run.h"
#include "detection/detection_settings.h"
#include "core/event_list.h"
#include "detection/lockout_detection.h"
#include "detection/proto_event_detection.h"
#include "core/proto_event_state.h"
#include "core/channel_neighbour_tables.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "synthetic_recording.h"

namespace {

// Builds the recording once.
void build_recording() {
  static bool built = false;
  if (built) return;
  built = true;
  build_synthetic_recording();
  set_bench_detection_settings();
}

void set_threads(benchmark::State& state) {
  multi_threaded = state.range(0) != 1;
  omp_set_num_threads(state.range(0) == 0 ? omp_get_num_procs() : int(state.range(0)));
}

void report(benchmark::State& state) {
  double per_run = double(bench_channels) * double(int64_t(bench_fs) * bench_seconds);
  state.counters["chan_samples_per_s"] =
      benchmark::Counter(per_run * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["x_real_time"] =
      benchmark::Counter(double(bench_seconds) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["events"] = double(n_events);
}

// One pass that reads every sample of every channel.
void BM_PlainPass(benchmark::State& state) {
  build_recording();
  set_threads(state);
  const int64_t n = n_samples;
  for (auto _ : state) {
    int64_t total = 0;
#pragma omp parallel for schedule(static) reduction(+ : total) if (multi_threaded)
    for (int32_t c = 1; c <= bench_channels; ++c) {
      const int16_t* v = voltage_data.ptr(0, c);
      int32_t acc = 0;
      for (int64_t i = 1; i <= n; ++i) acc += (v[i] > 150) | (v[i] < -150);
      total += acc;
    }
    benchmark::DoNotOptimize(total);
  }
  report(state);
}

void BM_LockoutDetection(benchmark::State& state) {
  build_recording();
  set_threads(state);
  use_spatiotemporal_lockout = true;
  for (auto _ : state) {
    clear_event_list();
    detect_events_lockout({});
  }
  report(state);
}

void BM_ProtoEventDetection(benchmark::State& state) {
  build_recording();
  set_threads(state);
  use_spatiotemporal_lockout = false;
  for (auto _ : state) {
    clear_event_list();
    bool failed = false;
    detect_events_proto_clustering({}, failed);
    if (failed) state.SkipWithError("proto-event arrays not allocated");
  }
  report(state);
  free_proto_events();
}

// Argument: threads (1 = serial, 0 = all cores).
BENCHMARK(BM_PlainPass)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LockoutDetection)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ProtoEventDetection)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
