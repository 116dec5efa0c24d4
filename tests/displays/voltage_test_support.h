// A small synthetic recording for the voltage record tests: n channels of
// 30 kHz samples (zero, or Gaussian noise with spikes), a headless front
// end, the dialog templates and the default voltage display settings.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "core/cluster_arrays.h"
#include "detection/channel_noise.h"
#include "core/event_list.h"
#include "core/display_settings.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "numerics/number_to_text.h"
#include "numerics/random_numbers.h"
#include "numerics/sinc_interpolation.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "resources.h"
#include "core/recording_model.h"
#include "core/template_settings.h"

inline int32_t rgb_of(int r, int g, int b) { return r | (g << 8) | (b << 16); }

class VoltageRecordTest : public ::testing::Test {
 protected:
  platform::headless::ScriptedResponder responder;
  platform::headless::HeadlessFrontEnd* fe = nullptr;

  void SetUp() override {
    fe = new platform::headless::HeadlessFrontEnd(&responder);
    platform::set_front_end(fe);
    resources::register_dialog_templates();
    interpolation_depth = 10;
    interpolation_width = 6;
    make_sinc_kernel();
    window_layout.voltage_win_width = 790;
    window_layout.voltage_win_height = 600;
    voltage_display_scale = 0.1f;
    voltage_time_scale = 1.0f;
    voltage_channel_spacing = 20;
    voltage_trace_offset = 40;
    voltage_first_channel = 1;
    voltage_display_start = 1;
    voltage_grey_scale = false;
    show_events = show_cluster_colours = show_cluster_numbers = show_msec_grid = true;
    show_proto_events = show_template_channel = reverse_contrast = mark_selected_event = false;
    n_clusters = 0;
    current_cluster = 1;
  }

  void TearDown() override {
    for (int u : platform::open_units()) platform::close_unit(u);
    set_active_graphics_unit(-1);
    free_recording_arrays();
    clear_event_list();
    n_samples = n_channels = 0;
    n_clusters = 0;
    electrode_type = 10;
    continuous_recording = true;
    for (int32_t c = 1; c <= max_channels; ++c) channel_masked[c] = false, channel_noise[c] = 0.0f;
    EXPECT_TRUE(responder.all_used()) << responder.unused();
    platform::set_front_end(nullptr);
    delete fe;
  }

  // Allocates n_ch channels of ns samples at 30 kHz, all zero.
  void make_recording(int32_t n_ch, int32_t ns, float uv = 1.0f) {
    recording_format = format_nsx;
    continuous_recording = true;
    treat_event_based_as_continuous = false;
    n_channels = n_ch;
    n_samples = ns;
    sampling_frequency = 30000;
    sampling_frequency_exact = 30000.0;
    uv_per_bit = uv;
    electrode_type = 10;
    recording_file_path = "synthetic.nsx";
    reset_channel_order();
    ASSERT_TRUE(allocate_recording_arrays());
  }

  // Gaussian noise of sd A/D units with a negative spike every 600 samples
  // on each channel (staggered), and the channel noise set to sd.
  void fill_noise(float sd) {
    int32_t seed = -7;
    for (int32_t c = 1; c <= n_channels; ++c) {
      for (int32_t s = 1; s <= n_samples; ++s) {
        float g = 0.0f;
        gaussian_random(seed, 0.0f, sd, g);
        voltage_data(s, c) = int16_t(std::lround(g));
      }
      for (int32_t s = 300 + 37 * c; s + 10 <= n_samples; s += 600)
        for (int32_t k = -6; k <= 8; ++k)
          voltage_data(s + k, c) = int16_t(voltage_data(s + k, c) - 8 * sd * std::exp(-0.15f * k * k));
      channel_noise[c] = sd;
    }
  }

  // Adds an event.
  void add_event(int32_t t, int32_t channel, int32_t cluster, int16_t label = 0) {
    ASSERT_TRUE(ensure_event_capacity(int64_t(n_events) + 1));
    ++n_events;
    event_time[n_events] = t;
    event_channel[n_events] = channel;
    event_cluster[n_events] = cluster;
    sub_cluster_assignments[n_events] = label;
  }

  // Window pixel (0-based canvas coordinates, which the image's 1-based
  // pixel (x, y) lands on at (x - 1, y - 1)).
  int32_t window_pixel(int x, int y) {
    platform::Canvas c = platform::copy_unit_canvas(voltage_unit);
    return int32_t(c.get_bgr(x, y));
  }
};
