// Tests of the Voltage Waveform Display dialog: the up-down mappings, the
// position fields and steps, the jumps to events, typed values that must
// be ignored, the menu command, and the window's mouse handlers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <filesystem>

#include "../core/lock_holder.h"
#include "displays/voltage_dialog.h"
#include "platform/run_log.h"
#include "displays/voltage_record.h"
#include "displays/voltage_traces.h"
#include "voltage_test_support.h"

namespace {

TEST(VoltageDialogMappings, UpDownPositionsAndScales) {
  struct Case {
    float scale;
    int32_t position;
    float scale_at_position;
  } cases[] = {{1.0f, 66, 0.975f}, {0.1f, 43, 0.1f}, {0.15f, 47, 0.1486f}, {0.2f, 50, 0.2f}, {1.0e-6f, 1, 0.0016f},
               {1.0e6f, 100, 28.3f}};
  for (const Case& c : cases) {
    EXPECT_EQ(voltage_scale_position(c.scale), c.position) << c.scale;
    EXPECT_NEAR(voltage_scale_from_position(c.position), c.scale_at_position, c.scale_at_position * 0.03f);
  }
  EXPECT_EQ(time_scale_position(1.0f), 1000);
  EXPECT_FLOAT_EQ(time_scale_from_position(1000), 1.0f);
  EXPECT_NEAR(time_scale_from_position(1005), 2.0f, 1e-5f);
  EXPECT_NEAR(time_scale_from_position(995), 0.5f, 1e-5f);
  // The time scale's up-down runs 1..2000: ln t / 0.13862942 + 1000, cut,
  // limited to the range (20: 21.61 steps up; 0.0001: 66.44 steps down;
  // 1e30: 498.3 steps up).
  EXPECT_EQ(time_scale_position(20.0f), 1021);
  EXPECT_EQ(time_scale_position(0.0001f), 933);
  EXPECT_EQ(time_scale_position(10.0f), 1016);
  EXPECT_EQ(time_scale_position(1.0e30f), 1498);
  EXPECT_EQ(time_scale_position(0.0f), 1);
  EXPECT_EQ(time_scale_position(std::numeric_limits<float>::infinity()), 2000);
  EXPECT_NEAR(time_scale_from_position(1016), 9.1896f, 1e-3f);
  EXPECT_NEAR(time_scale_from_position(934), 1.0627e-4f, 1e-8f);
  // Beyond single precision the power would be 0 or infinite; below 2^-126
  // (1.1486983 is 2^0.2 to eight digits: 630 steps below 1000) it would be a
  // denormal, which the settings file refuses as 0. The scale is the
  // smallest normal single or the largest, never a denormal, 0 or infinite.
  for (int32_t p : {1, 2, 300, 369, 370}) {
    EXPECT_GE(time_scale_from_position(p), 1.17549435e-38f) << "position " << p;
    EXPECT_TRUE(std::isnormal(time_scale_from_position(p))) << "position " << p;
  }
  EXPECT_EQ(time_scale_from_position(1), std::numeric_limits<float>::min());
  EXPECT_EQ(time_scale_from_position(300), std::numeric_limits<float>::min());
  // Ten positions higher the power is about 2^-124 = 4.7019774e-38, a
  // normal single and its own scale.
  EXPECT_NEAR(time_scale_from_position(380), 4.7019774e-38f, 4.7019774e-38f * 1e-4f);
  EXPECT_EQ(time_scale_from_position(2000), std::numeric_limits<float>::max());
  EXPECT_TRUE(std::isfinite(time_scale_from_position(1600)));
}

// Every position of the scale up-downs opens where the up-down left it:
// the value of a position falls short of the position in the rule (0.2 x
// 1.104089^6 = 0.3618 gives (ln 0.3618 + 1.609438) / 0.09902101 + 50 =
// 55.99998 at position 56), and the up-down stands at the position whose
// value is the scale itself.
TEST(VoltageDialogMappings, EveryUpDownPositionComesBack) {
  int fell_short = 0;
  for (int32_t p = 1; p <= 100; ++p) {
    const float s = voltage_scale_from_position(p);
    const double rule = (std::log(double(s)) + 1.609438) / 0.09902101 + 50.0;
    if (int32_t(rule) < p) ++fell_short;
    EXPECT_EQ(voltage_scale_position(s), p) << s;
  }
  EXPECT_GT(fell_short, 0);
  for (int32_t p = 1; p <= 2000; ++p) {
    const float t = time_scale_from_position(p);
    // The smallest normal single stands for every step up to 370 and the
    // largest for every step above 1639.
    if (t <= std::numeric_limits<float>::min() || t == std::numeric_limits<float>::max()) continue;
    EXPECT_EQ(time_scale_position(t), p) << t;
  }
}

class VoltageDialog : public VoltageRecordTest {
 protected:
  platform::Dialog d;
  void open(int32_t n_ch = 8, int32_t ns = 300000) {
    make_recording(n_ch, ns);
    show_voltage_record();
    ASSERT_TRUE(d.init(id_voltage_dialog));
    init_voltage_dialog(d);
  }
  int32_t lead() const { return voltage_event_lead; }
  // Clusters 1 and 2, one event each (cluster 2's at sample 1000 on
  // channel 5, its template channel), cluster 1 current.
  void two_clusters() {
    make_recording(8, 300000);
    ASSERT_TRUE(ensure_template_channels());
    n_clusters = 2;
    template_channels(2, 1) = 5;
    add_event(1000, 5, 2);
    add_event(40000, 4, 1);
    current_cluster = 1;
  }
};

TEST_F(VoltageDialog, OpeningSetsControlsAndSnapsTheScales) {
  voltage_display_scale = 0.15f;
  voltage_display_start = 400000;  // beyond the record: limited to n_samples - width
  open();
  EXPECT_EQ(d.get_int(id_vd_voltage_scale_spin), 47);
  EXPECT_NEAR(voltage_display_scale, 0.1486f, 1e-4f);
  EXPECT_EQ(d.get_int(id_vd_time_scale_spin), 1000);
  EXPECT_EQ(voltage_display_start, 300000 - 790);
  // Trackbar: trunc(269 x (299210 - 1) / 300000) + 1 = trunc(268.29) + 1
  // is 269, but the start is that of position 270 (the record's end, as
  // the trackbar's callback limits it): the trackbar stands at 270.
  EXPECT_EQ(d.get_int(id_vd_position_trackbar), 270);
  EXPECT_EQ(d.get_int(id_vd_channel_scroll), 1);
  EXPECT_FALSE(d.get_logical(id_vd_proto_events));
  EXPECT_FALSE(d.is_enabled(id_vd_proto_events));
  EXPECT_EQ(d.get_text(id_vd_spacing_edit), "20");
  EXPECT_EQ(lead(), 150);
  // 299210 / 30000 / 60 = 0.16622778 minutes; 8 characters leave room for
  // 7 decimals after the point.
  EXPECT_EQ(d.get_text(id_vd_minutes), ".1662278");
}

// The time-scale up-down runs 1..2000. Its ends give the smallest normal
// and the largest single (the power itself would be 0 and infinite there),
// drawn like any other scale; a typed scale is any above 0, drawn at once,
// and moves the up-down to its position: 20 to 1021, 1e30 to 1498 and
// 1e-30 to 501. The next refresh keeps the typed scale (the up-down stands
// where the scale puts it); a step of the up-down takes the step's value.
TEST_F(VoltageDialog, TimeScaleUpDownRunsThroughItsWholeRange) {
  open();
  ASSERT_TRUE(d.user_set_int(id_vd_time_scale_spin, 2000));
  EXPECT_EQ(d.get_int(id_vd_time_scale_spin), 2000);
  EXPECT_EQ(voltage_time_scale, std::numeric_limits<float>::max());
  ASSERT_TRUE(d.user_set_int(id_vd_time_scale_spin, 1));
  EXPECT_EQ(d.get_int(id_vd_time_scale_spin), 1);
  EXPECT_EQ(voltage_time_scale, std::numeric_limits<float>::min());
  ASSERT_TRUE(d.user_set_int(id_vd_time_scale_spin, 1016));
  EXPECT_EQ(d.get_text(id_vd_time_scale_edit), " 9.19");
  for (auto [typed, scale, position] : {std::tuple<const char*, float, int>{"20", 20.0f, 1021},
                                        {"10", 10.0f, 1016},
                                        {"1e30", 1.0e30f, 1498},
                                        {"1e-30", 1.0e-30f, 501}}) {
    ASSERT_TRUE(d.user_set_text(id_vd_time_scale_edit, typed));
    EXPECT_FALSE(d.is_refused(id_vd_time_scale_edit)) << d.refusal(id_vd_time_scale_edit);
    EXPECT_EQ(voltage_time_scale, scale) << typed;
    EXPECT_EQ(d.get_int(id_vd_time_scale_spin), position) << typed;
  }
  for (const char* refused : {"0", "-1"}) {
    ASSERT_TRUE(d.user_set_text(id_vd_time_scale_edit, refused));
    EXPECT_TRUE(d.is_refused(id_vd_time_scale_edit)) << refused;
    EXPECT_EQ(voltage_time_scale, 1.0e-30f) << refused;
  }
  ASSERT_TRUE(d.user_set_text(id_vd_time_scale_edit, "20"));
  d.user_set_int(id_vd_fine, 1);  // a refresh: the up-down did not move
  EXPECT_EQ(voltage_time_scale, 20.0f);
  EXPECT_EQ(d.get_int(id_vd_time_scale_spin), 1021);
  ASSERT_TRUE(d.user_set_int(id_vd_time_scale_spin, 1022));
  EXPECT_NEAR(voltage_time_scale, 21.112f, 1e-3f);  // 1.1486983^22
  ASSERT_TRUE(d.user_set_text(id_vd_time_scale_edit, "1"));
}

// What the dialog's controls were left at, every opening shows again: the
// scales (56 of the voltage scale fell to 55 at each opening), the record's
// position (the trackbar one lower than the start it moved to) and the
// channel scroll (a scroll by the bar at a small spacing, or past the last
// trace, came back at the first visible row).
TEST_F(VoltageDialog, ReopeningKeepsEveryPosition) {
  open(16);
  struct Move {
    int control, position;
  };
  for (const Move& m : {Move{id_vd_voltage_scale_spin, 56}, Move{id_vd_time_scale_spin, 1021},
                        Move{id_vd_time_scale_spin, 637}, Move{id_vd_position_trackbar, 270},
                        Move{id_vd_position_trackbar, 77}, Move{id_vd_spacing_spin, 2}, Move{id_vd_channel_scroll, 5},
                        Move{id_vd_spacing_spin, 20}, Move{id_vd_channel_scroll, 22}}) {
    SCOPED_TRACE(std::to_string(m.control) + " at " + std::to_string(m.position));
    ASSERT_TRUE(d.user_set_int(m.control, m.position));
    const float scale = voltage_display_scale, time_scale = voltage_time_scale;
    const int32_t start = voltage_display_start, offset = voltage_trace_offset;
    std::map<int, int> positions;
    for (int id : {id_vd_voltage_scale_spin, id_vd_time_scale_spin, id_vd_position_trackbar, id_vd_spacing_spin,
                   id_vd_channel_scroll})
      positions[id] = d.get_int(id);
    for (int opening = 1; opening <= 3; ++opening) {
      platform::Dialog again;
      ASSERT_TRUE(again.init(id_voltage_dialog));
      init_voltage_dialog(again);
      for (const auto& [id, p] : positions) EXPECT_EQ(again.get_int(id), p) << "control " << id;
      EXPECT_EQ(voltage_display_scale, scale);
      EXPECT_EQ(voltage_time_scale, time_scale);
      EXPECT_EQ(voltage_display_start, start);
      EXPECT_EQ(voltage_trace_offset, offset);
    }
  }
}

TEST_F(VoltageDialog, GoToIndex) {
  open();
  voltage_display_start = 777;
  ASSERT_TRUE(d.user_set_text(id_vd_index_edit, "50"));
  EXPECT_EQ(voltage_display_start, 777);
  ASSERT_TRUE(d.user_set_text(id_vd_index_edit, "51"));
  EXPECT_EQ(voltage_display_start, 1);  // max(1, 51 - 150)
  EXPECT_FALSE(mark_selected_event);
  ASSERT_TRUE(d.user_set_text(id_vd_index_edit, "20000.7"));
  EXPECT_EQ(voltage_display_start, 20000 - 150);
  for (const char* ignored : {"abc", "3 4", "", "300000"}) {
    ASSERT_TRUE(d.user_set_text(id_vd_index_edit, ignored));
    EXPECT_EQ(voltage_display_start, 20000 - 150) << ignored;
  }
}

TEST_F(VoltageDialog, CoarseAndFineSteps) {
  open();
  // At time scale 1.0: 250 samples coarse, 5 + 10 fine.
  voltage_display_start = 10000;
  d.user_set_int(id_vd_coarse, 1);
  EXPECT_EQ(voltage_display_start, 10250);
  EXPECT_EQ(d.get_int(id_vd_coarse), 0);
  d.user_set_int(id_vd_coarse, -1);
  EXPECT_EQ(voltage_display_start, 10000);
  d.user_set_int(id_vd_fine, 1);
  EXPECT_EQ(voltage_display_start, 10015);
  d.user_set_int(id_vd_fine, -3);
  EXPECT_EQ(voltage_display_start, 10000);
  // Each click moves the start by the step's whole samples, the same either
  // way: at 2.0 (five steps up) 250 / 2 = 125 coarse and 5 + 10 / 2 = 10
  // fine; at 1.1486983 (one step up) 250 / 1.1486983 = 217.64 gives 217 and
  // 5 + 10 / 1.1486983 = 13.71 gives 13.
  struct Step {
    int32_t position, coarse, fine;
  };
  for (const Step& st : {Step{1005, 125, 10}, Step{1001, 217, 13}}) {
    SCOPED_TRACE(st.position);
    ASSERT_TRUE(d.user_set_int(id_vd_time_scale_spin, st.position));
    voltage_display_start = 10000;
    d.user_set_int(id_vd_coarse, 1);
    EXPECT_EQ(voltage_display_start, 10000 + st.coarse);
    EXPECT_EQ(d.get_text(id_vd_index_edit), "    " + std::to_string(10000 + st.coarse));
    d.user_set_int(id_vd_coarse, -1);
    EXPECT_EQ(voltage_display_start, 10000);
    d.user_set_int(id_vd_coarse, -1);
    EXPECT_EQ(voltage_display_start, 10000 - st.coarse);
    voltage_display_start = 10000;
    d.user_set_int(id_vd_fine, -1);
    EXPECT_EQ(voltage_display_start, 10000 - st.fine);
    d.user_set_int(id_vd_fine, 1);
    EXPECT_EQ(voltage_display_start, 10000);
  }
  // At trackbar position 135 this record starts at 149443; one coarse
  // click right and one left come back to it.
  ASSERT_TRUE(d.user_set_int(id_vd_time_scale_spin, 1005));
  ASSERT_TRUE(d.user_set_int(id_vd_position_trackbar, 135));
  ASSERT_EQ(voltage_display_start, 149443);
  d.user_set_int(id_vd_coarse, 1);
  EXPECT_EQ(voltage_display_start, 149568);
  d.user_set_int(id_vd_coarse, -1);
  EXPECT_EQ(voltage_display_start, 149443);
  // Limits: never before sample 1, never past the end less the window.
  voltage_display_start = 50;
  d.user_set_int(id_vd_coarse, -1);
  EXPECT_EQ(voltage_display_start, 1);
  voltage_display_start = 300000 - 795;
  d.user_set_int(id_vd_fine, 1);
  EXPECT_EQ(voltage_display_start, 300000 - 790);
}

TEST_F(VoltageDialog, TrackbarMovesThroughTheRecord) {
  open();
  // Start: trunc((135 - 1) / 269 x 300000 + 1) = trunc(149443.38).
  d.user_set_int(id_vd_position_trackbar, 135);
  EXPECT_EQ(voltage_display_start, 149443);
  EXPECT_EQ(d.get_text(id_vd_index_edit), int_text(voltage_display_start, 9));
  d.user_set_int(id_vd_position_trackbar, 270);
  EXPECT_EQ(voltage_display_start, 300000 - 790);
  d.user_set_int(id_vd_position_trackbar, 1);
  EXPECT_EQ(voltage_display_start, 1);
}

TEST_F(VoltageDialog, ChannelScrollAndSpacing) {
  open(64);
  d.user_set_int(id_vd_channel_scroll, 11);
  EXPECT_EQ(voltage_trace_offset, 20 - 10 * 20 + 20);
  EXPECT_EQ(voltage_first_channel, 11);
  for (auto [typed, spacing] : {std::pair<const char*, int>{"0", 1}, {"900", 500}, {"33.9", 33}}) {
    ASSERT_TRUE(d.user_set_text(id_vd_spacing_edit, typed));
    EXPECT_EQ(voltage_channel_spacing, spacing) << typed;
    EXPECT_EQ(d.get_int(id_vd_spacing_spin), spacing);
  }
  ASSERT_TRUE(d.user_set_text(id_vd_spacing_edit, "x"));
  EXPECT_EQ(voltage_channel_spacing, 33);
  ASSERT_TRUE(d.user_set_text(id_vd_voltage_scale_edit, "1.0"));
  EXPECT_FLOAT_EQ(voltage_display_scale, 1.0f);
  EXPECT_EQ(d.get_int(id_vd_voltage_scale_spin), 66);
  ASSERT_TRUE(d.user_set_text(id_vd_voltage_scale_edit, "-2"));
  EXPECT_FLOAT_EQ(voltage_display_scale, 1.0f);
  // Any scale above 0 is taken and drawn: traces of a large one run off
  // the window (the up-down shows its top, 0.2 x 1.104089^50 = 28.3).
  for (auto [typed, scale] : {std::pair<const char*, float>{"5000", 5000.0f}, {"1e30", 1.0e30f}}) {
    ASSERT_TRUE(d.user_set_text(id_vd_voltage_scale_edit, typed));
    EXPECT_FALSE(d.is_refused(id_vd_voltage_scale_edit)) << d.refusal(id_vd_voltage_scale_edit);
    EXPECT_FLOAT_EQ(voltage_display_scale, scale) << typed;
    EXPECT_EQ(d.get_int(id_vd_voltage_scale_spin), 100) << typed;
  }
  ASSERT_TRUE(d.user_set_text(id_vd_voltage_scale_edit, "1.0"));
}

TEST_F(VoltageDialog, GoToEvent) {
  make_recording(8, 300000);
  n_clusters = 4;
  add_event(5000, 3, 0);
  add_event(90000, 7, 4);
  show_voltage_record();
  ASSERT_TRUE(d.init(id_voltage_dialog));
  init_voltage_dialog(d);
  ASSERT_TRUE(d.user_set_text(id_vd_event_edit, "2"));
  EXPECT_EQ(voltage_display_start, 90000 - 150);
  EXPECT_TRUE(mark_selected_event);
  EXPECT_EQ(marked_sample, 90000 - 150);
  EXPECT_EQ(marked_channel, 7);
  EXPECT_EQ(d.get_int(id_vd_cluster_spin), 4);
  EXPECT_EQ(d.get_text(id_vd_cluster_edit), "4");
  EXPECT_EQ(d.get_int(id_vd_channel_spin), 7);
  EXPECT_EQ(d.get_text(id_vd_index_edit), int_text(90000, 9));
  EXPECT_EQ(current_cluster, 1);  // not changed by going to an event
  // The marked event lies in the first drawn events.
  EXPECT_EQ(d.get_text(id_vd_first_shown), int_text(2, 8));
  for (const char* ignored : {"3", "0", "abc", "1 2"}) {
    ASSERT_TRUE(d.user_set_text(id_vd_event_edit, ignored));
    EXPECT_EQ(voltage_display_start, 90000 - 150) << ignored;
  }
}

TEST_F(VoltageDialog, NextEventInCluster) {
  make_recording(8, 300000);
  ASSERT_TRUE(ensure_template_channels());
  n_clusters = 2;
  template_channels(2, 1) = 5;
  add_event(1000, 5, 2);
  add_event(40000, 4, 1);
  add_event(60000, 5, 2);
  show_voltage_record();
  ASSERT_TRUE(d.init(id_voltage_dialog));
  init_voltage_dialog(d);
  voltage_display_start = 1;
  ASSERT_TRUE(d.user_set_text(id_vd_cluster_edit, "2"));
  EXPECT_EQ(current_cluster, 2);
  EXPECT_EQ(voltage_display_start, 1000 - 150);
  EXPECT_EQ(marked_channel, 5);
  EXPECT_EQ(d.get_text(id_vd_event_edit), int_text(1, 8));
  d.user_press(id_vd_go_to_cluster_event);
  EXPECT_EQ(voltage_display_start, 60000 - 150);
  EXPECT_EQ(d.get_text(id_vd_event_edit), int_text(3, 8));
  // No later event: the end of the record, both edits blank.
  d.user_press(id_vd_go_to_cluster_event);
  EXPECT_EQ(voltage_display_start, 300000 - 150);
  EXPECT_EQ(d.get_text(id_vd_event_edit), "");
  EXPECT_EQ(d.get_text(id_vd_index_edit), "");
  // A cluster number out of range is ignored: the number itself must lie
  // in 1..2 (2.5 does not, though its whole part would).
  for (const char* ignored : {"3", "2.5", "0.5"}) {
    ASSERT_TRUE(d.user_set_text(id_vd_cluster_edit, ignored));
    EXPECT_TRUE(d.is_refused(id_vd_cluster_edit)) << ignored;
    EXPECT_EQ(current_cluster, 2) << ignored;
  }
  ASSERT_TRUE(d.user_set_text(id_vd_cluster_edit, "1.7"));
  EXPECT_EQ(current_cluster, 1);
}

// Without clusters the cluster box has nothing to choose from: whatever
// is typed is refused with that reason, not with a range that runs from 1
// to 0, and the current cluster stays as it is.
TEST_F(VoltageDialog, WithoutClustersTheClusterBoxSaysThereIsNothingToChooseFrom) {
  open();
  ASSERT_EQ(n_clusters, 0);
  const std::string shown = d.get_text(id_vd_cluster_edit);
  ASSERT_EQ(shown, "1");
  const int32_t current = current_cluster;
  for (const char* text : {"1", "0", "abc"}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(d.user_set_text(id_vd_cluster_edit, text));
    EXPECT_TRUE(d.is_refused(id_vd_cluster_edit));
    EXPECT_EQ(d.refusal(id_vd_cluster_edit),
              "Not taken: \"" + std::string(text) + "\"; there is nothing to choose from; " + shown + " stays in use");
    EXPECT_EQ(current_cluster, current);
  }
}

TEST_F(VoltageDialog, NextEventOnChannelDoesNotWrap) {
  make_recording(8, 300000);
  add_event(1000, 6, 0);
  add_event(2000, 6, 0);
  add_event(3000, 2, 0);
  show_voltage_record();
  ASSERT_TRUE(d.init(id_voltage_dialog));
  init_voltage_dialog(d);
  voltage_display_start = 100000;
  ASSERT_TRUE(d.user_set_text(id_vd_channel_edit, "6"));
  EXPECT_EQ(voltage_display_start, 2000 - 150);  // the channel's last event again
  EXPECT_EQ(d.get_text(id_vd_event_edit), int_text(2, 8));
  EXPECT_EQ(marked_channel, 6);
  // A channel without events: the end of the record, edits blank.
  d.user_set_int(id_vd_channel_spin, 8);
  EXPECT_EQ(voltage_display_start, 300000 - 150);
  EXPECT_EQ(d.get_text(id_vd_event_edit), "");
  // The spin wrote its number into its edit.
  EXPECT_EQ(d.get_text(id_vd_channel_edit), "8");
}

TEST_F(VoltageDialog, GreyScaleAndBack) {
  open();
  d.user_press(id_vd_grey_scale);
  EXPECT_TRUE(voltage_grey_scale);
  d.user_press(id_vd_waveforms);
  EXPECT_FALSE(voltage_grey_scale);
  d.user_press(id_vd_msec_grid);
  EXPECT_FALSE(show_msec_grid);
  d.user_press(id_vd_reverse_contrast);
  EXPECT_TRUE(reverse_contrast);
  EXPECT_EQ(window_pixel(400, 300), 0x000000);
}

TEST_F(VoltageDialog, MenuCommandRunsTheDialog) {
  make_recording(4, 100000);
  bool ran = false;
  responder.expect_dialog(id_voltage_dialog, [&](platform::Dialog& dlg) {
    ran = true;
    dlg.user_set_text(id_vd_index_edit, "5000");
    dlg.user_press(id_vd_exit);
  });
  voltage_display_dialog();
  EXPECT_TRUE(ran);
  EXPECT_EQ(voltage_display_start, 5000 - 150);
  EXPECT_TRUE(platform::unit_is_open(voltage_unit));
}

// Whatever the dialog's callbacks and the pointer drew last (here a
// read-out line over the picture), the window shows one whole picture of
// the final settings once the dialog has closed.
TEST_F(VoltageDialog, ClosingRedrawsTheWholeWindow) {
  make_recording(4, 100000);
  fill_noise(10.0f);
  responder.expect_dialog(id_voltage_dialog, [&](platform::Dialog& dlg) {
    dlg.user_set_text(id_vd_index_edit, "7000");
    voltage_record_pointer_move(voltage_unit, 0, 0, 300, voltage_row_y(2, 1));
    dlg.user_press(id_vd_exit);
  });
  voltage_display_dialog();
  platform::Canvas after_close = platform::copy_unit_canvas(voltage_unit);
  redraw_voltage_record();
  platform::Canvas whole = platform::copy_unit_canvas(voltage_unit);
  if (const char* dir = std::getenv("BW_VOLTAGE_PNG_DIR")) {
    std::filesystem::create_directories(dir);
    after_close.save_png(std::string(dir) + "/voltage_dialog_closed.png");
  }
  ASSERT_EQ(after_close.width, whole.width);
  ASSERT_EQ(after_close.height, whole.height);
  EXPECT_TRUE(after_close.pixels == whole.pixels);
}

// A cluster chosen in the dialog becomes current, a change of the sorting
// state. While a paused run has lent the state to readers only, the dialog
// goes to the cluster's events at once and leaves the current cluster to
// the run (the run log says that the choice waits, and at the close that
// it was not made); while running work keeps the state, the cluster
// becomes current as soon as the state is free.
TEST_F(VoltageDialog, AClusterChosenBecomesCurrentOnlyWithTheStateHeldForWriting) {
  ASSERT_NO_FATAL_FAILURE(two_clusters());
  auto logged = [](const std::string& part) {
    for (const std::string& l : platform::run_log_lines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  };
  platform::run_log_clear();
  {
    LentSortingStateHolder paused;
    responder.expect_dialog(id_voltage_dialog, [&](platform::Dialog& dlg) {
      voltage_display_start = 1;
      dlg.user_set_text(id_vd_cluster_edit, "2");
      EXPECT_EQ(voltage_display_start, 1000 - 150) << "the cluster's first event";
      EXPECT_EQ(current_cluster, 1);
      EXPECT_TRUE(logged("Voltage waveform display: cluster 2 becomes the current cluster once running work lets "
                         "the sorting state go"));
      dlg.user_press(id_vd_exit);
    });
    voltage_display_dialog();
    EXPECT_EQ(current_cluster, 1);
    EXPECT_TRUE(logged("Voltage waveform display: not done, cluster 2 becomes the current cluster: running work "
                       "kept the sorting state while the dialog was open"));
  }
  pump_briefly();
  EXPECT_EQ(current_cluster, 1) << "a choice of a closed dialog";
  responder.expect_dialog(id_voltage_dialog, [&](platform::Dialog& dlg) {
    std::optional<HeldSortingState> busy(std::in_place);
    dlg.user_set_text(id_vd_cluster_edit, "2");
    pump_briefly();
    EXPECT_EQ(current_cluster, 1);
    busy.reset();
    EXPECT_TRUE(platform::pump_until([] { return current_cluster == 2; }, std::chrono::seconds(60)));
    dlg.user_press(id_vd_exit);
  });
  voltage_display_dialog();
  EXPECT_EQ(current_cluster, 2);
}

// While a paused run has lent the state to readers only, "2" typed into
// the cluster box goes to cluster 2's events and the choice waits; the
// refused "2x" after it changes nothing: the record stays at cluster 2's
// event, the box's reason names 2, and the closing line names cluster 2,
// the choice the taken key made.
TEST_F(VoltageDialog, ARefusedTextAtAPauseLeavesTheChoiceOfItsTakenKeyWhichTheClosingLineNames) {
  ASSERT_NO_FATAL_FAILURE(two_clusters());
  platform::run_log_clear();
  {
    LentSortingStateHolder paused;
    responder.expect_dialog(id_voltage_dialog, [&](platform::Dialog& dlg) {
      voltage_display_start = 1;
      dlg.user_type_text(id_vd_cluster_edit, "2");
      dlg.user_type_text(id_vd_cluster_edit, "2x");
      dlg.user_finish_text(id_vd_cluster_edit);
      EXPECT_EQ(voltage_display_start, 1000 - 150) << "cluster 2's first event, as the taken key left it";
      EXPECT_TRUE(dlg.is_refused(id_vd_cluster_edit));
      EXPECT_NE(dlg.refusal(id_vd_cluster_edit).find("; 2 stays in use"), std::string::npos)
          << dlg.refusal(id_vd_cluster_edit);
      dlg.user_press(id_vd_exit);
    });
    voltage_display_dialog();
  }
  const std::vector<std::string> lines = platform::run_log_lines();
  ASSERT_FALSE(lines.empty());
  std::string closing;
  for (const std::string& l : lines)
    if (l.find("Voltage waveform display: not done") != std::string::npos) closing = l;
  EXPECT_EQ(closing,
            "Voltage waveform display: not done, cluster 2 becomes the current cluster: running work kept the "
            "sorting state while the dialog was open");
  EXPECT_EQ(current_cluster, 1);
}

TEST_F(VoltageDialog, NoRecordingNoDialog) {
  responder.expect_message_box(1, "No recording data in memory");
  voltage_display_dialog();
  EXPECT_FALSE(platform::unit_is_open(voltage_unit));
}

TEST_F(VoltageDialog, DragPansFromThePressPoint) {
  make_recording(4, 100000);
  show_voltage_record();
  voltage_display_start = 5000;
  voltage_time_scale = 2.0f;
  platform::deliver_mouse_event(voltage_unit, platform::mouse_left_down, 1, 400, 200);
  platform::deliver_mouse_event(voltage_unit, platform::mouse_move, 1, 300, 210);
  EXPECT_EQ(voltage_display_start, 5050);
  EXPECT_EQ(voltage_trace_offset, 50);
  platform::deliver_mouse_event(voltage_unit, platform::mouse_move, 1, 500, 205);
  EXPECT_EQ(voltage_display_start, 4950);
  EXPECT_EQ(voltage_trace_offset, 45);
  // Before the start: sample 1; past the end: the last sample.
  platform::deliver_mouse_event(voltage_unit, platform::mouse_move, 1, 400 + 20000, 205);
  EXPECT_EQ(voltage_display_start, 1);
  platform::deliver_mouse_event(voltage_unit, platform::mouse_move, 1, 400 - 400000, 205);
  EXPECT_EQ(voltage_display_start, 100000);
  platform::deliver_mouse_event(voltage_unit, platform::mouse_left_up, 0, 10, 20);
  EXPECT_EQ(mouse_x, 10);
  EXPECT_EQ(mouse_y, 20);
  // A move without a button only updates the read-out.
  platform::deliver_mouse_event(voltage_unit, platform::mouse_move, 0, 33, 44);
  EXPECT_EQ(voltage_display_start, 100000);
  EXPECT_EQ(mouse_x, 33);
}

}  // namespace
