// Speed of a whole autosort of a synthetic 64-channel polytrode (two
// columns, 25 µm pitch), 30 kHz, with 24 units along the probe (troughs
// 0.2-0.3 ms wide at half depth, 100-250 µV, 5-15 Hz) in Gaussian noise of
// 10 µV: detection, first pass, pair stages and final check, 8 threads.
// The argument is the recording's length in seconds (60 by default; 600 is
// the ten-minute case, run it with --benchmark_filter=.../600).
#include <benchmark/benchmark.h>

#include <omp.h>

#include <cmath>
#include <random>

#include "../tests/detection/detection_fixture.h"
#include "app/default_settings.h"
#include "autosort/autosort_driver.h"
#include "autosort/autosort_hooks.h"
#include "autosort/autosort_state.h"
#include "core/autosort_settings.h"
#include "core/channel_neighbour_tables.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/method_names.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "detection/channel_noise.h"
#include "detection/kernel_lookup.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "resources.h"

namespace {

void make_polytrode(int32_t seconds) {
  const int32_t fs = 30000, nc = 64;
  const int32_t n = fs * seconds;
  detection_test::make_recording(nc, n, fs, 0.25f);
  ensure_channel_distance_matrix();
  for (int32_t c = 1; c <= nc; ++c) {
    channel_xy[c].x = int16_t(((c - 1) % 2) * 30);
    channel_xy[c].y = int16_t(((c - 1) / 2) * 25 + ((c - 1) % 2) * 12);
    channel_group[c] = 0;
  }
  for (int32_t a = 1; a <= nc; ++a)
    for (int32_t b = 1; b <= nc; ++b)
      channel_distance_matrix(a, b) = std::hypot(float(channel_xy[a].x - channel_xy[b].x),
                                                 float(channel_xy[a].y - channel_xy[b].y));
  std::mt19937 gen(77);
  std::normal_distribution<float> noise(0.0f, 40.0f);  // 10 µV at 0.25 µV per bit
#pragma omp parallel for schedule(static)
  for (int32_t c = 1; c <= nc; ++c) {
    std::mt19937 g(uint32_t(1000 + c));
    std::normal_distribution<float> nz(0.0f, 40.0f);
    for (int64_t s = 1; s <= n; ++s) voltage_data(s, c) = int16_t(std::lround(nz(g)));
  }
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  for (int32_t u = 0; u < 24; ++u) {
    const double y = 10.0 + 770.0 * u / 23.0, x = (u % 3) * 12.0, z = 10.0 + 10.0 * (u % 3);
    const double amp = 100.0 + 150.0 * u01(gen), sd = 0.085 + 0.04 * u01(gen), rate = 5.0 + 10.0 * u01(gen);
    double t = 100;
    while (true) {
      t += fs * (0.002 - std::log(u01(gen) + 1e-12) / rate);
      if (t >= n - 200) break;
      for (int32_t c = 1; c <= nc; ++c) {
        const double d = std::sqrt((channel_xy[c].x - x) * (channel_xy[c].x - x) +
                                   (channel_xy[c].y - y) * (channel_xy[c].y - y) + z * z);
        const double a = amp / (1.0 + (d / 40.0) * (d / 40.0)) * 4.0;  // A/D units
        if (a < 2.0) continue;
        for (int32_t j = -30; j < 120; ++j) {
          const double ms = j * 1000.0 / fs;
          const double v = -std::exp(-0.5 * (ms / sd) * (ms / sd)) +
                           0.3 * std::exp(-0.5 * ((ms - 0.5) / 0.3) * ((ms - 0.5) / 0.3));
          const int64_t s = int64_t(t) + j;
          voltage_data(s, c) = int16_t(std::clamp<double>(voltage_data(s, c) + a * v, -32768, 32767));
        }
      }
    }
  }
}

void BM_AutosortSynthetic64(benchmark::State& state) {
  resources::register_dialog_templates();
  platform::headless::ScriptedResponder r;
  platform::headless::HeadlessFrontEnd fe(&r);
  platform::set_front_end(&fe);
  platform::headless::set_failure_handler([](const std::string&) {});
  for (auto _ : state) {
    state.PauseTiming();
    make_polytrode(int32_t(state.range(0)));
    make_channel_neighbours();
    fill_method_name_tables();
    set_default_parameters();
    init_kernel_table();
    make_near_channels();
    install_autosort_hooks();
    multi_threaded = true;
    omp_set_num_threads(8);
    autosort_skip_detection = autosort_skip_clustering = false;
    autosort_interrupt.store(false);
    r.expect_message_box(platform::answer_ok, "");
    state.ResumeTiming();
    run_autosort();
    state.PauseTiming();
    state.counters["events"] = double(n_events);
    state.counters["clusters"] = double(n_clusters);
    state.ResumeTiming();
  }
  platform::set_front_end(nullptr);
}
BENCHMARK(BM_AutosortSynthetic64)->Arg(60)->Arg(600)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
