// Speed of one redraw of the sorted-waveform window (unit 46, 1200 x 900
// pixels) with 200 clusters on a 64-channel probe and 1,000,000 events:
// templates and events, on each cluster's centre channel and on all
// channels, with one thread and with all cores (multi_threaded). Window
// text needs the GUI library's fonts, which a benchmark has not started,
// so the labels are off.
#include <benchmark/benchmark.h>

#include <cmath>

#include "core/cluster_arrays.h"
#include "core/display_settings.h"
#include "core/event_list.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "core/channel_geometry.h"
#include "displays/sorted_waveforms.h"
#include "displays/sorted_waveforms_dialog.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "numerics/random_numbers.h"
#include "numerics/sinc_interpolation.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace {

struct Fixture {
  platform::headless::ScriptedResponder responder;
  platform::headless::HeadlessFrontEnd fe{&responder};

  Fixture() {
    platform::set_front_end(&fe);
    interpolation_depth = 10;
    make_sinc_kernel();
    recording_format = format_nsx;
    continuous_recording = true;
    n_channels = 64;
    n_samples = 600000;
    sampling_frequency = 20000;
    uv_per_bit = 0.25f;
    for (int32_t c = 1; c <= 64; ++c) {
      channel_xy[c].x = int16_t(((c - 1) % 2) * 50);
      channel_xy[c].y = int16_t(((c - 1) / 2) * 50 + ((c - 1) % 2) * 25);
    }
    reset_channel_order();
    channel_position_extent();
    allocate_recording_arrays();
    int32_t seed = -3;
    for (int32_t c = 1; c <= n_channels; ++c)
      for (int32_t s = 1; s <= n_samples; ++s) {
        float g = 0.0f;
        gaussian_random(seed, 0.0f, 40.0f, g);
        voltage_data(s, c) = int16_t(g);
      }
    template_window_start_ms = -0.5f;
    template_window_end_ms = 1.0f;
    set_template_length();
    cluster_templates.reset(n_channels);
    ensure_template_channels();
    n_clusters = 200;
    for (int32_t k = 1; k <= n_clusters; ++k) {
      const int32_t centre = 1 + (k * 7) % 64;
      n_template_channels[k] = 1;
      template_channels(k, 1) = centre;
      for (int32_t c = 1; c <= 64; ++c)
        for (int32_t p = 1; p <= n_template_points; ++p)
          cluster_templates.at(k, c, p) =
              -400.0f / (1.0f + float((c - centre) * (c - centre))) * std::exp(-0.5f * float((p - 11) * (p - 11)) / 4.0f);
    }
    n_events = 1000000;
    ensure_event_capacity(n_events);
    for (int32_t e = 1; e <= n_events; ++e) {
      event_time[e] = 100 + int32_t((int64_t(e) * 599) % 599000);
      event_time_offset[e] = 0.0f;
      event_cluster[e] = 1 + e % n_clusters;
      event_channel[e] = 1;
    }
    window_layout.sorted_win_width = 1200;
    window_layout.sorted_win_height = 900;
    int32_t w = 1200, h = 900;
    open_event_display_window(w, h);
    set_active_graphics_unit(event_display_unit);
    image_init(1200, 900);
    sorted_display_ms_scale = 100.0f;
    sorted_display_uv_scale = 0.2f;
    sorted_display_channel_spacing = 0.5f;
    sorted_display_voltage_axis = 100;
    sorted_display_events_shown = 25;
    sorted_display_line_thickness = 1;
    sorted_display_show_channel_numbers = sorted_display_show_cluster_numbers = false;
    sorted_display_show_axes = true;
    sorted_display_scroll = {25, 0};
    reset_sorted_event_picks();
    fill_sorted_event_picks();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Arguments: 0 templates or 1 events; channel choice 1 (centre) or 4
// (all); 0 one thread or 1 all cores; 0 the view the autoscale gives (the
// channels in view, about a third of the probe) or 1 the whole probe
// squeezed into the window (0.5 px/µm, every channel in view).
void BM_SortedRedraw(benchmark::State& state) {
  fixture();
  sorted_display_show_events = state.range(0) == 1;
  sorted_display_channels = int32_t(state.range(1));
  multi_threaded = state.range(2) == 1;
  if (state.range(3) == 1) {
    sorted_display_ms_scale = 100.0f;
    sorted_display_uv_scale = 0.2f;
    sorted_display_channel_spacing = 0.5f;
  } else {
    autoscale_sorted_display();
  }
  state.counters["channels_in_view"] = double(sorted_display_layout().visible.size());
  for (auto _ : state) redraw_sorted_display();
}
BENCHMARK(BM_SortedRedraw)
    ->ArgsProduct({{0, 1}, {1, 4}, {0, 1}, {0, 1}})
    ->ArgNames({"events", "channels", "threaded", "whole_probe"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
