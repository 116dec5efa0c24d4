// The feature-versus-time plot: the time axis units and ticks (worked
// examples), the zoom and offset, which events are drawn where and in
// which colours, short principal-component tables, and the value ranges
// of the current cluster.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "../templates/cluster_fixture.h"
#include "analyses/event_times_plot.h"
#include "event_record_layout.h"
#include "core/cluster_arrays.h"
#include "core/display_settings.h"
#include "core/event_list.h"
#include "core/pair_settings.h"
#include "core/recording_model.h"
#include "detection/detection_settings.h"
#include "displays/event_colouring.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_layout.h"
#include "templates/principal_components.h"

namespace {

TEST(TimePlotTicks, UnitStepFirstAndCount) {
  // (visible span in s, left edge in s) -> unit, step, first tick, steps.
  struct Case {
    float span_s, t0_s;
    TimeUnit unit;
    float step, first;
    int32_t count;
  };
  const Case cases[] = {
      {8.0f, 0.0f, TimeUnit::seconds, 1.0f, 0.0f, 8},
      {20.0f, 12.0f, TimeUnit::seconds, 5.0f, 10.0f, 4},
      {240.0f, 0.0f, TimeUnit::seconds, 25.0f, 0.0f, 9},
      {300.0f, 0.0f, TimeUnit::minutes, 1.0f, 0.0f, 5},
      {1800.0f, 0.0f, TimeUnit::minutes, 10.0f, 0.0f, 3},
      {900.0f, 900.0f, TimeUnit::minutes, 5.0f, 15.0f, 3},  // 30 min, zoom 0.5, offset 1
      {14400.0f, 0.0f, TimeUnit::minutes, 25.0f, 0.0f, 9},  // 240 minutes
      {3.0f * 3600.0f, 0.0f, TimeUnit::minutes, 25.0f, 0.0f, 7},
      {5.0f * 3600.0f, 0.0f, TimeUnit::hours, 1.0f, 0.0f, 5},
      {150.0f * 3600.0f, 0.0f, TimeUnit::hours, 100.0f, 0.0f, 1},  // beyond the table
  };
  for (const Case& c : cases) {
    const TimeTicks t = time_plot_ticks(c.span_s * 1000.0f, c.t0_s * 1000.0f);
    EXPECT_EQ(t.unit, c.unit) << c.span_s;
    EXPECT_EQ(t.step, c.step) << c.span_s;
    EXPECT_EQ(t.first, c.first) << c.span_s;
    EXPECT_EQ(t.count, c.count) << c.span_s;
  }
}

class TimePlot : public ::testing::Test {
 protected:
  void SetUp() override {
    cluster_test::make_line_recording(4, 30000, 25.0f, 0.0f, 1000);
    recording_duration = 30.0f;  // the plot takes the duration as given
    window_layout.sat_win_width = 510;
    window_layout.sat_win_height = 250;
    time_plot_range = {0.0f, 0.0f};
    time_plot_quantity = 2;
    show_subcluster_colours = false;
    n_clusters = 3;
    n_template1 = 1;
    n_template2 = 2;
    set_pc_voltage_scale();
    saved_colours = subcluster_colours;
    for (uint32_t k = 1; k <= 10; ++k) subcluster_colours[k] = 0x000010 * k + 0x000100;
  }
  void TearDown() override {
    cluster_test::close_all();
    time_plot_range = {0.0f, 0.0f};
    time_plot_quantity = 1;
    show_subcluster_colours = false;
    subcluster_colours = saved_colours;
  }
  std::array<uint32_t, 11> saved_colours{};
  // Whether column x holds a pixel of colour c between the axis ends.
  static bool column_has(int32_t x, int32_t colour) {
    for (int32_t y = 20; y <= 250 - 30; ++y)
      if (image_get_pixel(x, y) == colour) return true;
    return false;
  }
};

TEST_F(TimePlot, ThirtyMinutesInA510PixelWindow) {
  // W = 460: minutes, step 10, ticks at x = 40, 193, 346, 500; with zoom
  // 0.5 and offset 1 the ticks 15, 20, 25, 30 fall on the same places.
  for (auto [zoom, offset] : {std::pair{0.0f, 0.0f}, std::pair{0.5f, 1.0f}, std::pair{0.0f, 0.7f}}) {
    time_plot_range = {zoom, offset};
    draw_event_times_plot(PcRows{}, true, false);
    const int32_t below = 250 - 27;  // under the axis, on the tick marks
    for (int32_t x : {40, 193, 346, 500}) EXPECT_EQ(image_get_pixel(x, below), 0xFFFFFF) << zoom << " " << x;
    for (int32_t x : {41, 192, 347, 499}) EXPECT_EQ(image_get_pixel(x, below), 0x000000) << zoom << " " << x;
  }
  // A zoom of exactly 1 shows 1 % and reads 0.99 afterwards.
  time_plot_range = {1.0f, 0.0f};
  draw_event_times_plot(PcRows{}, true, false);
  EXPECT_EQ(time_plot_range[0], 0.99f);
}

TEST_F(TimePlot, EventsOfThePairInTheirColours) {
  // Events at 10 s (cluster 1, x = 42), 900 s (cluster 3, not plotted), 1800 s
  // (cluster 2, dx = W: on the axis end) and 1800.1 s (beyond the end).
  ASSERT_TRUE(ensure_event_capacity(8));
  const int32_t fs = sampling_frequency;
  cluster_test::add_event(10 * fs, 0.0f, 1, 1);
  cluster_test::add_event(900 * fs, 0.0f, 1, 3);
  cluster_test::add_event(1800 * fs, 0.0f, 1, 2);
  cluster_test::add_event(1800 * fs + 100, 0.0f, 1, 2);
  const std::vector<float> pcs = {1.0f, 2.0f, 3.0f, /* column 2 */ 0.0f, 0.0f, 0.0f};
  const PcRows rows{pcs.data(), 3, 3};
  draw_event_times_plot(rows, true, false);
  const int32_t c1 = int32_t(subcluster_colours[1]), c2 = int32_t(subcluster_colours[2]);
  EXPECT_TRUE(column_has(42, c1));
  EXPECT_TRUE(column_has(500, c2));
  EXPECT_FALSE(column_has(270, c1) || column_has(270, c2));
  // A pair of one cluster twice: colour 2.
  n_template2 = 1;
  draw_event_times_plot(rows, true, false);
  EXPECT_TRUE(column_has(42, c2));
  // Fewer value rows than events: only the rows are plotted.
  n_template2 = 2;
  draw_event_times_plot(PcRows{pcs.data(), 1, 3}, true, false);
  EXPECT_TRUE(column_has(42, c1));
  EXPECT_FALSE(column_has(500, c2));
  // Labels instead, while a dialog that labels the events is open: label
  // 10 in the delete colour. (Last: its closing draws the window again.)
  sub_cluster_assignments[1] = 10;
  sub_cluster_assignments[3] = 3;
  n_template2 = 2;
  DialogColouring labels(true);
  draw_event_times_plot(rows, true, false);
  EXPECT_TRUE(column_has(42, int32_t(delete_colour())));
  EXPECT_TRUE(column_has(500, int32_t(subcluster_colours[3])));
}

TEST_F(TimePlot, SingleModeAndRanges) {
  ASSERT_TRUE(ensure_event_capacity(4));
  cluster_test::add_event(1000, 0.0f, 1, 3);
  cluster_test::add_event(2000, 0.0f, 1, 3);
  cluster_test::add_event(3000, 0.0f, 1, 1);
  ensure_template_channels();
  template_channels(3, 1) = 2;
  n_template_channels[3] = 1;
  current_cluster = 3;
  current_channel = 4;
  // Two rows for cluster 3's events: PC1 -1 and 5, PC2 7 and 2.
  const std::vector<float> pcs = {-1.0f, 5.0f, 7.0f, 2.0f};
  const float k = uv_per_bit / pc_voltage_scale.load();
  float top = 0.0f, bottom = 0.0f;
  time_plot_quantity = 3;
  event_value_range(pcs.data(), 2, top, bottom);
  EXPECT_FLOAT_EQ(top, 7.0f * k);
  EXPECT_FLOAT_EQ(bottom, 2.0f * k);
  time_plot_quantity = 1;  // anything but 3: column 1
  event_value_range(pcs.data(), 2, top, bottom);
  EXPECT_FLOAT_EQ(top, 5.0f * k);
  EXPECT_FLOAT_EQ(bottom, -1.0f * k);
  EXPECT_EQ(time_plot_quantity, 1);
  // No event of the current cluster: an inverted range.
  current_cluster = 2;
  event_value_range(pcs.data(), 0, top, bottom);
  EXPECT_FLOAT_EQ(top, -1.0e27f * k);
  EXPECT_FLOAT_EQ(bottom, 1.0e27f * k);
  float pp = 9.0f;
  max_event_peak_to_peak(pp);
  EXPECT_EQ(pp, 0.0f);
  // Single mode: the centre channel becomes current, labels colour.
  current_cluster = 3;
  time_plot_rect = {100, 50, 200, 150};
  draw_event_times_plot(PcRows{pcs.data(), 2, 2}, false, true);
  EXPECT_EQ(current_channel, 2);
  EXPECT_TRUE(show_subcluster_colours);
  max_event_peak_to_peak(pp);
  EXPECT_GE(pp, 0.0f);  // flat record: no peak or trough, height 0
}

// Two epochs with ten minutes between them (epoch 1 from 0 to 600 s,
// epoch 2 from 1200 s) on the 30-minute axis of 460 pixels: the gap from
// x = 193 to 346 is filled in (32, 32, 32) between the axis and the top,
// with its edges in (48, 18, 18); outside it the plot stays black.
TEST_F(TimePlot, GapBetweenEpochsIsFilled) {
  n_epochs = 2;
  epoch_start_time[1] = 0;
  epoch_start_time[2] = 1200;
  epoch_n_samples[1] = int64_t(600) * sampling_frequency;
  epoch_n_samples[2] = int64_t(600) * sampling_frequency;
  epoch_first_sample[1] = 1;
  epoch_first_sample[2] = epoch_n_samples[1] + 1;
  draw_event_times_plot(PcRows{}, true, false);
  for (int32_t x : {200, 270, 340})
    for (int32_t y : {25, 120, 215}) EXPECT_EQ(image_get_pixel(x, y), 0x202020) << x << "," << y;
  EXPECT_EQ(image_get_pixel(193, 120), 0x121230);
  EXPECT_EQ(image_get_pixel(346, 120), 0x121230);
  for (int32_t x : {150, 400}) EXPECT_EQ(image_get_pixel(x, 120), 0x000000) << x;
  n_epochs = 1;
  epoch_start_time[2] = epoch_n_samples[1] = epoch_n_samples[2] = epoch_first_sample[2] = 0;
}

TEST_F(TimePlot, SingleModeBeforeAnyTemplate) {
  // Sorted events can be shown before templates (and their channel lists)
  // exist: no centre channel then, and no crash.
  template_channels.free();
  ASSERT_TRUE(ensure_event_capacity(2));
  cluster_test::add_event(1000, 0.0f, 1, 1);
  current_cluster = 1;
  current_channel = 3;
  const std::vector<float> pcs = {1.0f, 2.0f};
  draw_event_times_plot(PcRows{pcs.data(), 1, 1}, false, false);
  EXPECT_EQ(current_channel, 0);
  float pp = 9.0f;
  max_event_peak_to_peak(pp);
  EXPECT_GE(pp, 0.0f);
}

// An event-based recording of one minute: each event is plotted at its own
// record's time stamp, also when realignment has moved it off the record
// (as it did before events kept to their records). Cluster 1's spikes at
// 5 s and 45 s (the second moved 17 samples back into the slot of the
// first's record), cluster 2's at 45 s on channel 2 (record 1 of its
// channel: the slot position of cluster 1's first spike). On the 460
// pixels from x = 40: 5 s at x = 78, 45 s at x = 385.
TEST_F(TimePlot, EventBasedEventsAtTheirOwnRecordsTimes) {
  const float duration = recording_duration;
  event_record_layout::Recording rec({{1, 5000.0, 1}, {1, 45000.0, 1, -17}, {2, 45000.0, 2}});
  recording_duration = 1.0f;
  const std::vector<float> pcs = {1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f};
  std::vector<TimePlotPoint> points;
  time_plot_points(PcRows{pcs.data(), 3, 3}, true, 510, 250, points);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].x, 78);
  EXPECT_EQ(points[1].x, 385);
  EXPECT_EQ(points[2].x, 385);
  recording_duration = duration;
}

}  // namespace
