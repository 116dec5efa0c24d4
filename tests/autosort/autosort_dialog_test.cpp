// The Autosort dialog: the settings snapped to the controls' grids when it
// opens, the skip boxes' initial states, the threshold controls by mode,
// typed values accepted or ignored, Start and the worker's button states,
// and Next handing over to the guided merge.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "../core/lock_holder.h"
#include "app/startup.h"
#include "autosort/autosort_dialog.h"
#include "autosort/autosort_state.h"
#include "core/autosort_settings.h"
#include "core/message_log.h"
#include "core/method_names.h"
#include "core/preferences.h"
#include "core/split_settings.h"
#include "core/state_lock.h"
#include "core/stage_hooks.h"
#include "core/template_settings.h"
#include "detection/detection_settings.h"
#include "numerics/number_to_text.h"
#include "platform/gui_thread.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/run_log.h"
#include "platform/workers.h"
#include "persistence/state_files.h"
#include "replaced_hook.h"
#include "resources.h"
#include "sorting_fixture.h"
#include "state_probes.h"

namespace {

class AutosortDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    resources::register_dialog_templates();
    fill_method_name_tables();
    platform::set_front_end(&fe_);
    cluster_test::make_line_recording(4, 24000, 25.0f, 0.0f, 24000);
    distinct_overlap_threshold = 0.15f;
    threshold_mode = 0;
    threshold_noise_multiple = 5.0f;
    fixed_threshold_uv = 80.0f;
    n_pc_dimensions = 2;
    min_cluster_size = 50;
    clustering_threshold = 8;
    saved_points_ = n_template_points;
  }
  void TearDown() override {
    platform::set_front_end(nullptr);
    cluster_test::close_all();
    autosort_skip_detection = autosort_skip_clustering = false;
    template_window_start_ms = -0.8f;
    template_window_end_ms = 0.8f;
    n_template_points = saved_points_;
  }
  // Opens the dialog, runs the script, closes it with the button.
  void with_dialog(std::function<void(platform::Dialog&)> script, int close_with = 1091) {
    r_.expect_dialog(autosort_dialog_id, [script, close_with](platform::Dialog& d) {
      script(d);
      d.user_press(close_with);
    });
    autosort_dialog();
    EXPECT_TRUE(r_.all_used()) << r_.unused();
  }
  int32_t saved_points_ = 0;
  state_probes::ProbedResponder r_;
  platform::headless::HeadlessFrontEnd fe_{&r_};
};

TEST_F(AutosortDialog, OpeningSnapsSettingsToTheGrids) {
  distinct_overlap_threshold = 0.157f;
  threshold_noise_multiple = 4.25f;
  with_dialog([](platform::Dialog& d) {
    // -0.8..0.8 ms at 24 kHz: -19 and +19 samples.
    EXPECT_EQ(d.get_int(id_as_window_start_spin), -19);
    EXPECT_EQ(d.get_int(id_as_window_end_spin), 19);
    EXPECT_EQ(d.get_int(id_as_overlap_spin), 15);
    EXPECT_EQ(d.get_text(id_as_threshold_unit), "x noise");
    EXPECT_TRUE(d.is_enabled(id_as_threshold));
    // No events: detection not skipped; no clusters: clustering not skipped.
    EXPECT_FALSE(d.get_logical(id_as_skip_detection));
    EXPECT_FALSE(d.get_logical(id_as_skip_clustering));
    EXPECT_FALSE(d.is_enabled(id_as_resume));
    // The fixed mode: 82 µV becomes 80 µV; the automatic mode blanks.
    fixed_threshold_uv = 82.0f;
    d.user_select(id_as_threshold_list, 3);
    EXPECT_EQ(threshold_mode, -1);
    EXPECT_EQ(d.get_text(id_as_threshold_unit), "\xb5V");
    d.user_select(id_as_threshold_list, 1);
    EXPECT_EQ(threshold_mode, 1);
    EXPECT_FALSE(d.is_enabled(id_as_threshold));
    EXPECT_EQ(d.get_text(id_as_threshold), "");
  });
  EXPECT_FLOAT_EQ(distinct_overlap_threshold, 0.15f);
  EXPECT_FLOAT_EQ(threshold_noise_multiple, 4.2f);
  EXPECT_FLOAT_EQ(fixed_threshold_uv, 80.0f);
  EXPECT_FLOAT_EQ(template_window_start_ms, -19.0f / 24.0f);
  EXPECT_FLOAT_EQ(template_window_end_ms, 19.0f / 24.0f);
}

TEST_F(AutosortDialog, LongWindowLimitedBySpinner) {
  template_window_start_ms = -5.0f;  // -120 samples at 24 kHz, limited to -100
  with_dialog([](platform::Dialog& d) { EXPECT_EQ(d.get_int(id_as_window_start_spin), -100); });
  EXPECT_FLOAT_EQ(template_window_start_ms, -100.0f * 1000.0f / 24000.0f);
}

// Typed values as the boxes' rules take them, beyond the spinners' ranges
// too (the spinner shows the nearer end; typed windows are not put on
// whole samples). At 24 kHz over a record of 1000 ms; the threshold box in
// the variable mode (set up) and then in the fixed mode.
TEST_F(AutosortDialog, TypedValues) {
  struct Case {
    int id;
    const char* text;
    bool taken;
    double value;  // the setting afterwards (when taken)
    int spin_position;
    const char* line = "";  // the run-log line of an illegal character
  };
  const Case variable[] = {
      {id_as_dimensions, "1.5", false, 0, 0},           {id_as_dimensions, "3", true, 3, 3},
      {id_as_dimensions, "5.5", false, 0, 0},           {id_as_min_size, "0", true, 0, 1},
      {id_as_min_size, "40000", true, 40000, 32000},    {id_as_min_size, "-0.5", true, 0, 1},
      {id_as_min_size, "-1", false, 0, 0},              {id_as_min_size, "x", false, 0, 0, "Illegal character 120 x 1"},
      {id_as_min_size, "1 2", false, 0, 0},             {id_as_min_size, "3e9", false, 0, 0},
      {id_as_clustering_threshold, "1", false, 0, 0},   {id_as_clustering_threshold, "9.7", true, 9, 9},
      {id_as_clustering_threshold, "1.5", true, 1, 1},  {id_as_clustering_threshold, "50000", true, 50000, 32000},
      {id_as_clustering_threshold, "3e9", false, 0, 0}, {id_as_overlap, "0.005", false, 0, 0},
      {id_as_overlap, "0.3", true, 0.3, 30},            {id_as_overlap, "1.5", true, 1.5, 100},
      {id_as_threshold, "4000", true, 4000, 32000},     {id_as_threshold, "0", false, 0, 0},
      {id_as_threshold, "4.25", true, 4.25, 43},        {id_as_window_start, "-6", true, -6, -100},
      {id_as_window_start, "-1000", true, -1000, -100}, {id_as_window_start, "-1001", false, 0, 0},
      {id_as_window_start, "0.5", true, 0.5, 1},
      // An end before the start would make the window end before it starts.
      {id_as_window_end, "0.01", false, 0, 0},          {id_as_window_start, "0.005", true, 0.005, 0},
      {id_as_window_end, "0.01", true, 0.01, 1},        {id_as_window_start, "0.02", false, 0, 0},
      {id_as_window_end, "40", true, 40, 100},          {id_as_window_end, "1e30", false, 0, 0},
  };
  const Case fixed[] = {
      {id_as_threshold, "200000", true, 200000, 32000},
      {id_as_threshold, "-4000", true, -4000, -800},
      {id_as_threshold, "2.5", true, 2.5, 0},
  };
  auto setting = [](int id) -> double {
    if (id == id_as_dimensions) return n_pc_dimensions;
    if (id == id_as_min_size) return min_cluster_size;
    if (id == id_as_clustering_threshold) return clustering_threshold;
    if (id == id_as_overlap) return distinct_overlap_threshold;
    if (id == id_as_window_start) return template_window_start_ms;
    if (id == id_as_window_end) return template_window_end_ms;
    return threshold_mode == -1 ? fixed_threshold_uv : threshold_noise_multiple;
  };
  auto spin_of = [](int id) {
    if (id == id_as_dimensions) return id_as_dimensions_spin;
    if (id == id_as_min_size) return id_as_min_size_spin;
    if (id == id_as_clustering_threshold) return id_as_clustering_threshold_spin;
    if (id == id_as_overlap) return id_as_overlap_spin;
    if (id == id_as_window_start) return id_as_window_start_spin;
    if (id == id_as_window_end) return id_as_window_end_spin;
    return id_as_threshold_spin;
  };
  auto type = [&](platform::Dialog& d, const Case& c) {
    SCOPED_TRACE(std::to_string(c.id) + " \"" + c.text + "\"");
    const double before = setting(c.id);
    const int spin_before = d.get_int(spin_of(c.id));
    platform::run_log_clear();
    d.user_set_text(c.id, c.text);
    EXPECT_EQ(platform::run_log_lines(), *c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    EXPECT_EQ(d.is_refused(c.id), !c.taken) << d.refusal(c.id);
    EXPECT_FLOAT_EQ(float(setting(c.id)), float(c.taken ? c.value : before));
    EXPECT_EQ(d.get_int(spin_of(c.id)), c.taken ? c.spin_position : spin_before);
    if (c.id == id_as_window_end && std::string(c.text) == "0.01" && !c.taken) {
      EXPECT_EQ(d.refusal(c.id).rfind("Not taken: \"0.01\"; the window would end before it starts (it starts at 0.5 "
                                      "ms)",
                                      0),
                0u)
          << d.refusal(c.id);
    }
    if (c.id == id_as_window_start && std::string(c.text) == "0.02") {
      EXPECT_EQ(d.refusal(c.id).rfind("Not taken: \"0.02\"; the window would end before it starts (it ends at 0.01 "
                                      "ms)",
                                      0),
                0u)
          << d.refusal(c.id);
    }
    if (std::string(c.text) == "-1001") {
      EXPECT_EQ(d.refusal(c.id).rfind("Not taken: \"-1001\" is out of range; the value must be from -1000 to 1000 "
                                      "(the record's length in ms)",
                                      0),
                0u)
          << d.refusal(c.id);
    }
  };
  with_dialog([&](platform::Dialog& d) {
    for (const Case& c : variable) type(d, c);
    d.user_select(id_as_threshold_list, 3);
    for (const Case& c : fixed) type(d, c);
  });
  EXPECT_EQ(n_template_points, 151);  // the 40 ms end gives more points than a template holds
}

// An up-down that carries its end of the window past the other end (one
// typed off the up-downs' grid) carries the other end with it: the window
// never ends before it starts. At 24 kHz one sample is 1/24 ms.
TEST_F(AutosortDialog, UpDownsNeverMakeTheWindowEndBeforeItStarts) {
  with_dialog([&](platform::Dialog& d) {
    d.user_set_text(id_as_window_end, "0.01");
    ASSERT_FALSE(d.is_refused(id_as_window_end)) << d.refusal(id_as_window_end);
    d.user_set_int(id_as_window_start_spin, 1);
    EXPECT_FLOAT_EQ(template_window_start_ms, 1.0f / 24.0f);
    EXPECT_FLOAT_EQ(template_window_end_ms, 1.0f / 24.0f);
    EXPECT_EQ(d.get_int(id_as_window_end_spin), 1);
    EXPECT_EQ(d.get_text(id_as_window_end), real_text(1.0f / 24.0f, 4));
    d.user_set_int(id_as_window_end_spin, 20);
    d.user_set_text(id_as_window_start, "0.5");
    ASSERT_FALSE(d.is_refused(id_as_window_start)) << d.refusal(id_as_window_start);
    d.user_set_int(id_as_window_end_spin, 1);
    EXPECT_FLOAT_EQ(template_window_end_ms, 1.0f / 24.0f);
    EXPECT_FLOAT_EQ(template_window_start_ms, 1.0f / 24.0f);
    EXPECT_EQ(d.get_int(id_as_window_start_spin), 1);
    EXPECT_EQ(d.get_text(id_as_window_start), real_text(1.0f / 24.0f, 5));
    EXPECT_EQ(n_template_points, 3);
  });
}

TEST_F(AutosortDialog, NextWithUndecidedPairsOpensTheGuidedMerge) {
  // Two clusters whose pair is not distinct.
  n_clusters = 2;
  ASSERT_TRUE(ensure_pair_capacity(1));
  n_bw_pairs = 1;
  pair_overlap[1] = 0.9f;
  pair_correlation[1] = 0.95f;
  int opened = 0;
  ReplacedHook guided(sorting_hooks.guided_merge_dialog, [&] { ++opened; });
  with_dialog([](platform::Dialog&) {}, 1);
  EXPECT_EQ(opened, 1);
  // Done: no hand-over.
  with_dialog([](platform::Dialog&) {}, 1091);
  EXPECT_EQ(opened, 1);
  clear_pair_status_lists();
}

// Closing the dialog clears the labels the run left on the events: while
// another thread keeps the sorting state (an autosave writing it), Next,
// Done and the close box are each refused with the reason and the dialog
// stays open with the labels; Done once the state is free clears them.
TEST_F(AutosortDialog, ClosingIsRefusedWhileRunningWorkKeepsTheState) {
  for (int32_t e = 1; e <= 3; ++e) cluster_test::add_event(1000 * e, 0.0f, 1, 0);
  for (int32_t e = 1; e <= 3; ++e) sub_cluster_assignments[e] = int16_t(e);
  for (int i = 0; i < 3; ++i)
    r_.expect_message_box(platform::answer_ok,
                          "Running work is changing the sorting state; close Autosort when it has finished");
  with_dialog([](platform::Dialog& d) {
    HeldSortingState held;
    for (int id : {1, 1091, 2}) {
      SCOPED_TRACE(id);
      if (id == 2)
        d.user_cancel();
      else
        d.user_press(id);
      EXPECT_TRUE(d.is_running());
      for (int32_t e = 1; e <= 3; ++e) EXPECT_EQ(sub_cluster_assignments[e], e);
    }
  });
  for (int32_t e = 1; e <= 3; ++e) EXPECT_EQ(sub_cluster_assignments[e], 0) << e;
}

// Closing fits the display scales to the templates the run left (with the
// scales autoscaled), a change of the sorting state: each closing (Next,
// Done, the close box) does it with the state held for writing.
TEST_F(AutosortDialog, ClosingAutoscalesWithTheStateHeld) {
  const bool kept_autoscale = autoscale_voltage_and_positions;
  autoscale_voltage_and_positions = true;
  for (int id : {1, 1091, 2}) {
    SCOPED_TRACE(id);
    int calls = 0;
    bool held = true;
    ReplacedHook scales(cluster_stage_hooks.set_waveform_display_scales, [&] {
      ++calls;
      held = held && sorting_state_writable_by_this_thread();
    });
    r_.expect_dialog(autosort_dialog_id, [id](platform::Dialog& d) {
      if (id == 2)
        d.user_cancel();
      else
        d.user_press(id);
      EXPECT_FALSE(d.is_running());
    });
    autosort_dialog();
    EXPECT_TRUE(r_.all_used()) << r_.unused();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(held) << "the scales were set without the sorting state";
  }
  autoscale_voltage_and_positions = kept_autoscale;
}

TEST_F(AutosortDialog, StartWithNothingToDoGivesTheWarningAndUnlocks) {
  r_.expect_message_box(platform::answer_ok, "No events detected: use lower threshold");
  with_dialog([](platform::Dialog& d) {
    d.user_press(id_as_start);
    ASSERT_TRUE(platform::pump_until([&] { return !autosort_running(); }, std::chrono::seconds(60)));
    platform::pump_until([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(d.is_enabled(id_as_start));
    EXPECT_TRUE(d.is_enabled(1));
    EXPECT_FALSE(d.is_enabled(id_as_resume));
    EXPECT_FALSE(d.busy());
  });
}

TEST_F(AutosortDialog, APausedWorkerSeesInterruptOnlyAfterResume) {
  // Four clusters, cluster 4 holding every other spike of unit 1; the run
  // starts at the status lists with only the merge-and-resplit stage, and
  // "pause" ticked: it pauses after its first pair. Interrupt then only
  // sets the flags: the worker stays suspended until Resume, and stops at
  // its next check.
  sorting_test::make_sorted_recording(true);
  autosort_skip_clustering = true;
  autosort_merge_safe_pairs = false;
  autosort_interrupt.store(false);
  platform::run_log_clear();
  r_.expect_message_box(platform::answer_ok, "Autosort interrupted by user!");
  with_dialog([](platform::Dialog& d) {
    EXPECT_TRUE(d.get_logical(id_as_skip_detection));
    EXPECT_TRUE(d.get_logical(id_as_skip_clustering));
    d.user_set_int(id_autosort_pause_box, 1);
    d.user_press(id_as_start);
    ASSERT_TRUE(platform::pump_until([] { return autosort_pause_gate.waiting(); }, std::chrono::seconds(60)));
    d.user_press(id_as_interrupt);
    EXPECT_TRUE(autosort_interrupt.load());
    platform::pump_until([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(autosort_pause_gate.waiting()) << "Interrupt resumed the paused worker";
    EXPECT_TRUE(autosort_running());
    d.user_set_int(id_autosort_pause_box, 0);
    d.user_press(id_as_resume);
    ASSERT_TRUE(platform::pump_until([&] { return !autosort_running(); }, std::chrono::seconds(60)));
    platform::pump_until([] { return false; }, std::chrono::milliseconds(50));
  });
  const std::vector<std::string> run_log = platform::run_log_lines();
  EXPECT_NE(std::find_if(run_log.begin(), run_log.end(),
                         [](const std::string& l) { return l.find("resuming") != std::string::npos; }),
            run_log.end());
  autosort_interrupt.store(false);
  autosort_merge_safe_pairs = true;
}

// While a run waits for the user, at its pause and at its closing box, the
// state it holds is lent out: the autosave saves it (the state of the
// paused run, then of the finished one), while a writer is still kept out;
// after Resume the run goes on to its end.
TEST_F(AutosortDialog, ARunWaitingForTheUserLetsTheAutosaveSaveItsState) {
  sorting_test::make_sorted_recording(true);
  state_probes::ScratchProgramFolder folder;
  const std::filesystem::path saved = folder.file(autorecover_file_name);
  autosort_skip_clustering = true;
  autosort_merge_safe_pairs = false;
  autosort_interrupt.store(false);
  auto autosave_and_try_a_writer = [&saved] {
    EXPECT_EQ(save_autorecover(), StateSaveOutcome::saved);
    EXPECT_EQ(state_probes::saved_counts(saved).clusters, n_clusters);
    EXPECT_EQ(state_probes::saved_counts(saved).events, n_events);
    EXPECT_FALSE(SortingStateLock(std::try_to_lock).owns());
  };
  r_.expect_message_box(platform::answer_ok, "Finished Autosort");
  r_.probe_box("Finished Autosort", autosave_and_try_a_writer);
  with_dialog([&](platform::Dialog& d) {
    d.user_set_int(id_autosort_pause_box, 1);
    d.user_press(id_as_start);
    ASSERT_TRUE(platform::pump_until([] { return autosort_pause_gate.waiting(); }, std::chrono::seconds(60)));
    autosave_and_try_a_writer();
    d.user_set_int(id_autosort_pause_box, 0);
    d.user_press(id_as_resume);
    ASSERT_TRUE(platform::pump_until([&] { return !autosort_running(); }, std::chrono::seconds(60)));
    platform::pump_until([] { return false; }, std::chrono::milliseconds(50));
  });
  EXPECT_TRUE(r_.all_probed());
  autosort_merge_safe_pairs = true;
}

// The settings stay usable during a run, but a change waits for the run's
// read points: while the run is paused, PC dimensions typed and a template
// window moved leave the settings the run works with as they were (a new
// number of dimensions inside a split would overrun its working set); once
// the run has ended they are the settings, the template length with them.
TEST_F(AutosortDialog, SettingsChangedDuringARunWaitForItsReadPoints) {
  sorting_test::make_sorted_recording(true);
  autosort_skip_clustering = true;
  autosort_merge_safe_pairs = false;
  autosort_interrupt.store(false);
  template_window_start_ms = -0.5f;
  template_window_end_ms = 0.5f;
  set_template_length();
  const int32_t points = n_template_points;
  r_.expect_message_box(platform::answer_ok, "Finished Autosort");
  int32_t start_position = 0;
  with_dialog([&](platform::Dialog& d) {
    EXPECT_EQ(n_pc_dimensions, 2);
    d.user_set_int(id_autosort_pause_box, 1);
    d.user_press(id_as_start);
    ASSERT_TRUE(platform::pump_until([] { return autosort_pause_gate.waiting(); }, std::chrono::seconds(60)));
    // The clustering controls come back with the box (the run has read it).
    d.user_set_int(id_as_skip_clustering, 0);
    d.user_set_text(id_as_dimensions, "4");
    start_position = d.get_int(id_as_window_start_spin) - 5;
    d.user_set_int(id_as_window_start_spin, start_position);
    EXPECT_EQ(d.get_int(id_as_dimensions_spin), 4);
    EXPECT_EQ(n_pc_dimensions, 2);
    EXPECT_FLOAT_EQ(template_window_start_ms, -0.5f);
    EXPECT_EQ(n_template_points, points);
    d.user_set_int(id_autosort_pause_box, 0);
    d.user_press(id_as_resume);
    ASSERT_TRUE(platform::pump_until([&] { return !autosort_running(); }, std::chrono::seconds(60)));
    platform::pump_until([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(n_pc_dimensions, 4);
    EXPECT_FLOAT_EQ(template_window_start_ms, float(start_position) * 1000.0f / 30000.0f);
    EXPECT_EQ(n_template_points, points + 5);
    // Done with the new window: every template is recalculated.
    r_.expect_dialog(188, [](platform::Dialog& w) {
      ASSERT_TRUE(platform::pump_until([&] { return w.is_enabled(1); }, std::chrono::seconds(60)));
      w.user_press(1);
    });
  });
  n_pc_dimensions = 2;
  autosort_merge_safe_pairs = true;
}

// A key refused while the value an earlier key gave waits for the run
// names both ("4 is taken when the run takes its edits, 2 is in use till
// then"); once the run has taken its edits (here as it ends) every such
// reason names the value plainly as the one in use, in the boxes of whole
// and of real numbers alike, and a box refused without a waiting value
// keeps its reason as it was.
TEST_F(AutosortDialog, AReasonNamingAWaitingValueBecomesPlainWhenTheRunTakesIt) {
  sorting_test::make_sorted_recording(true);
  autosort_skip_clustering = true;
  autosort_merge_safe_pairs = false;
  autosort_interrupt.store(false);
  template_window_start_ms = -0.5f;
  template_window_end_ms = 0.5f;
  set_template_length();
  r_.expect_message_box(platform::answer_ok, "Finished Autosort");
  struct Box {
    int id;
    const char* taken;    // the key taken, whose value waits for the run
    const char* refused;  // the key refused after it
    const char* waiting;  // the reason while the value waits
    const char* plain;    // the reason once the run has taken it
  };
  const Box boxes[] = {
      {id_as_dimensions, "4", "4x",
       "Not taken: \"4x\" is not a number; the value must be from 2 to 5; 4 is taken when the run takes its edits, "
       "2 is in use till then",
       "Not taken: \"4x\" is not a number; the value must be from 2 to 5; 4 stays in use"},
      {id_as_min_size, "30", "30x",
       "Not taken: \"30x\" is not a number; the value must be a whole number from 0 to 2147483647; 30 is taken when "
       "the run takes its edits, 50 is in use till then",
       "Not taken: \"30x\" is not a number; the value must be a whole number from 0 to 2147483647; 30 stays in use"},
      {id_as_overlap, "0.3", "0.3x",
       "Not taken: \"0.3x\" is not a number; the value must be 0.01 or more; 0.3 is taken when the run takes its "
       "edits, 0.15 is in use till then",
       "Not taken: \"0.3x\" is not a number; the value must be 0.01 or more; 0.3 stays in use"},
  };
  with_dialog([&](platform::Dialog& d) {
    d.user_set_int(id_autosort_pause_box, 1);
    d.user_press(id_as_start);
    ASSERT_TRUE(platform::pump_until([] { return autosort_pause_gate.waiting(); }, std::chrono::seconds(60)));
    d.user_set_int(id_as_skip_clustering, 0);
    for (const Box& b : boxes) {
      SCOPED_TRACE(b.id);
      d.user_type_text(b.id, b.taken);
      d.user_type_text(b.id, b.refused);
      d.user_finish_text(b.id);
      EXPECT_EQ(d.refusal(b.id), b.waiting);
    }
    // Refused with nothing waiting: the reason names the value in use.
    d.user_type_text(id_as_clustering_threshold, "1");
    d.user_finish_text(id_as_clustering_threshold);
    const std::string unchanged = d.refusal(id_as_clustering_threshold);
    EXPECT_EQ(unchanged, "Not taken: \"1\" is out of range; the value must be above 1 and below 2.14748e+09; 8 stays in use");
    d.user_set_int(id_autosort_pause_box, 0);
    d.user_press(id_as_resume);
    ASSERT_TRUE(platform::pump_until([&] { return !autosort_running(); }, std::chrono::seconds(60)));
    platform::pump_until([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(n_pc_dimensions, 4);
    EXPECT_EQ(min_cluster_size, 30);
    for (const Box& b : boxes) {
      SCOPED_TRACE(b.id);
      EXPECT_EQ(d.get_text(b.id), b.refused);
      EXPECT_TRUE(d.is_refused(b.id));
      EXPECT_EQ(d.refusal(b.id), b.plain);
    }
    EXPECT_EQ(d.refusal(id_as_clustering_threshold), unchanged);
  });
  n_pc_dimensions = 2;
  min_cluster_size = 50;
  distinct_overlap_threshold = 0.15f;
  autosort_merge_safe_pairs = true;
}

// The program's exit while a run waits at its pause: the run is asked to
// stop and ends at its next step boundary, with no box for anyone (the
// user is leaving); the exit waits for it and only then writes the state
// for next time, the state the run left.
TEST_F(AutosortDialog, ExitDuringAPausedRunStopsItAndSavesTheStateItLeft) {
  sorting_test::make_sorted_recording(true);
  state_probes::ScratchProgramFolder folder;
  autosort_skip_clustering = true;
  autosort_merge_safe_pairs = false;
  autosort_interrupt.store(false);
  clear_message_log();
  with_dialog([&](platform::Dialog& d) {
    d.user_set_int(id_autosort_pause_box, 1);
    d.user_press(id_as_start);
    ASSERT_TRUE(platform::pump_until([] { return autosort_pause_gate.waiting(); }, std::chrono::seconds(60)));
    r_.expect_message_box(platform::answer_yes, "Save program state for next time?");
    exit_sequence_without_quit();
    EXPECT_FALSE(autosort_running());
    EXPECT_EQ(platform::n_running_workers(), 0);
    const state_probes::SavedCounts saved = state_probes::saved_counts(folder.file(restart_file_name));
    EXPECT_EQ(saved.clusters, n_clusters);
    EXPECT_EQ(saved.events, n_events);
  });
  bool stopped = false, finished = false;
  for (int i = 1; i <= n_message_lines; ++i) {
    stopped = stopped || message_line_trimmed(i) == "User terminated autosort";
    finished = finished || message_line_trimmed(i).find("Finished autosort") != std::string::npos;
  }
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(finished);
  autosort_interrupt.store(false);
  autosort_merge_safe_pairs = true;
}

}  // namespace
