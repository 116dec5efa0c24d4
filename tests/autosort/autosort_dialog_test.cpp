// The Autosort dialog: the settings snapped to the controls' grids when it
// opens, the skip boxes' initial states, the threshold controls by mode,
// typed values accepted or ignored, Start and the worker's button states,
// and Next handing over to the guided merge.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "autosort/autosort_dialog.h"
#include "autosort/autosort_state.h"
#include "core/autosort_settings.h"
#include "core/method_names.h"
#include "core/split_settings.h"
#include "core/stage_hooks.h"
#include "core/template_settings.h"
#include "detection/detection_settings.h"
#include "platform/gui_thread.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/run_log.h"
#include "platform/workers.h"
#include "replaced_hook.h"
#include "resources.h"
#include "sorting_fixture.h"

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
  }
  void TearDown() override {
    platform::set_front_end(nullptr);
    cluster_test::close_all();
    autosort_skip_detection = autosort_skip_clustering = false;
    template_window_start_ms = -0.8f;
    template_window_end_ms = 0.8f;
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
  platform::headless::ScriptedResponder r_;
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

TEST_F(AutosortDialog, TypedValues) {
  with_dialog([](platform::Dialog& d) {
    struct Case {
      int id;
      const char* text;
      int32_t* setting;
      int32_t expected;
    };
    const Case cases[] = {
        {id_as_dimensions, "1.5", &n_pc_dimensions, 2}, {id_as_dimensions, "3", &n_pc_dimensions, 3},
        {id_as_dimensions, "7", &n_pc_dimensions, 3},   {id_as_min_size, "0", &min_cluster_size, 0},
        {id_as_min_size, "x", &min_cluster_size, 0},    {id_as_clustering_threshold, "1", &clustering_threshold, 8},
        {id_as_clustering_threshold, "9.7", &clustering_threshold, 9},
        {id_as_min_size, "1 2", &min_cluster_size, 0},
    };
    for (const Case& c : cases) {
      d.user_set_text(c.id, c.text);
      EXPECT_EQ(*c.setting, c.expected) << c.id << " " << c.text;
    }
    EXPECT_EQ(d.get_int(id_as_min_size_spin), 1);  // the spinner stays at its minimum
    d.user_set_text(id_as_overlap, "0.005");
    EXPECT_FLOAT_EQ(distinct_overlap_threshold, 0.15f);
    d.user_set_text(id_as_overlap, "0.3");
    EXPECT_FLOAT_EQ(distinct_overlap_threshold, 0.3f);
    EXPECT_EQ(d.get_int(id_as_overlap_spin), 30);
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

}  // namespace
