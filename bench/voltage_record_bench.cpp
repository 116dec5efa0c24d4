// Speed of one full redraw of the voltage record window (unit 30) at
// 1200 x 900 pixels with 64 channels and 10,000 events in view, at three
// time scales and in grey scale, and with 2,000,000 and 49,990,000 events
// out of view (the full list of 50,000,000: every event is looked at, as
// the list need not be in time order); and of the undo store's snapshot at 4000
// clusters with full pair lists. (Window text needs the GUI library's
// fonts, which a benchmark has not started, so the labels are not drawn
// here.)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include <cmath>

#include "core/pair_lists.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/display_settings.h"
#include "displays/voltage_record.h"
#include "displays/voltage_traces.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "numerics/random_numbers.h"
#include "numerics/sinc_interpolation.h"
#include "core/pair_match_list.h"
#include "core/undo_store.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "core/recording_model.h"
#include "core/template_settings.h"

namespace {

struct Fixture {
  platform::headless::ScriptedResponder responder;
  platform::headless::HeadlessFrontEnd fe{&responder};

  // 64 channels of noise with spikes; n_in_view events spread over the
  // visible stretch at time scale ts, n_other events elsewhere.
  Fixture(float ts, int64_t n_in_view, int64_t n_other) {
    platform::set_front_end(&fe);
    make_sinc_kernel();
    recording_format = format_nsx;
    continuous_recording = true;
    n_channels = 64;
    n_samples = 3000000;
    sampling_frequency = 30000;
    uv_per_bit = 0.195f;
    reset_channel_order();
    allocate_recording_arrays();
    int32_t seed = -5;
    for (int32_t c = 1; c <= n_channels; ++c)
      for (int32_t s = 1; s <= n_samples; ++s) {
        float g = 0.0f;
        gaussian_random(seed, 0.0f, 40.0f, g);
        voltage_data(s, c) = int16_t(g);
      }
    window_layout.voltage_win_width = 1200;
    window_layout.voltage_win_height = 900;
    voltage_channel_spacing = 13;
    voltage_trace_offset = 33;
    voltage_display_scale = 0.05f;
    voltage_time_scale = ts;
    voltage_display_start = 1000000;
    n_clusters = 50;
    int32_t span = int32_t(float(1200 - 16 - 28 - 10) / ts);
    ensure_event_capacity(n_in_view + n_other);
    n_events = int32_t(n_in_view + n_other);
    // The event list is in time order, as detection leaves it.
    std::vector<int32_t> times;
    for (int64_t i = 1; i <= n_events; ++i) {
      bool in_view = i <= n_in_view;
      times.push_back(in_view ? voltage_display_start + 10 + int32_t((i * 7919) % span)
                              : int32_t((i * 104729) % 900000) + 10);
    }
    std::sort(times.begin(), times.end());
    for (int64_t i = 1; i <= n_events; ++i) {
      event_time[i] = times[size_t(i - 1)];
      event_channel[i] = 1 + int32_t(i % 64);
      event_cluster[i] = int32_t(i % 51);
    }
    show_events = show_cluster_colours = show_cluster_numbers = show_msec_grid = true;
    int32_t w = 1200, h = 900;
    open_voltage_window(w, h);
    image_init(1200, 900);
  }
  ~Fixture() {
    platform::close_unit(voltage_unit);
    free_recording_arrays();
    clear_event_list();
    n_clusters = 0;
    platform::set_front_end(nullptr);
  }
};

void BM_VoltageRedraw(benchmark::State& state) {
  float ts = float(state.range(0)) / 100.0f;
  Fixture f(ts, 10000, state.range(1));
  voltage_grey_scale = state.range(2) != 0;
  for (auto _ : state) {
    int32_t first = 0, n = 0;
    if (voltage_grey_scale)
      draw_voltage_grey_scale(first, n);
    else
      draw_voltage_traces(first, n, false);
    benchmark::DoNotOptimize(n);
  }
  voltage_grey_scale = false;
}
// Arguments: time scale x 100, events outside the view, grey scale.
BENCHMARK(BM_VoltageRedraw)
    ->Args({100, 0, 0})
    ->Args({10, 0, 0})
    ->Args({200, 0, 0})
    ->Args({100, 2000000, 0})
    ->Args({100, 49990000, 0})
    ->Args({100, 0, 1})
    ->Args({200, 0, 1})
    ->Unit(benchmark::kMillisecond);

void BM_VoltageReadout(benchmark::State& state) {
  Fixture f(1.0f, 10000, 0);
  mouse_x = 600;
  mouse_y = 450;
  for (auto _ : state) benchmark::DoNotOptimize(voltage_readout());
}
BENCHMARK(BM_VoltageReadout)->Unit(benchmark::kMicrosecond);

// The snapshot before an edit: 4000 clusters, every pair in the status
// lists, 1,000,000 events, templates of 64 channels x 41 points, and the
// pair list either as a rebuild leaves it (every entry written) or short.
void BM_SaveUndoState(benchmark::State& state) {
  recording_format = format_nsx;
  n_channels = 64;
  n_samples = 1000;
  allocate_recording_arrays();
  ensure_template_channels();
  n_template_points = 41;
  n_clusters = 4000;
  n_bw_pairs = 4000 * 3999 / 2;
  ensure_pair_capacity(n_bw_pairs);
  for (int32_t k = 1; k <= n_bw_pairs; ++k) pair_overlap[k] = 0.5f, pair_correlation[k] = 0.5f;
  ensure_event_capacity(1000000);
  n_events = 1000000;
  for (int32_t i = 1; i <= n_events; ++i) event_cluster[i] = 1 + i % 4000, event_time[i] = i * 3;
  int64_t list = state.range(0);
  ensure_pair_match_capacity(list);
  for (int64_t k = 1; k <= list; ++k) pair_match_value[k] = 1.0f, pair_match_first[k] = 1;
  n_pair_matches = int32_t(std::min<int64_t>(list, 5000));
  // The first snapshot allocates its copies; later ones (a guided merge
  // takes one before every decision) reuse them.
  UndoCopy copy;
  if (state.range(1) != 0) save_undo_state(copy);
  for (auto _ : state) {
    if (state.range(1) == 0) {
      state.PauseTiming();
      free_undo_state(copy);
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(save_undo_state(copy));
  }
  state.counters["MB"] = double(undo_store_bytes()) / 1.0e6;
  free_undo_state(copy);
  clear_pair_match_list();
  clear_event_list();
  free_recording_arrays();
  n_clusters = n_bw_pairs = 0;
  n_channels = n_samples = 0;
}
// Arguments: allocated pair-list entries, whether an earlier snapshot is held.
BENCHMARK(BM_SaveUndoState)
    ->Args({5000, 1})
    ->Args({7998000, 1})
    ->Args({7998000, 0})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
