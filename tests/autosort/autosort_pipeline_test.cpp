// The autosort stages without a dialog: the guards of a run, the safe-pair
// rule and the 100-merge cap of the automerge, and the pair stage's choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "autosort/automerge.h"
#include "autosort/autosort_driver.h"
#include "autosort/autosort_state.h"
#include "autosort/first_pass.h"
#include "autosort/status_lists.h"
#include "core/autosort_settings.h"
#include "core/cluster_events.h"
#include "core/message_log.h"
#include "core/preferences.h"
#include "core/stage_hooks.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/run_log.h"
#include "replaced_hook.h"
#include "resources.h"
#include "../core/pair_arrays.h"
#include "autosort_run_fixture.h"
#include "detection/detection_settings.h"
#include "sorting_fixture.h"

namespace {

class AutosortPipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    resources::register_dialog_templates();
    platform::set_front_end(&fe_);
    autosort_interrupt.store(false);
    autosort_pause.store(false);
    autosort_cluster_limit_hit.store(false);
  }
  ReplacedHook<ClusterStageHooks> keep_hooks_{cluster_stage_hooks};
  void TearDown() override {
    platform::set_front_end(nullptr);
    cluster_test::close_all();
    clear_pair_status_lists();
    autosort_skip_detection = false;
    autosort_skip_clustering = false;
    multi_threaded = false;
  }
  platform::headless::ScriptedResponder r_;
  platform::headless::HeadlessFrontEnd fe_{&r_};
};

TEST_F(AutosortPipeline, GuardsStopBeforeAnythingChanges) {
  cluster_test::make_line_recording(4, 20000, 25.0f, 0.0f);
  autosort_skip_detection = true;
  r_.expect_message_box(platform::answer_ok, "There are no events, turn event detection back on");
  run_autosort();
  cluster_test::add_event(100, 0.0f, 1, 0);
  autosort_skip_clustering = true;
  r_.expect_message_box(platform::answer_ok, "There are no clusters, turn clustering back on");
  run_autosort();
  EXPECT_TRUE(r_.all_used()) << r_.unused();
  EXPECT_EQ(n_events, 1);
}

// Autosort advises a lower threshold when detection found nothing. A
// working threshold of 0 A/D units (a fixed threshold of 0, or of less than
// one unit) is searched like any other: on a record holding one trough and
// one peak it finds them, and the advice, which a threshold of 0 could not
// follow, is not given; a threshold above both features still gets it.
TEST_F(AutosortPipeline, NoAdviceToLowerAThresholdOfZero) {
  struct Row {
    float fixed_uv;
    bool lockout;
    bool advice;
  };
  const Row rows[] = {{80.0f, true, true}, {0.0f, true, false}, {0.5f, true, false},
                      {80.0f, false, true}, {0.0f, false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.fixed_uv) + (row.lockout ? " uV, lockout" : " uV, proto-events"));
    cluster_test::make_line_recording(4, 20000, 25.0f, 0.0f);
    autosort_test::prepare_autosort_run(false);
    detection_test::set_samples(1, 4999, {0, -20, 0});
    detection_test::set_samples(1, 9999, {0, 15, 0});
    threshold_mode = -1;
    fixed_threshold_uv = row.fixed_uv;
    use_spatiotemporal_lockout = row.lockout;
    r_.clear();
    if (row.advice) r_.expect_message_box(platform::answer_ok, "No events detected: use lower threshold");
    clear_message_log();
    run_autosort();
    bool advised = false;
    for (const auto& seen : r_.seen()) advised = advised || seen.text.find("use lower threshold") != std::string::npos;
    EXPECT_EQ(advised, row.advice);
    bool terminated = false;
    for (const std::string& m : message_log_snapshot())
      terminated = terminated || m.find("Autosort terminated because no events were detected") != std::string::npos;
    EXPECT_EQ(terminated, row.advice);
    EXPECT_TRUE(r_.all_used()) << r_.unused();
    cluster_test::close_all();
  }
  set_default_parameters();
}

TEST_F(AutosortPipeline, BothSkipsStartAtTheStatusListsAndKeepComments) {
  // Clusters present, both stages skipped, both merge stages off: the run
  // makes the lists, searches for nothing and closes; the comments and
  // clusters stay.
  sorting_test::make_sorted_recording(false);
  unit_comments[2] = "kept";
  autosort_skip_detection = true;
  autosort_skip_clustering = true;
  autosort_merge_safe_pairs = false;
  autosort_merge_split_overlaps = false;
  platform::run_log_clear();
  clear_message_log();
  r_.expect_message_box(platform::answer_ok, "Finished Autosort!");
  run_autosort();
  EXPECT_TRUE(r_.all_used()) << r_.unused();
  EXPECT_EQ(unit_comments[2], "kept");
  EXPECT_EQ(n_clusters, 3);
  EXPECT_EQ(n_bw_pairs, 3);
  const std::vector<std::string> run_log = platform::run_log_lines();
  const std::vector<std::string> expected_run = {"", "Beginning autosort", "Doing final search for merges ..."};
  EXPECT_EQ(run_log, expected_run);
  // Message-log lines are blank-padded.
  std::vector<std::string> messages = message_log_snapshot();
  for (std::string& m : messages) m.erase(m.find_last_not_of(' ') + 1);
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages[0], "Beginning autosort");
  EXPECT_EQ(messages[1], "   3 clusters found");
  EXPECT_EQ(messages[2].rfind("Finished autosort. Total time taken=", 0), 0u) << messages[2];
  autosort_merge_safe_pairs = true;
  autosort_merge_split_overlaps = true;
}

TEST_F(AutosortPipeline, FewerThanTwoClustersEndTheRunSilently) {
  // The events in memory are clustered again, and every cluster is smaller
  // than the least size: none is left after the small-cluster step, and
  // the run ends there without a box, before the second realignment.
  sorting_test::make_sorted_recording(false);
  autosort_skip_detection = true;
  min_cluster_size = 1000;
  platform::run_log_clear();
  clear_message_log();
  run_autosort();
  min_cluster_size = 50;
  EXPECT_TRUE(r_.all_used()) << r_.unused();
  EXPECT_EQ(n_clusters, 0);
  const std::vector<std::string> run_log = platform::run_log_lines();
  EXPECT_NE(std::find(run_log.begin(), run_log.end(), "Deleting any clusters < threshold size ..."), run_log.end());
  EXPECT_EQ(std::find(run_log.begin(), run_log.end(), "Aligning templates ..."), run_log.end());
  for (const std::string& m : message_log_snapshot()) EXPECT_EQ(m.find("Finished autosort"), std::string::npos) << m;
}

TEST_F(AutosortPipeline, AFailedMakeOfTheStatusListsStopsTheRun) {
  // Three clusters, straight to the pair stages; the lists cannot have
  // room for their three pairs. Without lists every pair would count as
  // distinct: the run must stop with its reason instead of merging nothing
  // and closing with "Finished Autosort!".
  sorting_test::make_sorted_recording(true);
  release_pair_arrays();
  pair_lists_entry_limit = 3;  // 1 + 6 entries needed for four clusters
  autosort_skip_detection = true;
  autosort_skip_clustering = true;
  clear_message_log();
  r_.expect_message_box(platform::answer_ok, "Not enough memory for the pair status lists of 4 clusters");
  run_autosort();
  pair_lists_entry_limit = -1;
  EXPECT_TRUE(r_.all_used()) << r_.unused();
  EXPECT_EQ(n_clusters, 4);  // nothing merged or split
  EXPECT_EQ(n_bw_pairs, 0);
  std::vector<std::string> messages = message_log_snapshot();
  for (std::string& m : messages) m.erase(m.find_last_not_of(' ') + 1);
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "Autosort stopped: not enough memory for the pair status lists of    4 clusters"),
            messages.end());
  for (const std::string& m : messages) EXPECT_EQ(m.find("Finished autosort"), std::string::npos) << m;
}

TEST_F(AutosortPipeline, SafePairRule) {
  cluster_test::make_line_recording(12, 20000, 25.0f, 0.0f);
  n_clusters = 2;
  ASSERT_TRUE(ensure_pair_capacity(1));
  n_bw_pairs = 1;
  struct Case {
    float r, o;
    int32_t apart;  // template channels not common to both
    bool safe;
  };
  const Case cases[] = {
      {0.9f, 0.7f, 5, true},  {0.9f, 0.7f, 6, false}, {0.5f, 1.0f, 0, false},
      {-1.0f, 2.0f, 0, false}, {1.0f, 1.0f, 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.r << " " << c.o << " " << c.apart);
    pc_test::set_list(1, {1, 2});
    std::vector<int32_t> second{1, 2};
    for (int32_t x = 0; x < c.apart; ++x) second.push_back(3 + x);
    ensure_template_channels();
    for (size_t j = 0; j < second.size(); ++j) template_channels(2, int32_t(j + 1)) = second[j];
    n_template_channels[2] = int32_t(second.size());
    pair_correlation[1] = c.r;
    pair_overlap[1] = c.o;
    EXPECT_EQ(pair_is_safe(1), c.safe) << pair_safety_score(1);
  }
}

TEST_F(AutosortPipeline, AutomergeStopsAfterOneHundredMerges) {
  // 130 one-event clusters on one channel whose pairs all stay safe: the
  // call makes exactly 100 merges, the most overlapping (first) pair first.
  cluster_test::make_line_recording(4, 200000, 25.0f, 0.0f);
  const int32_t n = 130;
  for (int32_t k = 1; k <= n; ++k) {
    cluster_test::add_event(1000 * k, 0.0f, 1, k);
    pc_test::set_list(k, {1});
  }
  n_clusters = n;
  ASSERT_TRUE(ensure_pair_capacity(n * (n - 1) / 2));
  n_bw_pairs = n * (n - 1) / 2;
  auto all_safe = [] {
    for (int32_t k = 1; k <= n_bw_pairs; ++k) {
      pair_correlation[k] = 1.0f;
      pair_overlap[k] = 1.0f;
      n_shift_template[k] = 0;
      rms_template_shift[k] = 0.0f;
    }
  };
  all_safe();
  pair_overlap[2] = 1.5f;  // (1, 3) first
  std::vector<int32_t> first_pair_sizes;
  cluster_stage_hooks.update_status_lists_for_cluster = [&](int32_t) {
    for (int32_t k = 1; k <= n_clusters; ++k) pc_test::set_list(k, {1});
    all_safe();
  };
  int32_t merged = 0;
  automerge_safe_pairs(autosort_clock(), 0, 20, merged);
  EXPECT_EQ(merged, max_automerges_per_call);
  EXPECT_EQ(n_clusters, n - 100);
  EXPECT_EQ(count_cluster_events(1), 101);
}

TEST_F(AutosortPipeline, PairStageChoosesTheMostOverlappingOpenPair) {
  cluster_test::make_line_recording(4, 20000, 25.0f, 0.0f);
  n_clusters = 4;
  ASSERT_TRUE(ensure_pair_capacity(6));
  n_bw_pairs = 6;
  for (int32_t k = 1; k <= 6; ++k) {
    pair_correlation[k] = 0.95f;
    pair_overlap[k] = 0.5f;
    pair_visit_count[k] = 0;
  }
  int32_t left = 0;
  EXPECT_EQ(choose_overlapping_pair(left), 1);  // equal overlaps: the first pair
  EXPECT_EQ(left, 6);
  pair_overlap[4] = 0.9f;
  EXPECT_EQ(choose_overlapping_pair(left), 4);
  pair_visit_count[4] = 4;  // visited four times: no longer a candidate
  pair_overlap[1] = 0.1f;   // distinct
  EXPECT_EQ(choose_overlapping_pair(left), 2);
  EXPECT_EQ(left, 4);
}

}  // namespace
