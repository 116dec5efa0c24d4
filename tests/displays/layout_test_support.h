// A small electrode layout for the layout display tests: a headless front
// end, n channels at given positions, 20 kHz samples (zero unless a test
// writes them), clusters with centre channels and templates, and helpers
// that press, move and release the mouse in a unit's window.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "core/channel_geometry.h"
#include "core/channel_neighbour_tables.h"
#include "core/cluster_arrays.h"
#include "core/display_settings.h"
#include "core/event_list.h"
#include "core/recording_model.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "core/waveform_marks.h"
#include "displays/layout_display_hooks.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "resources.h"

// Puts the program's global recording, cluster, event and display state into a known condition
// before a test and clears it afterwards, so tests that share these globals don't see one
// another's data. A test calls make_layout first, since it sets the channel count and allocates
// the arrays, then make_cluster and add_event, which fill global tables counted from 1. The mouse
// helpers go through the platform's event delivery instead of calling a display's handlers
// directly. A derived fixture that overrides SetUp or TearDown has to call the ones here.
class LayoutDisplayTest : public ::testing::Test {
 protected:
  platform::headless::ScriptedResponder responder;
  // Owned by the fixture: created in SetUp and deleted in TearDown. It holds the address of
  // responder, a member, which therefore outlives it.
  platform::headless::HeadlessFrontEnd* fe = nullptr;

  void SetUp() override {
    fe = new platform::headless::HeadlessFrontEnd(&responder);
    platform::set_front_end(fe);
    resources::register_dialog_templates();
    install_layout_display_hooks();
    window_layout = WindowLayout{};
    n_clusters = 0;
    current_cluster = 0;
    clear_waveform_marks();
    waveform_display_shift = 0;
    view_all_events = true;
    // Equal bytes give a distinct dark grey per label: label 3 becomes 0x030303.
    for (int32_t c = 1; c <= 10; ++c) subcluster_colours[size_t(c)] = uint32_t(0x010101 * c);
  }

  void TearDown() override {
    // Units are closed while the front end is still installed; it is unset and deleted last.
    for (int u : platform::open_units()) platform::close_unit(u);
    set_active_graphics_unit(-1);
    free_recording_arrays();
    clear_event_list();
    cluster_templates.reset(0);
    n_samples = n_channels = 0;
    n_clusters = current_cluster = 0;
    for (int32_t c = 1; c <= 64; ++c) channel_masked[c] = false;
    // An answer the test scripted but the program never asked for fails the test here.
    EXPECT_TRUE(responder.all_used()) << responder.unused();
    platform::set_front_end(nullptr);
    delete fe;
  }

  // Channels at the given positions (µm), ns zero samples each at 20 kHz.
  void make_layout(const std::vector<std::pair<int, int>>& xy, int32_t ns = 2000) {
    recording_format = format_nsx;
    continuous_recording = true;
    treat_event_based_as_continuous = false;
    n_channels = int32_t(xy.size());
    n_samples = ns;
    sampling_frequency = 20000;
    sampling_frequency_exact = 20000.0;
    uv_per_bit = 0.25f;
    electrode_type = 10;
    // Channels count from 1 and the vector from 0, so xy[0] places channel 1. Positions are
    // narrowed to 16 bits.
    for (int32_t c = 1; c <= n_channels; ++c) {
      channel_xy[c].x = int16_t(xy[size_t(c - 1)].first);
      channel_xy[c].y = int16_t(xy[size_t(c - 1)].second);
      channel_masked[c] = false;
    }
    reset_channel_order();
    channel_position_extent();
    ASSERT_TRUE(allocate_recording_arrays());
    // At 20 kHz the window runs from 10 samples before the alignment point to 20 after it.
    template_window_start_ms = -0.5f;
    template_window_end_ms = 1.0f;
    set_template_length();
    cluster_templates.reset(n_channels);
  }

  // Cluster k with its centre channel first in its channel list.
  void make_cluster(int32_t k, std::vector<int32_t> channels) {
    ASSERT_TRUE(ensure_template_channels());
    // The count only grows, so making cluster 3 and then cluster 1 leaves it at 3.
    n_clusters = std::max(n_clusters, k);
    n_template_channels[k] = int32_t(channels.size());
    // Slots count from 1: {3, 1} puts centre channel 3 in slot 1 and channel 1 in slot 2.
    for (size_t j = 0; j < channels.size(); ++j) template_channels(k, int32_t(j + 1)) = channels[j];
  }

  void add_event(int32_t t, int32_t cluster, int16_t label = 0) {
    // A failed ASSERT returns from this helper only; the calling test carries on without the
    // event.
    ASSERT_TRUE(ensure_event_capacity(int64_t(n_events) + 1));
    ++n_events;
    event_time[n_events] = t;
    // A test that needs another channel or time offset overwrites the entry at n_events after the
    // call.
    event_channel[n_events] = 1;
    event_cluster[n_events] = cluster;
    sub_cluster_assignments[n_events] = label;
    event_time_offset[n_events] = 0.0f;
  }

  void press(int unit, int event, int x, int y) { platform::deliver_mouse_event(unit, event, 0, x, y); }
  void move(int unit, int keys, int x, int y) { platform::deliver_mouse_event(unit, platform::mouse_move, keys, x, y); }
  void release(int unit, int event, int x, int y) { platform::deliver_mouse_event(unit, event, 0, x, y); }
  // A left drag through the given points (press at the first).
  void left_drag(int unit, const std::vector<std::pair<int, int>>& points) {
    // The list must hold at least one point; with exactly one, this is a click without moves.
    press(unit, platform::mouse_left_down, points[0].first, points[0].second);
    for (size_t i = 1; i < points.size(); ++i) move(unit, platform::mouse_key_left, points[i].first, points[i].second);
    // Released at the last point, with no key held, unlike the moves before it.
    release(unit, platform::mouse_left_up, points.back().first, points.back().second);
  }
  void right_drag(int unit, const std::vector<std::pair<int, int>>& points) {
    press(unit, platform::mouse_right_down, points[0].first, points[0].second);
    for (size_t i = 1; i < points.size(); ++i) move(unit, platform::mouse_key_right, points[i].first, points[i].second);
    release(unit, platform::mouse_right_up, points.back().first, points.back().second);
  }
  platform::Canvas canvas(int unit) { return platform::copy_unit_canvas(unit); }
};
