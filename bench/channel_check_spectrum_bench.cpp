// Speed of the channel integrity check on a 384-channel probe and of one
// "sum all" spectrogram of the HP spectrum tool on 64 channels with
// 4096-sample frames, each on one thread and on all processors.
//
// The check samples at most 10,000 time points whatever the record's
// length, so its cost does not grow with the duration: the probe here is
// one minute long (384 channels of 10 minutes at 30 kHz would take 13.8 GB,
// more than a shared test machine should give a benchmark); the spectrogram
// reads 500 frames from the record's start.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "conditioning/channel_check.h"
#include "conditioning/hp_spectrum.h"
#include "conditioning/spectrum_settings.h"
#include "core/channel_neighbour_tables.h"
#include "core/preferences.h"
#include "core/recording_model.h"

namespace {

// A probe of `channels` sites in four columns 16 µm apart (20 µm rows):
// eight shared sources whose weight falls over ~100 µm, plus each
// channel's own noise, so that correlation falls with distance.
void build_probe(int32_t channels, int32_t samples) {
  n_channels = channels;
  n_samples = samples;
  max_vd_samples = samples + 5000;
  sampling_frequency = 30000;
  uv_per_bit = 0.2f;
  continuous_recording = true;
  electrode_type = 10;
  voltage_data.allocate({-250, 1}, {int64_t(max_vd_samples), int64_t(channels) + 1});
  for (int32_t c = 1; c <= channels; ++c) {
    channel_xy[c].x = int16_t(((c - 1) % 4) * 16);
    channel_xy[c].y = int16_t(((c - 1) / 4) * 20);
    channel_masked[c] = false;
  }
  make_channel_neighbours();
  constexpr int32_t n_sources = 8;
  std::vector<float> weight(size_t(channels) * n_sources);
  const float span = float(((channels - 1) / 4) * 20);
  for (int32_t c = 1; c <= channels; ++c)
    for (int32_t k = 0; k < n_sources; ++k) {
      const float sy = span * (float(k) + 0.5f) / n_sources, dy = float(channel_xy[c].y) - sy;
      const float dx = float(channel_xy[c].x) - 24.0f;
      weight[size_t(c - 1) * n_sources + size_t(k)] = 40.0f * std::exp(-std::sqrt(dx * dx + dy * dy) / 100.0f);
    }
#pragma omp parallel for schedule(static)
  for (int32_t c = 1; c <= channels; ++c) {
    uint32_t r = 12345u + uint32_t(c) * 7919u;
    for (int64_t t = 1; t <= samples; ++t) {
      float v = 0.0f;
      for (int32_t k = 0; k < n_sources; ++k) {
        uint32_t s = uint32_t(t) * 2654435761u + uint32_t(k) * 97u;  // the source's value at t
        s ^= s >> 15;
        s *= 2246822519u;
        s ^= s >> 13;
        v += weight[size_t(c - 1) * n_sources + size_t(k)] * (float(s >> 16) / 32768.0f - 1.0f);
      }
      r = r * 1664525u + 1013904223u;
      v += 15.0f * (float(r >> 16) / 32768.0f - 1.0f);
      voltage_data(t, c) = int16_t(std::lrint(v));
    }
  }
}

void set_threads(int64_t threads) {
  multi_threaded = threads != 1;
  omp_set_num_threads(threads == 1 ? 1 : omp_get_num_procs());
}

void BM_ChannelCheck384(benchmark::State& state) {
  build_probe(384, 30000 * 60);
  set_threads(state.range(0));
  for (auto _ : state) {
    channel_check_state.channel_check_seed = -1;
    get_channel_check_cutoff();
    sample_channel_pair_correlations();
    fit_correlation_vs_distance();
    evaluate_channel_problems(nullptr);
    benchmark::DoNotOptimize(channel_check_state.n_channel_pairs);
  }
  state.counters["pairs"] = double(channel_check_state.n_channel_pairs);
  state.counters["threads"] = double(state.range(0) == 1 ? 1 : omp_get_num_procs());
  voltage_data.free();
}
BENCHMARK(BM_ChannelCheck384)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_SpectrogramSumAll64(benchmark::State& state) {
  build_probe(64, 30000 * 10);
  set_default_spectrum_settings();
  spectrum_sum_channels = true;
  spectrum_fft_size_index = 4;
  set_threads(state.range(0));
  for (auto _ : state) {
    compute_spectrogram();
    benchmark::DoNotOptimize(spectrogram.data());
  }
  state.counters["threads"] = double(state.range(0) == 1 ? 1 : omp_get_num_procs());
  voltage_data.free();
}
BENCHMARK(BM_SpectrogramSumAll64)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
