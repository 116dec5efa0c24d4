// Benchmarks of the test-waveform generator: Make of 2 minutes of noise on
// 64 channels at 30 kHz; the noise autocorrelation of 32 channels × 2
// minutes at 25 kHz; and the scoring of 100,000 test spikes against
// 10,000,000 events (time-ordered, as detection leaves them). Each on one
// thread and on all processors.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>

#include "core/event_list.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "persistence/test_data_state.h"
#include "persistence/test_injection.h"
#include "persistence/test_noise.h"
#include "persistence/test_spike_list.h"

namespace {

// Times three steps of the test-waveform code, each on state it builds in the program's global
// recording and event variables. Each benchmark first lays out its channels here, then runs the
// timed loop, and releases the record or lists it filled so that they don't stay in memory for the
// next one.
void layout(int32_t channels, int32_t fs) {
  n_channels = channels;
  sampling_frequency = fs;
  uv_per_bit = 0.25f;
  site_spacing = 50;
  // Channels count from 1 and fill two columns 50 apart, row by row: channel 1 at (0, 0), 2 at
  // (50, 0), 3 at (0, 50), 64 at (50, 1550).
  for (int32_t c = 1; c <= channels; ++c) channel_xy[c] = {int16_t((c - 1) % 2 * 50), int16_t((c - 1) / 2 * 50)};
}

void BM_Make(benchmark::State& state) {
  multi_threaded = state.range(0) != 0;
  layout(64, 30000);
  for (auto _ : state) {
    if (make_noise_record(2, 10.0f) != MakeNoiseStatus::made) state.SkipWithError("Make failed");
  }
  voltage_data.free();
}
// Wall time is reported, since the main thread's CPU time would leave out work done on other
// threads.
BENCHMARK(BM_Make)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_GetAc(benchmark::State& state) {
  multi_threaded = state.range(0) != 0;
  layout(32, 25000);
  // Made once before the loop, so the time covers the autocorrelation alone.
  if (make_noise_record(2, 10.0f) != MakeNoiseStatus::made) state.SkipWithError("Make failed");
  std::array<double, noise_ac_lags> ac{};
  std::string why;
  for (auto _ : state) benchmark::DoNotOptimize(noise_autocorrelation_values(ac, why));
  voltage_data.free();
}
BENCHMARK(BM_GetAc)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Test(benchmark::State& state) {
  layout(64, 30000);
  n_samples = 30000 * 600;
  // The fixed seed gives the same channels and spike times on every run.
  std::mt19937 gen(5);
  constexpr int32_t events = 10000000, spikes = 100000;
  ensure_event_capacity(events);
  std::uniform_int_distribution<int32_t> ch(1, 64);
  for (int32_t j = 1; j <= events; ++j) {
    // Spreads the events evenly in rising order, 1 or 2 samples apart, the last at 17,999,900. The
    // product reaches about 1.8e14, hence the 64-bit step.
    event_time[j] = int32_t(int64_t(j) * (n_samples - 100) / events);
    event_channel[j] = ch(gen);
  }
  n_events = events;
  set_test_spike_count(spikes);
  std::uniform_int_distribution<int32_t> t(100, n_samples - 100);
  for (int32_t i = 1; i <= spikes; ++i) {
    // Spike times are drawn at random, so unlike the events they are not in time order.
    fake_spike_time[size_t(i)] = t(gen);
    fake_spike_channel[size_t(i)] = ch(gen);
  }
  DetectionScore score;
  std::string why;
  for (auto _ : state) benchmark::DoNotOptimize(score_event_detection(score, why));
  clear_event_list();
  clear_test_spike_list();
}
BENCHMARK(BM_Test)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
