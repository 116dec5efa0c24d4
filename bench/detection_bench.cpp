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

namespace {

constexpr int32_t bench_channels = 64;
constexpr int32_t bench_fs = 30000;
constexpr int32_t bench_seconds = 600;

// Builds the recording once: two columns 25 µm apart with a 25 µm pitch,
// Gaussian noise of 10 µV (0.25 µV per bit), and 32 units firing at 3 to
// 12 Hz whose biphasic spikes spread over the nearby sites.
void build_recording() {
  static bool built = false;
  if (built) return;
  built = true;
  const int64_t n = int64_t(bench_fs) * bench_seconds;
  n_channels = bench_channels;
  n_samples = int32_t(n);
  max_vd_samples = n_samples + 1000;
  sampling_frequency = bench_fs;
  uv_per_bit = 0.25f;
  continuous_recording = true;
  electrode_type = 10;
  recording_duration = float(bench_seconds) / 60.0f;
  voltage_data.allocate({-250, 1}, {int64_t(max_vd_samples), int64_t(bench_channels) + 1});
  for (int32_t c = 1; c <= bench_channels; ++c) {
    channel_xy[c].x = int16_t(((c - 1) % 2) * 25);
    channel_xy[c].y = int16_t(((c - 1) / 2) * 25);
  }
  ensure_channel_distance_matrix();
  for (int32_t a = 1; a <= bench_channels; ++a)
    for (int32_t b = 1; b <= bench_channels; ++b)
      channel_distance_matrix(a, b) = std::hypot(float(channel_xy[a].x - channel_xy[b].x),
                                                 float(channel_xy[a].y - channel_xy[b].y));
  // Noise: a table of Gaussian values copied from random offsets.
  std::mt19937 gen(12345);
  std::normal_distribution<float> nd(0.0f, 40.0f);  // 10 µV in A/D units
  const int64_t table_len = 1 << 22;
  std::vector<int16_t> table(size_t(table_len + 65536));
  for (auto& x : table) x = int16_t(std::lround(nd(gen)));
#pragma omp parallel for schedule(static)
  for (int32_t c = 1; c <= bench_channels; ++c) {
    std::mt19937 g(uint32_t(c) * 7919u);
    int16_t* v = voltage_data.ptr(0, c);
    for (int64_t i = 1; i <= n; i += 65536) {
      int64_t len = std::min<int64_t>(65536, n - i + 1);
      int64_t off = int64_t(g() % uint32_t(table_len));
      std::memcpy(v + i, table.data() + off, size_t(len) * sizeof(int16_t));
    }
  }
  // Spikes.
  const int units = 32;
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  for (int u = 0; u < units; ++u) {
    double y = 12.5 + (bench_channels / 2 - 1) * 25.0 * u01(gen);
    double x = 25.0 * u01(gen);
    double rate = 3.0 + 9.0 * u01(gen);
    double amp = 400.0 + 600.0 * u01(gen);  // 100 to 250 µV
    double t = 100;
    for (;;) {
      t += bench_fs * (0.002 - std::log(1.0 - u01(gen)) / rate);
      if (t >= double(n) - 100) break;
      int64_t t0 = int64_t(t);
      for (int32_t c = 1; c <= bench_channels; ++c) {
        double d = std::hypot(channel_xy[c].x - x, channel_xy[c].y - y);
        double a = amp / (1.0 + (d / 40.0) * (d / 40.0));
        if (a < 20.0) continue;
        for (int j = -10; j <= 30; ++j) {
          double ms = j / 30.0;
          double w = -std::exp(-0.5 * (ms / 0.2) * (ms / 0.2)) + 0.35 * std::exp(-0.5 * ((ms - 0.6) / 0.4) * ((ms - 0.6) / 0.4));
          int16_t& s = voltage_data(t0 + j, c);
          s = int16_t(std::clamp(double(s) + a * w, -32768.0, 32767.0));
        }
      }
    }
  }
  noise_measure = 2;
  static_noise = true;
  threshold_mode = 0;
  threshold_noise_multiple = 5.0f;
  detection_method = 4;
  alignment_method = 2;
  detection_window_width = 6;
  lockout_distance_um = 150;
  lockout_time_ms = 0.5f;
  proto_event_sigma_um = 80.0f;
  proto_event_sigma_ms = 0.25f;
  scout_point_gain = 1.0f;
  channel_registration_cog = true;
  make_near_channels();
  init_kernel_table();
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
