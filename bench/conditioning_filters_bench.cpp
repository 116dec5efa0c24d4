// Speed of the Transform/filter steps on a 64-channel, 30 kHz, 10-minute
// recording (18,000,000 samples per channel), on one thread and on all
// processors. The counter x_real_time is the recording's duration divided
// by the time a step takes. The frequency-domain steps run with the plans
// the program uses (measured once per computer, the timings kept in the
// temporary folder as the program keeps them beside its settings) and with
// the estimated plans of the tests.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include <filesystem>

#include "conditioning/filter_plans.h"
#include "conditioning/frequency_filters.h"
#include "conditioning/sample_transforms.h"

namespace {

constexpr int n_ch = 64;
constexpr int64_t n = 18000000;  // 10 minutes at 30 kHz
constexpr int32_t fs = 30000;
constexpr double duration_s = double(n) / fs;

struct Recording {
  std::vector<std::vector<int16_t>> data;  // each with one spare sample before and 1001 after
  std::vector<int16_t*> channels;
  Recording() {
    data.assign(n_ch, std::vector<int16_t>(size_t(n + 1002)));
    uint32_t r = 1;
    for (int c = 0; c < n_ch; ++c) {
      auto& d = data[size_t(c)];
      for (int64_t t = 0; t < n + 1002; ++t) {
        r = r * 1664525u + 1013904223u;
        d[size_t(t)] = int16_t(300 * std::sin(double(t) * 0.002) + int32_t(r >> 24) - 128);
      }
      channels.push_back(d.data() + 1);
    }
  }
};

Recording& recording() {
  static Recording rec;
  return rec;
}

enum Step { high_pass, low_pass, notch, phase, one_over_f, spatial, common_mean, smooth121, compress, means };
const char* const step_names[] = {"high_pass", "low_pass", "notch", "phase_correction", "one_over_f",
                                  "spatial_smooth", "common_mean", "smooth_121", "compress", "channel_means"};

void run_step(Step s, bool parallel) {
  Recording& rec = recording();
  int64_t clipped = 0;
  const std::vector<bool> no_masks(n_ch, false);
  switch (s) {
    case high_pass:
      butterworth_filter_channels(rec.channels, n, fs, 0.5f, 4, false, parallel, {}, clipped);
      break;
    case low_pass:
      butterworth_filter_channels(rec.channels, n, fs, 5.0f, 4, true, parallel, {}, clipped);
      break;
    case notch:
      notch_filter_channels(rec.channels, n, fs, parallel, {}, clipped);
      break;
    case phase:
      phase_correct_channels(rec.channels, n, fs, 2.0f, 200.0f, parallel, {}, clipped);
      break;
    case one_over_f:
      one_over_f_filter_channels(rec.channels, n, 0.195f, std::vector<float>(n_ch, 30.0f), parallel, {},
                                 clipped, nullptr);
      break;
    case spatial: {
      // Two columns 25 µm apart, 50 µm pitch: about 10 channels within 3 sigma.
      auto dist = [](int32_t a, int32_t b) {
        const float dx = 25.0f * float((a - 1) % 2 - (b - 1) % 2), dy = 50.0f * float((a - 1) / 2 - (b - 1) / 2);
        return std::sqrt(dx * dx + dy * dy);
      };
      spatial_smooth_channels(rec.channels, no_masks, n, make_smoothing_weights(n_ch, no_masks, dist, 50.0f),
                              parallel, {});
      break;
    }
    case common_mean:
      remove_common_mean(rec.channels, no_masks, n, parallel, {});
      break;
    case smooth121:
      smooth_121(rec.channels, no_masks, n, parallel, {});
      break;
    case compress:
      compress_channels(rec.channels, n, 150.0f, 0.195f, parallel, {});
      break;
    case means:
      subtract_channel_means(rec.channels, n, std::vector<float>(n_ch, 1.0f), parallel, {});
      break;
  }
}

// Estimated or measured plans, made before the timing starts.
void choose_plans(bool measured) {
  forget_filter_plans();
  if (measured)
    use_filter_plan_file((std::filesystem::temp_directory_path() / "bw_bench_fftw_wisdom.txt").string());
  fftwf_plan f, i;
  get_filter_plans(f, i);
}

void BM_filter(benchmark::State& state) {
  const Step s = Step(state.range(0));
  const bool parallel = state.range(1) != 0;
  const bool measured = state.range(2) != 0;
  recording();
  choose_plans(measured);
  state.SetLabel(std::string(step_names[s]) + (parallel ? " all cores" : " 1 thread") +
                 (s <= one_over_f ? (measured ? ", measured plans" : ", estimated plans") : ""));
  for (auto _ : state) run_step(s, parallel);
  state.counters["x_real_time"] =
      benchmark::Counter(duration_s * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["threads"] = parallel ? omp_get_max_threads() : 1;
}

}  // namespace

BENCHMARK(BM_filter)
    ->ArgsProduct({{high_pass, low_pass, notch, phase, one_over_f}, {0, 1}, {1, 0}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_filter)
    ->ArgsProduct({{spatial, common_mean, smooth121, compress, means}, {0, 1}, {0}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
