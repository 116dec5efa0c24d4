// Tests of the voltage record drawing: the column rule at each time scale
// and its bounds at the end of the record, grid and scale bars, event
// overlays and their counts, the template-channel marks, the read-out, the
// grey-scale view, and the first view of 4, 17 and 64 channels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <chrono>
#include <filesystem>

#include "../core/lock_holder.h"
#include "core/proto_event_state.h"
#include "displays/display_colours.h"
#include "displays/voltage_record.h"
#include "displays/voltage_traces.h"
#include "voltage_test_support.h"

namespace {

class VoltageTraces : public VoltageRecordTest {
 protected:
  // Opens the window and draws the traces; returns (first event, count).
  std::pair<int32_t, int32_t> draw() {
    int32_t w = window_layout.voltage_win_width, h = window_layout.voltage_win_height;
    open_voltage_window(w, h);
    image_init(window_layout.voltage_win_width, window_layout.voltage_win_height);
    int32_t first = -1, n = -1;
    draw_voltage_traces(first, n, false);
    return {first, n};
  }
};

TEST_F(VoltageTraces, ColumnRuleAtEachTimeScale) {
  make_recording(2, 5000);
  for (int32_t s = 1; s <= 5000; ++s) voltage_data(s, 2) = int16_t((s * 37) % 2001 - 1000);
  voltage_display_start = 100;
  // 1.0: the stored samples.
  voltage_time_scale = 1.0f;
  for (int32_t k : {0, 1, 2, 50, 700}) EXPECT_EQ(voltage_column_value(2, k), voltage_data(100 + k, 2)) << k;
  // 2.0: even columns stored, odd columns the half-way value.
  voltage_time_scale = 2.0f;
  for (int32_t k : {2, 4, 100}) EXPECT_EQ(voltage_column_value(2, k), voltage_data(100 + k / 2, 2)) << k;
  for (int32_t k : {3, 5, 101})
    EXPECT_EQ(voltage_column_value(2, k), int32_t(sinc_interpolate(100 + k / 2, 2, 5))) << k;
  // 0.5: every second stored sample, unfiltered.
  voltage_time_scale = 0.5f;
  for (int32_t k : {1, 2, 333}) EXPECT_EQ(voltage_column_value(2, k), voltage_data(100 + 2 * k, 2)) << k;
}

TEST_F(VoltageTraces, ReadsStayInsideTheRecordAtTheEndForAnyWidth) {
  make_recording(1, 3000);
  // The spare capacity after the last sample holds a value that must never be shown.
  for (int64_t s = 3001; s <= voltage_data.upper(0); ++s) voltage_data(s, 1) = 1234;
  voltage_data(3000, 1) = 77;
  voltage_display_start = 2990;
  for (float ts : {1.0f, 2.0f, 0.5f, 0.1f}) {
    SCOPED_TRACE(ts);
    voltage_time_scale = ts;
    for (int32_t k = 0; k <= 20000; ++k) EXPECT_NE(voltage_column_value(1, k), 1234);
  }
  voltage_time_scale = 1.0f;
  EXPECT_EQ(voltage_column_value(1, 10), 77);
  EXPECT_EQ(voltage_column_value(1, 11), 0);
  // A window far wider than the spare capacity, drawn in both modes.
  window_layout.voltage_win_width = 2400;
  window_layout.voltage_win_height = 500;
  draw();
  int32_t first = 0, n = 0;
  draw_voltage_grey_scale(first, n);
  voltage_time_scale = 3.0f;
  draw();
}

TEST_F(VoltageTraces, GridAndBarsAt30kHz) {
  make_recording(2, 30000);
  struct Case {
    float time_scale;
    int32_t grid_step_px;  // distance between grid lines
    int32_t bar_px;
  } cases[] = {{1.0f, 30, 300}, {2.0f, 60, 300}, {0.25f, 75, 75}, {3.0f, 90, 90}};  // 10, 5, 10 and 1 ms bars
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time_scale);
    voltage_time_scale = c.time_scale;
    draw();
    int32_t L = 16, W = 790;
    EXPECT_EQ(image_get_pixel(L + c.grid_step_px, 50), rgb_of(224, 224, 224));
    EXPECT_EQ(image_get_pixel(L + c.grid_step_px + 5, 50), 0xFFFFFF);
    int32_t x0 = W - c.bar_px - 20;
    EXPECT_EQ(image_get_pixel(x0, 3), 0);
    EXPECT_EQ(image_get_pixel(x0 + c.bar_px, 4), 0);
    EXPECT_EQ(image_get_pixel(x0 - 1, 3), 0xFFFFFF);
    // 200 µV at 0.1 pixels per µV: 20 pixels down from y = 30.
    EXPECT_EQ(image_get_pixel(W - 25, 50), 0);
    EXPECT_EQ(image_get_pixel(W - 24, 30), 0);
  }
}

TEST_F(VoltageTraces, MarginAndLabelWidthFrom100Channels) {
  make_recording(100, 2000);
  voltage_channel_spacing = 5;
  voltage_trace_offset = 20;
  show_msec_grid = false;
  draw();
  // The flat traces start at the margin: 24 from 100 channels on.
  EXPECT_EQ(image_get_pixel(24, 20), 0);
  EXPECT_EQ(image_get_pixel(23, 20), 0xFFFFFF);
  EXPECT_EQ(voltage_left_margin(), 24);
}

TEST_F(VoltageTraces, FirstVisibleRow) {
  make_recording(8, 2000);
  struct Case {
    int32_t spacing, offset, first;
  } cases[] = {{20, 40, 1}, {20, -60, 6}, {20, -40, 5}, {30, -1000, 5}};
  for (const Case& c : cases) {
    voltage_first_channel = 5;
    voltage_channel_spacing = c.spacing;
    voltage_trace_offset = c.offset;
    find_first_visible_channel();
    EXPECT_EQ(voltage_first_channel, c.first) << c.spacing << " " << c.offset;
  }
}

TEST_F(VoltageTraces, EventBoxesMarkersAndCounts) {
  make_recording(4, 30000);
  show_msec_grid = false;
  show_cluster_numbers = false;
  n_clusters = 5;
  voltage_display_start = 1001;
  add_event(500, 1, 1);    // before the window
  add_event(1005, 1, 2);   // x = 20: not beyond the margin + 8
  add_event(1100, 2, 3);   // x = 115 on row 2 (y 60)
  add_event(1200, 3, 0);   // no cluster, row 3 (y 80)
  add_event(1300, 4, 3, 1);
  add_event(1761, 4, 3);   // x = 776: not before the right edge less 28
  auto [first, n] = draw();
  EXPECT_EQ(first, 3);
  EXPECT_EQ(n, 3);
  auto lightened = [](int32_t c) {
    int32_t r = c & 255, g = (c >> 8) & 255, b = (c >> 16) & 255;
    return rgb_of(r + (255 - r) / 3, g + (255 - g) / 3, b + (255 - b) / 3);
  };
  EXPECT_EQ(image_get_pixel(115 - 8, 60 - 10), lightened(cluster_colour(3)));
  EXPECT_EQ(image_get_pixel(115 + 8, 60 + 10), lightened(cluster_colour(3)));
  EXPECT_EQ(image_get_pixel(115 + 9, 62), 0xFFFFFF);
  EXPECT_EQ(image_get_pixel(215, 80 + 5), lightened(rgb_of(216, 216, 216)));
  EXPECT_EQ(image_get_pixel(315 + 6, 100 + 7), 0xFFFFFF);  // label-1 dot
  EXPECT_EQ(image_get_pixel(315 + 5, 100 + 7), lightened(cluster_colour(3)));
  // Traces lie on top of the boxes.
  EXPECT_EQ(image_get_pixel(115, 60), 0);

  // Small markers instead of boxes, blue on the cluster's centre channel.
  show_cluster_colours = false;
  show_template_channel = true;
  ASSERT_TRUE(ensure_template_channels());
  template_channels(3, 1) = 4;
  draw();
  EXPECT_EQ(image_get_pixel(115, 100 + 2), rgb_of(0, 0, 255));   // event 3 moved to row 4
  EXPECT_EQ(image_get_pixel(115, 60 + 2), 0xFFFFFF);
  EXPECT_EQ(image_get_pixel(215, 80 - 2), rgb_of(255, 0, 0));    // no cluster: own row, red
  EXPECT_EQ(image_get_pixel(315, 100 - 2), rgb_of(255, 0, 0));   // already on its centre channel
}

// At every time scale the events drawn are exactly those whose column lies
// strictly between the margin + 8 and the right edge - 28, counted here
// one by one.
TEST_F(VoltageTraces, EventsInViewAtTheEdgesOfTheColumns) {
  make_recording(2, 30000);
  show_msec_grid = false;
  voltage_display_start = 1001;
  for (int32_t t = 990; t <= 2200; ++t) add_event(t, 1 + t % 2, 0);
  add_event(2200, 1, 0);  // equal times
  add_event(2200, 2, 0);
  for (float scale : {1.0f, 0.37f, 2.5f, 4.0f}) {
    SCOPED_TRACE(scale);
    voltage_time_scale = scale;
    int32_t expected_first = 0, expected_n = 0;
    for (int32_t i = 1; i <= n_events; ++i) {
      int32_t x = int32_t(float(int64_t(event_time[i]) - voltage_display_start) * scale + 16.0f);
      if (16 + 8 < x && x < 790 - 28) {
        if (expected_first == 0) expected_first = i;
        ++expected_n;
      }
    }
    auto [first, n] = draw();
    EXPECT_EQ(first, expected_first);
    EXPECT_EQ(n, expected_n);
  }
}

// An event list out of time order (a realignment moves events past their
// neighbours): every event in view is drawn and counted, and no other.
// Start 1001, time scale 1, margin 16: x = t - 985, and an event is in
// view when 24 < x < 762, that is for 1010 <= t <= 1746.
TEST_F(VoltageTraces, EventsOutOfTimeOrder) {
  make_recording(4, 30000);
  show_msec_grid = false;
  n_clusters = 5;
  voltage_display_start = 1001;
  add_event(900, 1, 1);   // 1: before the view
  add_event(1010, 1, 2);  // 2: x = 25, in view
  add_event(1009, 2, 2);  // 3: x = 24, out, though after event 2 in the list
  add_event(1500, 2, 3);  // 4: x = 515, in
  add_event(1400, 3, 4);  // 5: x = 415, in, earlier than event 4
  add_event(1746, 3, 0);  // 6: x = 761, in
  add_event(1747, 4, 1);  // 7: x = 762, out
  add_event(1700, 4, 5);  // 8: x = 715, in, after an event beyond the view
  add_event(950, 1, 1);   // 9: before the view, at the end of the list
  // In view: events 2, 4, 5, 6 and 8; the first is 2 and five are counted,
  // so the dialog's bound reads 2 to 2 + 5 - 1 = 6.
  auto [first, n] = draw();
  EXPECT_EQ(first, 2);
  EXPECT_EQ(n, 5);
  // Boxes (x - 8..x + 8 on the row's y - 10..y + 10): event 8 on row 4
  // (y 100), event 5 on row 3 (y 80); none at event 3's column on row 2
  // (y 60) left of event 2's box, and none for event 7.
  auto box = [](int32_t k) {
    int32_t c = cluster_colour(k), r = c & 255, g = (c >> 8) & 255, b = (c >> 16) & 255;
    return rgb_of(r + (255 - r) / 3, g + (255 - g) / 3, b + (255 - b) / 3);
  };
  EXPECT_EQ(image_get_pixel(715 - 8, 100 - 10), box(5));
  EXPECT_EQ(image_get_pixel(415 + 8, 80 + 10), box(4));
  EXPECT_EQ(image_get_pixel(515 - 8, 60 + 10), box(3));
  EXPECT_EQ(image_get_pixel(24 - 8, 60 + 10), 0xFFFFFF);
  EXPECT_EQ(image_get_pixel(762 + 8, 100 + 10), 0xFFFFFF);
  // Cluster 5's number above event 8: written at (715 - 10, 100 - 1 - 19).
  int ink = 0;
  for (int x = 700; x <= 740; ++x)
    for (int y = 78; y <= 92; ++y) ink += window_pixel(x, y) == 0;
  EXPECT_GT(ink, 5);

  // Grey scale: x = t - 1001 + 16 = t - 985 again, in view for 16 < x <
  // 790, that is 1002 <= t <= 1774: events 2 to 8. The first is the one
  // on the lowest row (row 1: event 2), seven are counted.
  int32_t w = 790, h = 600;
  open_voltage_window(w, h);
  image_init(790, 600);
  draw_voltage_grey_scale(first, n);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(n, 7);
}

TEST_F(VoltageTraces, ClusterNumbersAboveTheirEvents) {
  make_recording(4, 30000);
  show_msec_grid = false;
  n_clusters = 5;
  voltage_display_start = 1001;
  add_event(1100, 2, 3);  // x = 115, number at (105, 40) in the small font
  auto black_in_number_box = [&] {
    int n = 0;
    for (int x = 100; x <= 140; ++x)
      for (int y = 42; y <= 55; ++y) n += window_pixel(x, y) == 0;
    return n;
  };
  show_cluster_numbers = false;
  draw();
  EXPECT_EQ(black_in_number_box(), 0);
  show_cluster_numbers = true;
  draw();
  EXPECT_GT(black_in_number_box(), 5);
}

// The labels are drawn once over the fresh picture: the window shows the
// picture (the off-screen image) everywhere except on the labels' own ink,
// black or red. Channel 1 holds -60 µV throughout, so at 0.1 pixels per
// µV its trace runs 6 pixels below its row (y = 40), through the number
// of an event on channel 2 (its box from (105, 40), in the small font);
// the "10 ms" label sits over the tops of the grid lines.
TEST_F(VoltageTraces, LabelsLeaveTheTracesAndTheGridUnderThem) {
  make_recording(4, 30000);
  for (int32_t s = 1; s <= n_samples; ++s) voltage_data(s, 1) = -60;
  n_clusters = 5;
  voltage_display_start = 1001;
  add_event(1100, 2, 3);  // x = 115
  draw();
  const platform::Canvas c = platform::copy_unit_canvas(voltage_unit);
  const uint32_t black = 0x000000, red = uint32_t(rgb_of(255, 0, 0));
  int32_t ink = 0, changed = 0, trace_under_number = 0, trace_lost = 0;
  for (int y = 0; y < std::min(c.height, 600); ++y)
    for (int x = 0; x < std::min(c.width, 790); ++x) {
      const uint32_t picture = uint32_t(image_get_pixel(x + 1, y + 1)), shown = c.get_bgr(x, y);
      if (x >= 105 && x <= 130 && y >= 40 && y <= 52 && picture == black) {
        ++trace_under_number;
        trace_lost += shown != black;
      }
      if (shown == picture) continue;
      if (shown == black || shown == red)
        ++ink;
      else
        ++changed;
    }
  EXPECT_GT(ink, 50);
  EXPECT_EQ(changed, 0);
  EXPECT_GE(trace_under_number, 20);
  EXPECT_EQ(trace_lost, 0);
}

TEST_F(VoltageTraces, MarkedEventRing) {
  make_recording(4, 30000);
  show_msec_grid = false;
  voltage_display_start = 1001;
  voltage_event_lead = 150;
  mark_selected_event = true;
  marked_sample = 1001;  // the event at 1151: x = 166
  marked_channel = 3;
  draw();
  EXPECT_EQ(image_get_pixel(166, 80 + 18), rgb_of(255, 96, 96));
}

TEST_F(VoltageTraces, ProtoEventsSitOnTheTrace) {
  make_recording(4, 30000, 0.5f);
  show_msec_grid = false;
  voltage_display_start = 1001;
  voltage_display_scale = 0.2f;
  voltage_data(1201, 3) = 100;  // 10 pixels above row 3 (y 80)
  pe_time.assign(3, 0);
  pe_channel.assign(3, 0);
  pe_time[1] = 1201, pe_channel[1] = 3;
  pe_time[2] = 500, pe_channel[2] = 2;  // before the window
  n_proto_events = 2;
  proto_events_present = true;
  show_proto_events = true;
  draw();
  EXPECT_EQ(image_get_pixel(216 + 1, 70 + 1), rgb_of(0, 255, 0));
  // Grey scale: a green plus on the band of channel 3 (rows 31..40, middle 36).
  int32_t first = 0, n = 0;
  draw_voltage_grey_scale(first, n);
  EXPECT_EQ(image_get_pixel(216, 36 + 1), rgb_of(0, 255, 0));
  EXPECT_EQ(image_get_pixel(216 + 2, 36), image_get_pixel(216 + 2, 35));
  // Counts larger than the arrays are cut to them.
  n_proto_events = 1000;
  draw();
  show_proto_events = false;
  free_proto_events();
}

TEST_F(VoltageTraces, ReadoutFindsTheNearestTraceValue) {
  make_recording(2, 30000, 0.5f);
  voltage_display_start = 1001;
  voltage_display_scale = 0.2f;
  voltage_data(1101, 2) = -75;  // -37.5 µV: 7.5 pixels below row 2 (y 60)
  draw();
  mouse_x = 16 + 100 - 2 + 0;  // the column of sample 1101 is x = 116; the test is x - 2 near mouse_x
  mouse_y = 67;
  VoltageReadout r = voltage_readout();
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.channel, 2);
  EXPECT_FLOAT_EQ(r.microvolts, -37.5f);
  EXPECT_EQ(r.index, 1101);
  EXPECT_NEAR(r.minutes, 1101.0f / 30000.0f / 60.0f, 1e-7f);
  mouse_y = 67 + 5;  // 5 pixels from every trace
  EXPECT_FALSE(voltage_readout().found);
  // Drawing the read-out puts its box on the window.
  mouse_y = 67;
  int32_t first = 0, n = 0;
  draw_voltage_traces(first, n, true);
  EXPECT_EQ(window_pixel(380, 10), rgb_of(242, 242, 242));
}

// The read-out line is rewritten on every pointer move: the new text must
// replace the old one, not pile up on it. Two moves that find different
// values leave exactly what the second move alone would have left.
TEST_F(VoltageTraces, ReadoutReplacesTheOldText) {
  make_recording(2, 30000, 0.5f);
  fill_noise(20.0f);
  voltage_display_start = 1001;
  voltage_display_scale = 0.2f;
  draw();
  platform::Canvas clean = platform::copy_unit_canvas(voltage_unit);
  auto move_to = [](int x, int y) {
    voltage_record_pointer_move(voltage_unit, 0, 0, x, y);
  };
  // Two moves onto trace 2 at columns whose values differ, then back to
  // the second place on a freshly drawn window. At time scale 1 a pointer
  // at x reads the column drawn at pixel x + 2, column x + 2 - margin.
  const auto on_trace_2 = [](int x) {
    const int32_t k = x + 2 - voltage_left_margin();
    return voltage_row_y(2, 1) - int32_t(voltage_display_scale * uv_per_bit * voltage_column_value(2, k));
  };
  move_to(300, on_trace_2(300));
  ASSERT_TRUE(voltage_readout().found);
  int32_t x2 = 650, y2 = on_trace_2(650);
  move_to(x2, y2);
  ASSERT_TRUE(voltage_readout().found);
  platform::Canvas twice = platform::copy_unit_canvas(voltage_unit);
  platform::put_unit_canvas(voltage_unit, clean);
  move_to(x2, y2);
  platform::Canvas once = platform::copy_unit_canvas(voltage_unit);
  if (const char* dir = std::getenv("BW_VOLTAGE_PNG_DIR")) {
    std::filesystem::create_directories(dir);
    twice.save_png(std::string(dir) + "/readout_after_two_moves.png");
    once.save_png(std::string(dir) + "/readout_after_one_move.png");
  }
  int32_t differ = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < once.width; ++x) differ += once.get_bgr(x, y) != twice.get_bgr(x, y);
  EXPECT_EQ(differ, 0);
  // The values sit beside their labels, not on them: a column that holds
  // label ink when no value is shown is the same with the values shown.
  platform::put_unit_canvas(voltage_unit, clean);
  move_to(x2, 590);  // far from every trace: labels only
  ASSERT_FALSE(voltage_readout().found);
  platform::Canvas labels = platform::copy_unit_canvas(voltage_unit);
  const uint32_t red = uint32_t(rgb_of(255, 0, 0));
  int32_t ink_rows = 0, overwritten_columns = 0;
  for (int x = 0; x < labels.width; ++x) {
    bool label_ink = false, same = true;
    for (int y = 0; y < 24; ++y) {
      label_ink |= labels.get_bgr(x, y) == red;
      same &= labels.get_bgr(x, y) == once.get_bgr(x, y);
    }
    overwritten_columns += label_ink && !same;
  }
  for (int y = 0; y < 24; ++y) {
    bool ink = false;
    for (int x = 0; x < 500; ++x) ink |= once.get_bgr(x, y) == red;
    ink_rows += ink;
  }
  EXPECT_GT(ink_rows, 6);
  EXPECT_EQ(overwritten_columns, 0);
}

TEST_F(VoltageTraces, GreyScaleBandsAndMarks) {
  make_recording(4, 30000);
  voltage_display_start = 1;
  voltage_display_scale = 0.5f;
  voltage_data(10, 2) = 40;     // 127 + 0.5 * 2.25 * 40 = 172
  voltage_data(11, 2) = -1000;  // clamped to 0
  add_event(500, 3, 0);
  add_event(400, 4, 0);
  int32_t w = 790, h = 600;
  open_voltage_window(w, h);
  image_init(790, 600);
  int32_t first = 0, n = 0;
  draw_voltage_grey_scale(first, n);
  // 8 channels or fewer: bands 10 pixels high, row r from r * 10 + 1.
  // Column x shows sample start + x at pixel x + 16.
  EXPECT_EQ(image_get_pixel(9 + 16, 21), rgb_of(172, 172, 172));
  EXPECT_EQ(image_get_pixel(9 + 16, 30), rgb_of(172, 172, 172));
  EXPECT_EQ(image_get_pixel(10 + 16, 25), 0);
  EXPECT_EQ(image_get_pixel(11 + 16, 25), rgb_of(127, 127, 127));
  // Events: red plus on the middle line of their channel's band; the first
  // is the one on the lowest row.
  EXPECT_EQ(image_get_pixel(499 + 16, 36), rgb_of(255, 0, 0));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(n, 2);
}

TEST_F(VoltageTraces, TetrodeGroupsGetGaps) {
  make_recording(8, 2000);
  electrode_type = 4;
  EXPECT_EQ(voltage_row_y(4, 1), 100);
  EXPECT_EQ(voltage_row_y(5, 1), 140);
  EXPECT_EQ(voltage_row_y(5, 5), 120);
}

// The first view a reader gives: spacing (H - 80) / n up to 16 channels,
// else 20; start where the signal starts; scale from the mean noise.
TEST_F(VoltageTraces, InitialViewFor4_17And64Channels) {
  struct Case {
    int32_t channels, spacing, last_row;
  } cases[] = {{4, 130, 4}, {17, 20, 17}, {64, 20, 31}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    make_recording(c.channels, 60000);
    fill_noise(10.0f);
    voltage_channel_spacing = c.channels <= 16 ? (window_layout.voltage_win_height - 80) / c.channels : 20;
    voltage_trace_offset = voltage_channel_spacing + 20;
    find_voltage_display_start();
    mean_channel_noise();
    EXPECT_FLOAT_EQ(voltage_display_scale, float(voltage_channel_spacing) * 1.2f / 10.0f / 20.0f);
    voltage_grey_scale = true;
    show_voltage_record();
    EXPECT_FALSE(voltage_grey_scale);
    EXPECT_EQ(voltage_first_channel, 1);
    // Noise traces stay within their own band at the default spacing:
    // almost every trace pixel lies within half a spacing of its baseline.
    int32_t inside = 0, outside = 0;
    for (int32_t r = 1; r <= c.last_row; ++r) {
      int32_t y0 = voltage_row_y(r, 1);
      for (int32_t x = 40; x < 700; x += 3) {
        int32_t v = voltage_column_value(r, x - 16);
        int32_t y = int32_t(float(y0) - voltage_display_scale * uv_per_bit * float(v));
        (std::abs(y - y0) < voltage_channel_spacing / 2 ? inside : outside)++;
      }
    }
    EXPECT_GT(inside, 50 * outside);
    // Each visible row's channel label sits on the window, nothing below the last.
    if (const char* dir = std::getenv("BW_VOLTAGE_PNG_DIR")) {
      std::filesystem::create_directories(dir);
      platform::copy_unit_canvas(voltage_unit)
          .save_png(std::string(dir) + "/initial_" + std::to_string(c.channels) + ".png");
    }
    free_recording_arrays();
  }
}

TEST_F(VoltageTraces, StartPositionSkipsAConstantBeginning) {
  struct Case {
    int32_t samples, constant_until, start;
  } cases[] = {{1505, 0, 1}, {20000, 805, 805}, {20000, 20000 - 1000, 1}, {20000, 9050, 9105}};
  for (const Case& c : cases) {
    make_recording(5, c.samples);
    for (int32_t ch = 1; ch <= 5; ++ch)
      for (int32_t s = c.constant_until; s <= c.samples; ++s) voltage_data(s, ch) = int16_t(s % 7 + 1);
    if (c.constant_until == 0) voltage_data(600, 1) = 5;
    find_voltage_display_start();
    EXPECT_EQ(voltage_display_start, c.start) << c.samples << " " << c.constant_until;
    free_recording_arrays();
  }
}

TEST_F(VoltageTraces, NoiseScaleAndItsFallback) {
  make_recording(3, 2000, 2.0f);
  channel_noise[1] = 5.0f, channel_noise[2] = 7.0f, channel_noise[3] = 100.0f;
  channel_masked[3] = true;
  mean_channel_noise();
  EXPECT_FLOAT_EQ(voltage_display_scale, 20.0f * (1.2f / (6.0f * 2.0f)) / 20.0f);
  channel_masked[1] = channel_masked[2] = true;
  voltage_channel_spacing = 30;
  mean_channel_noise();
  EXPECT_FLOAT_EQ(voltage_display_scale, 1.5f);
}

TEST_F(VoltageTraces, RedrawNeverOpensTheWindow) {
  make_recording(2, 2000);
  redraw_voltage_record();
  EXPECT_FALSE(platform::unit_is_open(voltage_unit));
  show_voltage_record();
  EXPECT_TRUE(platform::unit_is_open(voltage_unit));
  EXPECT_EQ(platform::unit_title(voltage_unit), "synthetic.nsx");
}

TEST_F(VoltageTraces, NothingIsDrawnWithoutARecording) {
  int32_t first = 5, n = 5;
  draw_voltage_traces(first, n, false);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(n, 0);
  show_voltage_record();  // after closing: a white window
  EXPECT_EQ(window_pixel(100, 100), 0xFFFFFF);
}

}  // namespace

namespace {

// The pointer over the voltage record is the hand, during a pan and after.
TEST_F(VoltageTraces, HandOverTheRecordAndDuringItsPan) {
  make_recording(2, 30000);
  show_voltage_record();
  platform::set_unit_cursor(voltage_unit, platform::CursorShape::arrow);
  voltage_record_pointer_move(voltage_unit, platform::mouse_move, 0, 100, 100);
  EXPECT_EQ(platform::unit_cursor(voltage_unit), platform::CursorShape::hand);
  platform::set_unit_cursor(voltage_unit, platform::CursorShape::arrow);
  voltage_display_start = 5000;
  voltage_record_drag(voltage_unit, platform::mouse_left_down, 0, 300, 100);
  EXPECT_EQ(platform::unit_cursor(voltage_unit), platform::CursorShape::hand);
  voltage_record_pointer_move(voltage_unit, platform::mouse_move, platform::mouse_key_left, 290, 100);
  EXPECT_EQ(voltage_display_start, 5010);
  EXPECT_EQ(platform::unit_cursor(voltage_unit), platform::CursorShape::hand);
}

// A pan and the read-out read the record and the event list, which
// running work may reallocate or free (detection grows the event list,
// opening a recording frees the record). While it holds the state (another
// thread here), the view moves at once and the window is drawn once the
// state is free. While the holder changes values in place only (the
// filters), the window is drawn at once: the record can be browsed.
TEST_F(VoltageTraces, PanWhileTheStateIsBusyIsDrawnOnceItIsFreeOrAtOnceDuringInPlaceChanges) {
  make_recording(2, 30000);
  fill_noise(20.0f);
  show_voltage_record();
  voltage_display_start = 5000;
  voltage_record_drag(voltage_unit, platform::mouse_left_down, 0, 300, 100);
  auto pixels = [] { return platform::copy_unit_canvas(voltage_unit).pixels; };
  const auto at_5000 = pixels();
  {
    HeldSortingState held;
    voltage_record_pointer_move(voltage_unit, platform::mouse_move, platform::mouse_key_left, 200, 100);
    EXPECT_EQ(voltage_display_start, 5100);
    platform::pump_until([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(pixels(), at_5000) << "drawn while the state was busy";
  }
  ASSERT_TRUE(platform::pump_until([&] { return pixels() != at_5000; }, std::chrono::seconds(60)))
      << "not drawn once the state was free";
  const auto at_5100 = pixels();
  {
    HeldSortingState held(true);
    voltage_record_pointer_move(voltage_unit, platform::mouse_move, platform::mouse_key_left, 100, 100);
    EXPECT_EQ(voltage_display_start, 5200);
    EXPECT_NE(pixels(), at_5100) << "not drawn during changes in place";
  }
  voltage_window_button_up(voltage_unit, platform::mouse_left_up, 0, 100, 100);
}

}  // namespace
