// The Autosort dialog's changes during a run: kept aside, taken by the run
// at its read points (the template window only where it may change), the
// rest when the run ends; outside a run they take effect at once.
#include <gtest/gtest.h>

#include <cstdint>

#include "autosort/autosort_edits.h"
#include "core/recording_model.h"
#include "core/split_settings.h"
#include "core/template_settings.h"

namespace {

class AutosortEdits : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_rate_ = sampling_frequency;
    sampling_frequency = 30000;
    n_pc_dimensions = 2;
    min_cluster_size = 50;
    template_window_start_ms = -0.5f;
    template_window_end_ms = 0.5f;
    set_template_length();
  }
  void TearDown() override {
    end_keeping_autosort_edits();
    sampling_frequency = saved_rate_;
    template_window_start_ms = -0.8f;
    template_window_end_ms = 0.8f;
    n_pc_dimensions = 2;
    set_template_length();
  }
  int32_t saved_rate_ = 0;
};

TEST_F(AutosortEdits, OutsideARunAChangeTakesEffectAtOnce) {
  ASSERT_FALSE(autosort_edits_kept());
  autosort_set(n_pc_dimensions, 4);
  autosort_set_window_start(-1.0f);
  EXPECT_EQ(n_pc_dimensions, 4);
  EXPECT_FLOAT_EQ(template_window_start_ms, -1.0f);
  EXPECT_EQ(n_template_points, 30 + 15 + 1);  // -30..15 samples at 30 kHz
  EXPECT_EQ(autosort_edits_waiting(), 0);
}

TEST_F(AutosortEdits, DuringARunChangesWaitForTheReadPoints) {
  const int32_t points = n_template_points;  // -15..15: 31
  ASSERT_EQ(points, 31);
  keep_autosort_edits();
  autosort_set(n_pc_dimensions, 3);
  autosort_set(n_pc_dimensions, 5);  // a later change replaces the waiting one
  autosort_set(min_cluster_size, 20);
  autosort_set_window_end(1.0f);
  // The run sees nothing yet; the dialog goes by its own changes.
  EXPECT_EQ(n_pc_dimensions, 2);
  EXPECT_EQ(min_cluster_size, 50);
  EXPECT_FLOAT_EQ(template_window_end_ms, 0.5f);
  EXPECT_EQ(n_template_points, points);
  EXPECT_EQ(autosort_setting(n_pc_dimensions), 5);
  EXPECT_FLOAT_EQ(autosort_setting(template_window_end_ms), 1.0f);
  EXPECT_EQ(autosort_edits_waiting(), 3);
  // Before the pair stages: everything but the template window.
  take_autosort_edits(false);
  EXPECT_EQ(n_pc_dimensions, 5);
  EXPECT_EQ(min_cluster_size, 20);
  EXPECT_FLOAT_EQ(template_window_end_ms, 0.5f);
  EXPECT_EQ(n_template_points, points);
  EXPECT_EQ(autosort_edits_waiting(), 1);
  // The second realignment: the window too, and the length follows it.
  take_autosort_edits(true);
  EXPECT_FLOAT_EQ(template_window_end_ms, 1.0f);
  EXPECT_EQ(n_template_points, 15 + 30 + 1);
  EXPECT_EQ(autosort_edits_waiting(), 0);
  // A change after the last read point reaches the settings when the run
  // ends; after that, changes take effect at once again.
  autosort_set_window_start(-1.0f);
  EXPECT_FLOAT_EQ(template_window_start_ms, -0.5f);
  end_keeping_autosort_edits();
  EXPECT_FLOAT_EQ(template_window_start_ms, -1.0f);
  EXPECT_EQ(n_template_points, 30 + 30 + 1);
  EXPECT_FALSE(autosort_edits_kept());
  autosort_set(n_pc_dimensions, 2);
  EXPECT_EQ(n_pc_dimensions, 2);
}

}  // namespace
