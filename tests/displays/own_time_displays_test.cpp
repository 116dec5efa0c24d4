// The waveform displays on a spike-only recording laid out in waveform
// records (tests/own_time_recording.h): the cluster waveform window and
// the pair comparison window draw events on the centre channel only, the
// sorted waveforms on the channels they show, each event only in its own
// record (never in another channel's record of the same time stamp); they
// say how many of a cluster's events have none on the channels drawn; the
// template image sums each channel's own records of the events.
// What a picture shows of one event is the difference between the picture
// with it and the same picture without it; where it should lie comes from
// the recording's table and samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/display_settings.h"
#include "core/event_list.h"
#include "core/pair_settings.h"
#include "core/waveform_marks.h"
#include "detection/detection_settings.h"
#include "displays/cluster_display_services.h"
#include "displays/cluster_waveforms.h"
#include "displays/layout_display_hooks.h"
#include "displays/pair_display.h"
#include "displays/sorted_waveforms.h"
#include "displays/template_image.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "layout_test_support.h"
#include "own_time_recording.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "resources.h"

namespace {

using own_time::position_on;
using own_time::record_on;
using own_time::RecordsLayoutTest;

// Pixels where two pictures of one size differ.
std::vector<std::pair<int, int>> differences(const platform::Canvas& a, const platform::Canvas& b) {
  std::vector<std::pair<int, int>> d;
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  for (int y = 0; y < std::min(a.height, b.height); ++y)
    for (int x = 0; x < std::min(a.width, b.width); ++x)
      if (a.get_bgr(x, y) != b.get_bgr(x, y)) d.emplace_back(x, y);
  return d;
}
bool any_in_rows(const std::vector<std::pair<int, int>>& d, float y0, float y1) {
  for (auto [x, y] : d)
    if (float(y) >= y0 && float(y) <= y1) return true;
  return false;
}
bool any_near(const std::vector<std::pair<int, int>>& d, int x0, int y0) {
  for (auto [x, y] : d)
    if (std::abs(x - x0) <= 1 && std::abs(y - y0) <= 1) return true;
  return false;
}

// Hands every display setting these tests change to keep (which puts it
// back when the test ends).
template <class Keep>
void keep_display_settings(Keep keep) {
  keep(window_layout);
  keep(waveform_display_shift);
  keep(view_all_events);
  keep(use_event_offsets_in_displays);
  keep(pixels_per_micron_x);
  keep(pixels_per_micron_y);
  keep(pixels_per_msec);
  keep(pixels_per_uv);
  keep(vertical_axis_length_uv);
  keep(waveform_display_centre_um);
  keep(display_offset_x);
  keep(display_offset_y);
  keep(detection_method);
  keep(threshold_mode);
  keep(fixed_threshold_uv);
  keep(show_pca_points);
  keep(current_cluster);
  keep(n_template1);
  keep(n_template2);
  keep(show_subcluster_colours);
  keep(time_plot_range);
  keep(template_image_cluster);
  keep(template_image_gamma);
  keep(sorted_display_ms_scale);
  keep(sorted_display_uv_scale);
  keep(sorted_display_channel_spacing);
  keep(sorted_display_voltage_axis);
  keep(sorted_display_channels);
  keep(sorted_display_events_shown);
  keep(sorted_display_show_events);
  keep(sorted_display_show_axes);
  keep(sorted_display_show_channel_numbers);
  keep(sorted_display_show_cluster_numbers);
  keep(sorted_display_show_scalebar);
  keep(sorted_display_white_background);
  keep(sorted_display_scroll);
}

// The scales of the cluster and pair windows: channels 50 µm apart 125
// pixels apart, 0.25 pixels per A/D unit (at 0.5 µV per bit), 100 pixels
// per ms, the layout's origin at (200, offset_y) showing y = centre_y µm,
// and a fixed threshold of ±50 µV.
void use_waveform_scales(float centre_y, int32_t offset_y) {
  pixels_per_micron_x = pixels_per_micron_y = 2.5f;
  pixels_per_msec = 100.0f;
  pixels_per_uv = 0.5f;
  vertical_axis_length_uv = 100.0f;
  waveform_display_centre_um = {0.0f, centre_y};
  display_offset_x = 200;
  display_offset_y = offset_y;
  detection_method = 2;
  threshold_mode = -1;
  fixed_threshold_uv = 50.0f;
  show_pca_points = false;
}

class OwnTimeDisplays : public RecordsLayoutTest {
 protected:
  void SetUp() override {
    RecordsLayoutTest::SetUp();
    keep_display_settings([this](auto& v) { keep(v); });
    fe_ = new platform::headless::HeadlessFrontEnd(&responder_);
    platform::set_front_end(fe_);
    resources::register_dialog_templates();
    install_layout_display_hooks();
    window_layout = WindowLayout{};
    clear_waveform_marks();
    waveform_display_shift = 0;
    view_all_events = true;
    use_event_offsets_in_displays = true;
    n_clusters = 2;
    set_list(1, {1, 2, 3});
    set_list(2, {3, 1});
    // Channels 125 pixels apart down the windows, 3.125 pixels per sample.
    use_waveform_scales(75.0f, 300);
  }
  void TearDown() override {
    for (int u : platform::open_units()) platform::close_unit(u);
    set_active_graphics_unit(-1);
    platform::set_front_end(nullptr);
    delete fe_;
    RecordsLayoutTest::TearDown();
  }
  // Row of channel c's baseline in the cluster and pair windows.
  static float row_of(int32_t c) { return 300.0f + (50.0f * float(c - 1) - 75.0f) * 2.5f; }
  // Where event i is drawn on channel c, s samples after its alignment
  // point, in the cluster and pair windows: the sample of its record there.
  std::pair<int, int> trace_point(int32_t i, int32_t c, int32_t s) const {
    const float v = float(voltage_data(position_on(*rec_, i, c) + s, c));
    return {int(200.0f + float(s) * 3.125f), int(row_of(c) - v * uv_per_bit * pixels_per_uv)};
  }

  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd* fe_ = nullptr;
};

// The cluster window draws events only on the centre channel, and there
// only the events whose own record that is: with centre 1 events 1, 2 and
// 5, with centre 2 events 3 and 4. (Before, each event was drawn on every
// channel with a record of its time stamp: events 2 and 3 on channels 1
// and 2, event 5 on channels 1 and 3.)
TEST_F(OwnTimeDisplays, ClusterWaveformsDrawEachEventWhereItHasARecordOfItsTime) {
  window_layout.cluster_win_width = 400;
  window_layout.cluster_win_height = 600;
  current_cluster = 1;
  for (int32_t centre : {1, 2}) {
    SCOPED_TRACE("centre channel " + std::to_string(centre));
    set_list(1, centre == 1 ? std::vector<int32_t>{1, 2, 3} : std::vector<int32_t>{2, 1, 3});
    int32_t first_drawn = 0;
    draw_cluster_waveforms(100, 1, first_drawn);  // no event: the picture without
    ASSERT_EQ(first_drawn, 0);
    const platform::Canvas without = platform::copy_unit_canvas(cluster_waveform_unit);
    const std::vector<int32_t> members = events_of(1);
    int32_t drawn_events = 0;
    for (size_t r = 0; r < members.size(); ++r) {
      const int32_t i = members[r];
      SCOPED_TRACE("event " + std::to_string(i));
      draw_cluster_waveforms(int32_t(r) + 1, 1, first_drawn);
      ASSERT_EQ(first_drawn, i);
      const auto d = differences(platform::copy_unit_canvas(cluster_waveform_unit), without);
      for (int32_t c = 1; c <= own_time::channels; ++c) {
        const bool held = c == centre && record_on(i, c) != 0;
        drawn_events += held ? 1 : 0;
        EXPECT_EQ(any_in_rows(d, row_of(c) - 60.0f, row_of(c) + 60.0f), held) << "channel " << c;
        if (held) {
          const auto [x, y] = trace_point(i, c, 2);
          EXPECT_TRUE(any_near(d, x, y)) << "channel " << c << " at (" << x << ", " << y << ")";
        }
      }
    }
    EXPECT_EQ(drawn_events, centre == 1 ? 3 : 2) << "the table";
  }
}

// The window's line: how many of the cluster's events have their own
// record on none of the channels drawn (0 of 0 where every channel holds
// every event).
TEST_F(OwnTimeDisplays, TheWindowSaysHowManyEventsHaveNoRecordOnTheChannelsDrawn) {
  struct Case {
    std::vector<int32_t> drawn;
    int32_t missing;
    const char* text;
  } cases[] = {
      {{1, 2, 3, 4}, 0, ""},
      {{1}, 2, "2 of cluster 1's 5 events: no record on these channels"},
      {{2, 3}, 3, "3 of cluster 1's 5 events: no record on these channels"},
      {{3, 4}, 5, "5 of cluster 1's 5 events: no record on these channels"},
      {{}, 5, "5 of cluster 1's 5 events: no record on these channels"},
  };
  for (const Case& c : cases) {
    int32_t missing = 0;
    for (int32_t i : events_of(1)) {
      bool held = false;
      for (int32_t ch : c.drawn) held = held || record_on(i, ch) != 0;
      missing += held ? 0 : 1;
    }
    ASSERT_EQ(missing, c.missing) << "the table";
    const EventsWithoutRecord n = events_without_record(1, c.drawn);
    EXPECT_EQ(n.missing, c.missing);
    EXPECT_EQ(n.total, 5);
    EXPECT_EQ(events_without_record_text(1, n), c.text);
  }
  EXPECT_EQ(events_without_record_text(0, {3, 8}), "3 of the clusters' 8 events: no record on these channels");
  EXPECT_EQ(events_without_record_text(7, {1, 1}), "1 of cluster 7's 1 event: no record on these channels");
  continuous_recording = true;
  const EventsWithoutRecord none = events_without_record(1, {4});
  EXPECT_EQ(none.missing + none.total, 0);
  continuous_recording = false;
}

// The pair window draws events only on the first cluster's centre channel,
// and there only the events whose own record that is. The first event of
// each cluster: event 1 (100 ms, channel 1) and event 6 (channel 3's
// 110 ms, whose time stamp channel 1's record 3 shares, event 5's spike).
// With cluster 1 first (centre 1) only event 1 is drawn; with cluster 2
// first (centre 3) only event 6. (Before, event 6 was drawn on channels 1
// and 3.)
TEST_F(OwnTimeDisplays, PairWindowDrawsEachEventWhereItHasARecordOfItsTime) {
  window_layout.comparison_win_width = 400;
  window_layout.comparison_win_height = 600;
  show_subcluster_colours = false;
  time_plot_range = {0.0f, 0.0f};
  struct Case {
    int32_t a, b, drawn_event, channel;
  } cases[] = {{1, 2, 1, 1}, {2, 1, 6, 3}};
  for (const Case& k : cases) {
    SCOPED_TRACE("clusters " + std::to_string(k.a) + " and " + std::to_string(k.b));
    n_template1 = k.a;
    n_template2 = k.b;
    draw_cluster_pair_display(0);
    const platform::Canvas without = platform::copy_unit_canvas(comparison_unit);
    draw_cluster_pair_display(1);
    const auto d = differences(platform::copy_unit_canvas(comparison_unit), without);
    for (int32_t c = 1; c <= own_time::channels; ++c)
      EXPECT_EQ(any_in_rows(d, row_of(c) - 60.0f, row_of(c) + 60.0f), c == k.channel) << "channel " << c;
    ASSERT_NE(record_on(k.drawn_event, k.channel), 0) << "the table";
    const auto [x, y] = trace_point(k.drawn_event, k.channel, 2);
    EXPECT_TRUE(any_near(d, x, y)) << "event " << k.drawn_event << " on channel " << k.channel;
  }
}

TEST_F(OwnTimeDisplays, SortedWaveformsDrawEachEventWhereItHasARecordOfItsTime) {
  sorted_display_ms_scale = 100.0f;
  sorted_display_uv_scale = 0.5f;
  sorted_display_channel_spacing = 2.0f;
  sorted_display_voltage_axis = 80;
  sorted_display_channels = 3;  // the template channels: 1, 2 and 3
  sorted_display_events_shown = 5;
  sorted_display_show_events = true;
  sorted_display_show_axes = sorted_display_show_channel_numbers = false;
  sorted_display_show_cluster_numbers = sorted_display_show_scalebar = false;
  sorted_display_white_background = true;
  sorted_display_scroll = {0, 0};
  fill_sorted_event_picks();
  int32_t w = 400, h = 500;
  open_event_display_window(w, h);
  set_active_graphics_unit(event_display_unit);
  image_init(400, 500);
  // One event at a time in cluster 1 (every pick is that event), against
  // the picture of an empty cluster 1.
  std::vector<int32_t> clusters;
  for (int32_t i = 1; i <= n_events; ++i) clusters.push_back(event_cluster[i]);
  for (int32_t i = 1; i <= n_events; ++i) event_cluster[i] = clusters[size_t(i - 1)] == 1 ? 3 : clusters[size_t(i - 1)];
  n_clusters = 3;
  redraw_sorted_display();
  const platform::Canvas without = platform::copy_unit_canvas(event_display_unit);
  for (int32_t i : {1, 2, 3, 4, 5}) {
    SCOPED_TRACE("event " + std::to_string(i));
    event_cluster[i] = 1;
    redraw_sorted_display();
    event_cluster[i] = 3;
    const auto d = differences(platform::copy_unit_canvas(event_display_unit), without);
    for (int32_t c = 1; c <= own_time::channels; ++c) {
      const float row = 100.0f + 100.0f * float(c - 1);
      EXPECT_EQ(any_in_rows(d, row - 45.0f, row + 45.0f), c <= 3 && record_on(i, c) != 0) << "channel " << c;
    }
  }
  for (int32_t i = 1; i <= n_events; ++i) event_cluster[i] = clusters[size_t(i - 1)];
}

// The template image sums, per channel and point (-125..125 samples about
// the alignment point), the samples of the cluster's events' records of
// their own times on that channel.
TEST_F(OwnTimeDisplays, TemplateImageSumsEachChannelsRecordsOfTheEventsTimes) {
  template_image_cluster = -1;
  draw_template_image(1, 2);
  ASSERT_EQ(template_image_sums.size(), size_t(template_image_channels) * template_image_points);
  const int64_t hi = voltage_data.upper(0);
  for (int32_t c = 1; c <= own_time::channels; ++c)
    for (int32_t p = 1; p <= template_image_points; ++p) {
      int64_t sum = 0;
      for (int32_t i : events_of(1)) {
        const int64_t at = position_on(*rec_, i, c);
        if (at < 0) continue;
        const int64_t t = at + p - 126;
        if (t >= 1 && t <= hi) sum += voltage_data(t, c);
      }
      ASSERT_EQ(template_image_sums[size_t(c - 1) * template_image_points + size_t(p - 1)], sum)
          << "channel " << c << " point " << p;
    }
}

}  // namespace

namespace {

// On a continuous recording every channel holds every event where it lies:
// the pictures are, pixel for pixel, those drawn before the displays learnt
// to read an event-based recording's records of each event's own time.
// Each picture is hashed (FNV-1a over its pixels) and compared with the
// hash it had before that change.
class ContinuousPictures : public LayoutDisplayTest {
 protected:
  void TearDown() override {
    for (auto r = restores_.rbegin(); r != restores_.rend(); ++r) (*r)();
    LayoutDisplayTest::TearDown();
  }
  template <class T>
  void keep(T& v) {
    restores_.push_back([&v, old = v] { v = old; });
  }

 private:
  std::vector<std::function<void()>> restores_;
};

uint64_t picture_hash(int unit) {
  const platform::Canvas c = platform::copy_unit_canvas(unit);
  uint64_t h = 1469598103934665603ULL;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      h ^= c.get_bgr(x, y);
      h *= 1099511628211ULL;
    }
  return h;
}

TEST_F(ContinuousPictures, EveryWaveformDisplayDrawsWhatItDrewBefore) {
  keep_display_settings([this](auto& v) { keep(v); });
  make_layout({{0, 0}, {0, 50}, {30, 25}, {-30, 75}}, 4000);
  for (int32_t c = 1; c <= n_channels; ++c)
    for (int32_t t = 1; t <= n_samples; ++t)
      voltage_data(t, c) = int16_t(std::lround(60.0 * std::sin(0.37 * t + c) + 25.0 * std::cos(0.11 * t * c)));
  make_cluster(1, {1, 2, 3});
  make_cluster(2, {3, 4});
  for (int32_t j = 0; j < 12; ++j) {
    add_event(200 + 300 * j, 1 + j % 2, int16_t(j % 3));
    event_channel[n_events] = 1 + j % 4;
    event_time_offset[n_events] = 0.1f * float(j % 5);
  }
  for (int32_t k = 1; k <= 2; ++k)
    for (int32_t c = 1; c <= n_channels; ++c)
      for (int32_t p = 1; p <= n_template_points; ++p) cluster_templates.at(k, c, p) = float((p * 7 + c * 13 + k) % 40 - 20);
  use_waveform_scales(40.0f, 250);
  window_layout.cluster_win_width = window_layout.comparison_win_width = 400;
  window_layout.cluster_win_height = window_layout.comparison_win_height = 500;
  use_event_offsets_in_displays = true;
  std::vector<std::pair<std::string, uint64_t>> got;

  current_cluster = 1;
  int32_t first_drawn = 0;
  draw_cluster_waveforms(1, 50, first_drawn);
  got.emplace_back("cluster waveforms", picture_hash(cluster_waveform_unit));

  n_template1 = 1;
  n_template2 = 2;
  show_subcluster_colours = false;
  time_plot_range = {0.0f, 0.0f};
  draw_cluster_pair_display(50);
  got.emplace_back("pair waveforms", picture_hash(comparison_unit));
  current_cluster = 1;

  sorted_display_ms_scale = 100.0f;
  sorted_display_uv_scale = 0.5f;
  sorted_display_channel_spacing = 2.0f;
  sorted_display_voltage_axis = 80;
  sorted_display_channels = 4;
  sorted_display_events_shown = 20;
  sorted_display_show_events = true;
  sorted_display_show_axes = sorted_display_show_channel_numbers = true;
  sorted_display_show_cluster_numbers = sorted_display_show_scalebar = true;
  sorted_display_white_background = true;
  sorted_display_scroll = {0, 0};
  reset_sorted_event_picks();
  fill_sorted_event_picks();
  int32_t w = 400, h = 500;
  open_event_display_window(w, h);
  set_active_graphics_unit(event_display_unit);
  image_init(400, 500);
  redraw_sorted_display();
  got.emplace_back("sorted waveforms", picture_hash(event_display_unit));

  template_image_gamma = 1.5f;
  template_image_cluster = -1;
  draw_template_image(1, 2);
  uint64_t sums = 1469598103934665603ULL;
  for (int64_t v : template_image_sums) {
    sums ^= uint64_t(v);
    sums *= 1099511628211ULL;
  }
  got.emplace_back("template image", sums ^ picture_hash(template_image_unit));

  // The waveform pictures hold text (numbers, counts, scales): their hashes
  // are those of the tests' own fonts (tests/test_fonts.h).
  const std::vector<std::pair<std::string, uint64_t>> before = {
      {"cluster waveforms", 14470175871746813102ULL},
      {"pair waveforms", 5679457197532762578ULL},
      {"sorted waveforms", 6612093195723425898ULL},
      {"template image", 11110823912755030771ULL},
  };
  ASSERT_EQ(got.size(), before.size());
  for (size_t j = 0; j < got.size(); ++j) EXPECT_EQ(got[j], before[j]) << std::hex << got[j].second;
}

}  // namespace
