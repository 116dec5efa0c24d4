// The Guided Merge and Split dialog: the voltage scale and its up-down,
// typed scales (0 and negatives refused), the fields of the pair, no pair
// to examine, and a review run from Begin with answers in the decision
// dialog, ending with the search order stored and every label cleared.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "../core/lock_holder.h"
#include "../templates/pc_fixture.h"
#include "clustering/cluster_edits.h"
#include "comparison_window.h"
#include "counting_front_end.h"
#include "correlogram_probe.h"
#include "core/autosort_settings.h"
#include "core/display_settings.h"
#include "core/open_dialogs.h"
#include "core/pair_index.h"
#include "core/pair_lists.h"
#include "core/pair_settings.h"
#include "core/preferences.h"
#include "core/state_lock.h"
#include "displays/voltage_record.h"
#include "graphics/window_units.h"
#include "pairs/guided_merge_dialog.h"
#include "pairs/guided_review.h"
#include "platform/gui_thread.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/run_log.h"
#include "platform/workers.h"
#include "resources.h"
#include "review/cluster_view_services.h"
#include "templates/template_builds.h"

namespace {

// GUI work processed for a short while: what waits for the sorting state
// must go on waiting meanwhile.

// Finish pressed in a decision dialog still open when its script returns
// (a failed assertion included), so that the review ends.
comparison_window::OnReturn finish_on_return(platform::Dialog& q) {
  return {[&q] {
    if (q.is_running()) q.user_press(1081);
  }};
}

TEST(GuidedMergeScale, PositionsAndValues) {
  EXPECT_FLOAT_EQ(ugm_scale_value(50), 0.2f);
  EXPECT_NEAR(ugm_scale_value(57), 0.4f, 1e-5);
  EXPECT_NEAR(ugm_scale_value(43), 0.1f, 1e-5);
  // (pixels per µV) -> up-down position
  for (auto [s, p] : {std::pair{0.5f, 59}, std::pair{0.2f, 50}, std::pair{0.4f, 57}, std::pair{0.1f, 43}})
    EXPECT_EQ(ugm_scale_position(s), p) << s;
  // Typed scales: the nearest step; 0 (refused) when not above 0 or off
  // the 100 steps.
  for (auto [v, p] : {std::pair{0.4f, 57}, std::pair{0.5f, 59}, std::pair{0.0f, 0}, std::pair{-1.0f, 0},
                      std::pair{1.0e6f, 0}, std::pair{NAN, 0}})
    EXPECT_EQ(ugm_typed_scale_position(v), p) << v;
}

class GuidedMergeDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_front_end(&fe_);
    resources::register_dialog_templates();
    cluster_test::make_line_recording(8, 200000, 25.0f, 3.0f, 20000);
    pc_test::default_pc_settings();
    for (int32_t e = 0; e < 120; ++e) {
      const int32_t k = 1 + e % 3;
      cluster_test::add_unit_spike(double(500 + 1500 * e), 0.0f, 25.0f * float(k), 120.0f);
      cluster_test::add_event(500 + 1500 * e, 0.0f, k + 1, k);
    }
    n_clusters = 3;
    for (int32_t k = 1; k <= 3; ++k) {
      make_cluster_template(k);
      pc_test::set_list(k, {k, k + 1, k + 2});
    }
    ASSERT_TRUE(ensure_pair_capacity(3));
    clear_pair_status_lists();
    n_bw_pairs = 3;
    distinct_overlap_threshold = 0.15f;
    distinct_correlation_threshold = 0.1f;
    pair_overlap[1] = 0.9f;   // (1,2)
    pair_overlap[2] = 0.05f;  // (1,3) distinct
    pair_overlap[3] = 0.5f;   // (2,3)
    for (int k = 1; k <= 3; ++k) pair_correlation[k] = 0.125f;
    pixels_per_uv = 0.5f;
    pair_search_order = 4;  // out of range: most overlap
    saved_autoscale_ = autoscale_voltage_and_positions;
    autoscale_voltage_and_positions = false;
  }
  void TearDown() override {
    // The test leaves no work running (a pair list still being built would
    // show itself in the next test's dialog).
    EXPECT_TRUE(platform::wait_for_workers(30000)) << "a worker of this test still runs";
    autoscale_voltage_and_positions = saved_autoscale_;
    platform::close_unit(voltage_unit);
    platform::set_front_end(nullptr);
    cluster_test::close_all();
  }
  // The Guided Merge and Split dialog with Begin pressed: its review runs
  // (answered by the decision dialogs expected after this) and the dialog
  // closes when it has ended.
  void expect_review_begun() {
    responder_.expect_dialog(142, [](platform::Dialog& d) {
      d.user_press(1067);
      ASSERT_TRUE(platform::pump_until([&] { return d.is_enabled(1067) && !d.busy(); }, std::chrono::seconds(60)));
      d.user_press(1);
    });
  }
  bool saved_autoscale_ = true;
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(GuidedMergeDialog, ReviewFromBeginToFinish) {
  sub_cluster_assignments[120] = 7;  // a label set elsewhere: cleared at the end
  responder_.expect_dialog(142, [](platform::Dialog& d) {
    // The pair the review starts with and its fields.
    EXPECT_TRUE(d.get_logical(1001));
    EXPECT_EQ(d.get_text(1004), "   1");
    EXPECT_EQ(d.get_text(1005), "   2");
    EXPECT_EQ(d.get_text(1035), "  0.13");
    EXPECT_EQ(d.get_text(1057), "  2/  4");
    EXPECT_EQ(d.get_text(1054), "   2");
    EXPECT_EQ(d.get_int(1036), 59);
    EXPECT_EQ(sub_cluster_assignments[1], 1);
    EXPECT_EQ(sub_cluster_assignments[2], 2);
    // A typed 0 changes nothing; 0.4 moves the up-down and swaps the order.
    d.user_set_text(1060, "0");
    EXPECT_EQ(d.get_int(1036), 59);
    EXPECT_EQ(pair_display_order, 1);
    d.user_set_text(1060, "0.4");
    EXPECT_EQ(d.get_int(1036), 57);
    EXPECT_EQ(pixels_per_uv, 0.4f);
    EXPECT_EQ(pair_display_order, -1);
    d.user_press(1081);       // help
    d.user_set_int(1003, 1);  // least overlap: Begin reads it
    d.user_press(1067);
    ASSERT_TRUE(platform::pump_until([&] { return d.is_enabled(1067) && !d.busy(); }, std::chrono::seconds(60)));
    EXPECT_EQ(d.get_text(1054), "   0");
    d.user_press(1);
  });
  responder_.expect_dialog(173, [](platform::Dialog& h) {
    EXPECT_EQ(h.title(), "Guided merge and split help");
    EXPECT_EQ(h.get_text(1005), "Selection of cluster pairs");
    EXPECT_NE(h.get_text(1004).find("stable"), std::string::npos);
    h.user_press(1);
  });
  // The review goes by least overlap: (2,3) distinct, then (1,2)
  // ambiguous; nothing is left: "Finished!".
  responder_.expect_dialog(143, [](platform::Dialog& q) { q.user_press(1067); });
  responder_.expect_dialog(143, [](platform::Dialog& q) { q.user_press(1077); });
  responder_.expect_message_box(platform::answer_ok, "Finished!");
  guided_merge_dialog();
  EXPECT_TRUE(responder_.all_used());
  EXPECT_TRUE(pair_user_distinct[3]);
  EXPECT_TRUE(pair_examined[1]);
  EXPECT_EQ(pair_search_order, 2);
  for (int32_t e = 1; e <= n_events; ++e) ASSERT_EQ(sub_cluster_assignments[e], 0) << e;
  EXPECT_FALSE(show_subcluster_colours);
}

// A dialog opened over the decision dialog (as a double click in a window
// opens View) deletes cluster 3 while pair (1,2) is shown: the decision
// dialog closes by itself, no decision is made, and the review chooses
// again from the two clusters left: (1,2), asked about once more.
TEST_F(GuidedMergeDialog, ADialogOverTheDecisionThatChangesTheClustersMakesTheReviewChooseAgain) {
  platform::run_log_clear();
  expect_review_begun();
  responder_.expect_dialog(143, [](platform::Dialog& q) {
    EXPECT_EQ(n_template1, 1);
    EXPECT_EQ(n_template2, 2);
    {
      OpenDialog over(108, "View, clean and split clusters");
      SortingStateLock state;
      delete_cluster(3);
    }
    EXPECT_FALSE(q.is_running()) << "closed without a decision";
  });
  responder_.expect_dialog(143, [](platform::Dialog& q) {
    EXPECT_EQ(n_clusters, 2);
    EXPECT_EQ(n_template1, 1);
    EXPECT_EQ(n_template2, 2);
    q.user_press(1077);  // ambiguous: nothing left to examine
  });
  responder_.expect_message_box(platform::answer_ok, "Finished!");
  guided_merge_dialog();
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  EXPECT_TRUE(pair_examined[1]);
  const std::vector<std::string> lines = platform::run_log_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "The clusters changed while another dialog was open: the guided merge chooses its pair again"),
            lines.end());
}

TEST_F(GuidedMergeDialog, FinishLeavesThePairsLeftToExamine) {
  // Finish at the first pair: (1,2) and (2,3) still need examination, and
  // the field says so; no "Finished!" box. Only a review that runs out of
  // pairs shows 0.
  responder_.expect_dialog(142, [](platform::Dialog& d) {
    EXPECT_EQ(d.get_text(1054), "   2");
    d.user_press(1067);
    ASSERT_TRUE(platform::pump_until([&] { return d.is_enabled(1067) && !d.busy(); }, std::chrono::seconds(60)));
    EXPECT_EQ(d.get_text(1054), "   2");
    d.user_press(1);
  });
  responder_.expect_dialog(143, [](platform::Dialog& q) { q.user_press(1081); });  // Finish
  guided_merge_dialog();
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  EXPECT_TRUE(ugm_finished);
}

TEST_F(GuidedMergeDialog, ManualSplitFromTheWorkerRunsWithoutTheLock) {
  // Merge and split from the review's worker opens the manual dialog on
  // this (the GUI) thread: the sorting state must be free while it waits,
  // since its buttons lock it to relabel and redraw. Revert then "Split as
  // shown" changes nothing, and the same pair comes up again.
  std::vector<int32_t> before(event_cluster.data() + 1, event_cluster.data() + n_events + 1);
  int32_t first_a = 0, first_b = 0, again_a = 0, again_b = 0;
  expect_review_begun();
  responder_.expect_dialog(143, [&](platform::Dialog& q) {
    first_a = n_template1;
    first_b = n_template2;
    q.user_press(1091);
  });
  responder_.expect_dialog(162, [](platform::Dialog& m) {
    SortingStateLock lock(std::chrono::milliseconds(5000));
    EXPECT_TRUE(lock.owns()) << "the worker holds the sorting state across the dialog";
    lock.unlock();
    m.user_press(1067);  // Revert
    m.user_press(1014);  // Split as shown
  });
  responder_.expect_dialog(143, [&](platform::Dialog& q) {
    again_a = n_template1;
    again_b = n_template2;
    q.user_press(1081);  // Finish
  });
  guided_merge_dialog();
  EXPECT_TRUE(responder_.all_used());
  EXPECT_EQ(again_a, first_a);
  EXPECT_EQ(again_b, first_b);
  EXPECT_EQ(n_clusters, 3);
  EXPECT_EQ(std::vector<int32_t>(event_cluster.data() + 1, event_cluster.data() + n_events + 1), before);
}

TEST_F(GuidedMergeDialog, CorrelogramsOfEveryPairOnceTicked) {
  // Events every 75 ms cycling through clusters 1..3: at 2 ms bins the
  // cross-correlogram of (1, 2) and of (2, 3) peaks at bin +38.
  show_correlograms = false;
  expect_review_begun();
  responder_.expect_dialog(143, [](platform::Dialog& q) {
    // Placed at (left + 20, top - 170) of the guided merge dialog.
    int x = 0, y = 0;
    ASSERT_TRUE(q.screen_position(x, y));
    EXPECT_EQ(x, platform::headless::headless_dialog_x + 20);
    EXPECT_EQ(y, platform::headless::headless_dialog_y - 170);
    EXPECT_FALSE(platform::unit_is_open(48));
    q.user_set_int(1069, 1);
    ASSERT_TRUE(platform::unit_is_open(48)) << "ticking draws the pair on show at once";
    EXPECT_EQ(correlogram_probe::tallest_bar(2, 3).bin, 38);
    platform::close_unit(48);
    q.user_press(1067);  // Mark as distinct: (2, 3) comes next
  });
  responder_.expect_dialog(143, [](platform::Dialog& q) {
    EXPECT_EQ(n_template1, 2);
    EXPECT_EQ(n_template2, 3);
    ASSERT_TRUE(platform::unit_is_open(48)) << "drawn again for the next pair";
    EXPECT_EQ(correlogram_probe::tallest_bar(2, 3).bin, 38);
    q.user_set_int(1069, 0);
    EXPECT_FALSE(platform::unit_is_open(48));
    q.user_press(1081);
  });
  guided_merge_dialog();
  EXPECT_TRUE(responder_.all_used());
  EXPECT_FALSE(show_correlograms);
}

TEST_F(GuidedMergeDialog, CorrelogramBoxTickedWhileTheStateIsBusyTakesEffect) {
  // Ticked while the autosave (here another thread) holds the sorting
  // state: the setting follows the box at once, the correlograms of the
  // pair appear as soon as the state is free, and the next pair's dialog
  // opens with the box ticked.
  show_correlograms = false;
  expect_review_begun();
  responder_.expect_dialog(143, [](platform::Dialog& q) {
    const comparison_window::OnReturn finish = finish_on_return(q);
    correlogram_probe::tick_box_while_state_busy(q, 1069);
    EXPECT_EQ(correlogram_probe::tallest_bar(2, 3).bin, 38);
    q.user_press(1067);  // Mark as distinct: (2, 3) comes next
  });
  responder_.expect_dialog(143, [](platform::Dialog& q) {
    EXPECT_TRUE(q.get_logical(1069));
    q.user_press(1081);
  });
  guided_merge_dialog();
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  show_correlograms = false;
}

TEST_F(GuidedMergeDialog, DecisionDialogDrawsWhatWaitedOnceTheStateIsFree) {
  // Swap display and a position bar while the state is busy: the order
  // changes at once, the comparison window is drawn once the state is free.
  CountingFrontEnd counting(&responder_);
  platform::set_front_end(&counting);
  expect_review_begun();
  responder_.expect_dialog(143, [&](platform::Dialog& q) {
    const comparison_window::OnReturn finish = finish_on_return(q);
    HeldSortingState held;
    const int before = counting.draws.load();
    const int32_t order = pair_display_order;
    q.user_press(1087);
    q.user_set_int(1215, 500);
    EXPECT_EQ(pair_display_order, -order);
    pump_briefly();
    EXPECT_EQ(counting.draws.load(), before) << "drawn while the state was busy";
    held.release();
    EXPECT_TRUE(platform::pump_until([&] { return counting.draws.load() > before; }, std::chrono::seconds(60)))
        << "not drawn once the state was free";
  });
  guided_merge_dialog();
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  platform::set_front_end(&fe_);
}

// With "Autoscale voltage and channel position scaling values" on, the
// dialog opens on the scales of the waveform displays' rule (its voltage
// scale shown in the edit and the up-down); off, the scale stays.
TEST_F(GuidedMergeDialog, OpeningAutoscalesWhenTheSettingIsOn) {
  // Centre-channel templates (channel k of cluster k) flat at 0 with one
  // trough of 80, 120 and 160 µV (1 µV per A/D unit): a mean peak-to-peak
  // of 120 µV, so the voltage axis becomes 50 x trunc(120 / 50) = 100 µV;
  // 3 pixels per µV makes a waveform trunc(3 x 2 x 120) = 720 pixels high,
  // outside 100..150, so the scale becomes 150 / (2 x 120) = 0.625, at the
  // up-down's trunc(50 + 7 ln(5 x 0.625) / 0.6931472) = trunc(61.507) = 61.
  // Left at 3 pixels per µV it stands at trunc(50 + 7 ln 15 / 0.6931472) =
  // trunc(77.348) = 77.
  for (int32_t k = 1; k <= 3; ++k) {
    for (int32_t p = 1; p <= n_template_points; ++p) cluster_templates.at(k, k, p) = 0.0f;
    cluster_templates.at(k, k, n_template_points / 2) = -40.0f * float(k + 1);
  }
  struct Case {
    bool autoscale;
    float scale;
    int32_t position;
  };
  for (const Case& c : {Case{true, 0.625f, 61}, Case{false, 3.0f, 77}}) {
    SCOPED_TRACE(c.autoscale ? "autoscale on" : "autoscale off");
    pixels_per_uv = 3.0f;
    vertical_axis_length_uv = 150.0f;
    autoscale_voltage_and_positions = c.autoscale;
    responder_.expect_dialog(142, [c](platform::Dialog& d) {
      EXPECT_FLOAT_EQ(pixels_per_uv, c.scale);
      EXPECT_EQ(d.get_int(1036), c.position);
      d.user_press(1);
    });
    guided_merge_dialog();
    EXPECT_TRUE(responder_.all_used());
    EXPECT_FLOAT_EQ(vertical_axis_length_uv, c.autoscale ? 100.0f : 150.0f);
  }
}

// Closing the dialog redraws the voltage record: clusters the review
// changed show in their new colours.
TEST_F(GuidedMergeDialog, ClosingRedrawsTheVoltageRecord) {
  show_voltage_record();
  const std::vector<uint32_t> before = platform::copy_unit_canvas(voltage_unit).pixels;
  responder_.expect_dialog(142, [](platform::Dialog& d) {
    SortingStateLock lock;
    for (int32_t e = 1; e <= n_events; ++e)
      if (event_cluster[e] == 2) event_cluster[e] = 3;
    lock.unlock();
    d.user_press(1);
  });
  guided_merge_dialog();
  EXPECT_TRUE(responder_.all_used());
  EXPECT_NE(platform::copy_unit_canvas(voltage_unit).pixels, before);
}

// While another thread keeps the sorting state (an autosave writing it),
// the dialog does not open (its pair and labels are part of the state),
// and Finish, which clears the review's labels, is refused with its reason
// and leaves the dialog open; Finish once the state is free closes it and
// clears them.
TEST_F(GuidedMergeDialog, OpeningAndFinishAreRefusedWhileRunningWorkKeepsTheState) {
  {
    HeldSortingState held;
    responder_.expect_message_box(platform::answer_ok,
                                  "Running work is changing the sorting state; open Guided merge when it has finished");
    guided_merge_dialog();
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  }
  for (int32_t e = 1; e <= n_events; ++e) EXPECT_EQ(sub_cluster_assignments[e], 0) << e;
  responder_.expect_dialog(142, [](platform::Dialog& d) {
    int32_t labelled = 0;
    for (int32_t e = 1; e <= n_events; ++e) labelled += sub_cluster_assignments[e] != 0;
    ASSERT_GT(labelled, 0) << "the pair on show is labelled";
    for (int id : {1, 2}) {
      HeldSortingState held;
      if (id == 1)
        d.user_press(1);
      else
        d.user_cancel();
      EXPECT_TRUE(d.is_running()) << "closed while the state was held";
      int32_t still = 0;
      for (int32_t e = 1; e <= n_events; ++e) still += sub_cluster_assignments[e] != 0;
      EXPECT_EQ(still, labelled);
    }
    d.user_press(1);
    EXPECT_FALSE(d.is_running());
  });
  for (int i = 0; i < 2; ++i)
    responder_.expect_message_box(platform::answer_ok,
                                  "Running work is changing the sorting state; close Guided merge when it has finished");
  guided_merge_dialog();
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  for (int32_t e = 1; e <= n_events; ++e) EXPECT_EQ(sub_cluster_assignments[e], 0) << e;
}

TEST_F(GuidedMergeDialog, NoPairToExamine) {
  for (int k = 1; k <= 3; ++k) pair_examined[k] = true;
  responder_.expect_message_box(platform::answer_ok, "There are no pairs to examine!");
  guided_merge_dialog();
  EXPECT_TRUE(responder_.all_used());
  for (int32_t e = 1; e <= n_events; ++e) ASSERT_EQ(sub_cluster_assignments[e], 0);
}

TEST_F(GuidedMergeDialog, WithoutStatusListsItSaysToMakeThemAndDeclaresNone) {
  // Clusters just formed (Convert channels to clusters): no lists. The
  // dialog says what to do, and the pair count stays 0 (a later write of
  // the pairs, the sorting summary and the list updates see no lists).
  n_bw_pairs = 0;
  responder_.expect_message_box(platform::answer_ok, "Make status lists");
  guided_merge_dialog();
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  EXPECT_EQ(n_bw_pairs, 0);
}

TEST_F(GuidedMergeDialog, VoltageScaleRedrawsOnlyWhileTheStateIsFree) {
  // While the review's worker (here another thread) holds the sorting
  // state, changing the voltage scale keeps the new scale but draws
  // nothing from the clusters being changed; once the state is free the
  // pair is drawn at the new scale, with nothing more done.
  CountingFrontEnd counting(&responder_);
  platform::set_front_end(&counting);
  responder_.expect_dialog(142, [&](platform::Dialog& d) {
    {
      HeldSortingState held;
      const int before = counting.draws.load();
      d.user_set_int(1036, 40);
      d.user_set_text(1060, "0.4");
      pump_briefly();
      EXPECT_EQ(counting.draws.load(), before) << "drawn while another thread held the sorting state";
      EXPECT_EQ(d.get_int(1036), 57);
      EXPECT_FLOAT_EQ(pixels_per_uv, 0.4f);
      held.release();
      EXPECT_TRUE(platform::pump_until([&] { return counting.draws.load() > before; }, std::chrono::seconds(60)))
          << "not drawn once the state was free";
    }
    const int free_before = counting.draws.load();
    d.user_set_int(1036, 45);
    EXPECT_GT(counting.draws.load(), free_before);
    d.user_press(1);
  });
  guided_merge_dialog();
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  platform::set_front_end(&fe_);
}

// The decision dialog's position scroll bars pan the comparison window over
// the electrode, and the windows of the pair are titled with its clusters
// (and the first cluster's centre channel).
TEST_F(GuidedMergeDialog, DecisionDialogPansTheLayoutAndTitlesTheWindows) {
  comparison_window::SmallComparisonWindow window;
  ASSERT_EQ(site_y_max, 175);
  show_time_plot = false;
  time_plot_quantity = 1;
  expect_review_begun();
  responder_.expect_dialog(143, [](platform::Dialog& q) {
    const comparison_window::OnReturn finish = finish_on_return(q);
    ASSERT_EQ(n_template1, 1);
    ASSERT_EQ(n_template2, 2);
    EXPECT_EQ(platform::unit_title(38), "Comparing clusters   1 and   2");
    ASSERT_TRUE(q.user_set_int(1072, 1));
    EXPECT_EQ(platform::unit_title(50), "P-P Height (\xB5V) vs time for clusters    1 and    2 on channel   1 ");
    ASSERT_TRUE(q.user_select(1018, 3));
    EXPECT_EQ(platform::unit_title(50), "PC2 vs time for clusters    1 and    2 ");
    // The bars start on the centre: channel 1 (0 µm) at the top of
    // 0..175 µm, x in the middle of -10..10.
    EXPECT_EQ(q.get_int(1231), 500);
    EXPECT_EQ(q.get_int(1215), 0);
    // Half way down the centre is at 87.5 µm: channel 4 (75 µm), below
    // the window before, now has its traces and baseline at
    // y = 150 - 12.5 x 2.5 = 118.75, from x = 162 to 237 (counted from
    // 190, right of the channel number).
    const platform::Canvas before = platform::copy_unit_canvas(38);
    ASSERT_TRUE(q.user_set_int(1215, 500));
    EXPECT_FLOAT_EQ(waveform_display_centre_um[1], 87.5f);
    const platform::Canvas after = platform::copy_unit_canvas(38);
    comparison_window::keep_png(before, "guided_pan_before");
    comparison_window::keep_png(after, "guided_pan_after");
    EXPECT_LT(comparison_window::drawn_in_rows(before, 116, 119, 190, 234), 5);
    EXPECT_GT(comparison_window::drawn_in_rows(after, 116, 119, 190, 234), 35);
    ASSERT_TRUE(q.user_set_int(1231, 0));
    EXPECT_FLOAT_EQ(waveform_display_centre_um[0], -10.0f);
  });
  guided_merge_dialog();
  EXPECT_TRUE(responder_.all_used());
  show_time_plot = false;
  time_plot_quantity = 1;
}

}  // namespace
