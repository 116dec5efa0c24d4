// The autosort first pass's split of one cluster: two units in one cluster
// end in two clusters; the new cluster and a remainder too small to stay;
// the final cleaning and its re-check boundary; pause, interrupt, the
// cluster limit and an empty cluster number; the exact lines written.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "clustering/autosort_split.h"
#include "core/autosort_settings.h"
#include "core/preferences.h"
#include "core/program_state.h"
#include "core/stage_hooks.h"
#include "numerics/edit_descriptors.h"
#include "platform/run_log.h"
#include "replaced_hook.h"
#include "templates/cluster_refresh.h"
#include "../cluster_marks.h"
#include "two_unit_fixture.h"

namespace {

class AutosortSplit : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_max_clusters = max_clusters;
    max_clusters = 3990;
    autosort_interrupt = false;
    autosort_pause = false;
    verbose_run_log = false;
    clear_autosort_fields();
  }
  void TearDown() override {
    max_clusters = saved_max_clusters;
    autosort_interrupt = false;
    autosort_pause = false;
    verbose_run_log = false;
    cluster_test::close_all();
  }
  ReplacedHook<SortingHooks> keep_hooks_{sorting_hooks};
  int32_t saved_max_clusters = 0;

  // Cluster 1's channel list, position and every template value.
  static std::vector<float> cluster_one() {
    std::vector<float> v{float(n_template_channels[1]), cluster_position[1].x, cluster_position[1].y};
    for (int32_t j = 1; j <= n_template_channels[1]; ++j) v.push_back(float(template_channels(1, j)));
    for (int32_t c = 1; c <= n_channels; ++c)
      for (int32_t p = 1; p <= n_template_points; ++p) {
        v.push_back(cluster_templates(1, c, p));
        v.push_back(template_sd(1, c, p));
      }
    return v;
  }

  static bool has_line(const std::string& line) {
    for (const auto& l : platform::run_log_lines())
      if (l == line) return true;
    return false;
  }
};

TEST_F(AutosortSplit, TwoUnitsEndInTwoClusters) {
  two_units::make_cluster(400);
  int32_t scatter_calls = 0;
  sorting_hooks.draw_pc_scatter = [&](const float*, int32_t n, int32_t k, bool option) {
    EXPECT_EQ(k, 1);
    EXPECT_FALSE(option);
    EXPECT_GT(n, 0);
    ++scatter_calls;
  };
  for (bool threaded : {false, true}) {
    if (threaded) two_units::make_cluster(400);
    multi_threaded = threaded;
    platform::run_log_clear();
    int32_t k = 1;
    bool too_small = true, max_reached = true;
    subcluster_cluster_auto(k, too_small, max_reached);
    EXPECT_EQ(k, 1);
    EXPECT_FALSE(too_small);
    EXPECT_FALSE(max_reached);
    ASSERT_EQ(n_clusters, 2);
    const auto composition = two_units::cluster_composition();
    for (const auto& [cluster, units] : composition) {
      const int32_t total = units.first + units.second;
      EXPECT_GE(std::max(units.first, units.second), 0.95 * total) << "cluster " << cluster;
      EXPECT_GE(total, 300) << "cluster " << cluster;
    }
    EXPECT_TRUE(cluster_split_done[1]);
    EXPECT_FALSE(cluster_split_done[2]);  // the new cluster is the caller's to split
    EXPECT_TRUE(has_line(" Will split subcluster     2") || has_line(" Will split subcluster     1"));
    EXPECT_TRUE(has_line("  Unable to find subclusters"));
    EXPECT_EQ(autosort_field_text(1056), "   1");
    EXPECT_EQ(autosort_field_text(1059), "   2");
  }
  multi_threaded = false;
  EXPECT_GE(scatter_calls, 4);
}

TEST_F(AutosortSplit, LookingForLineAndFirstPassListing) {
  two_units::make_cluster(150);
  verbose_run_log = true;
  platform::run_log_clear();
  const int32_t centre = template_channels(1, 1);
  int32_t k = 1;
  bool too_small = false, max_reached = false;
  subcluster_cluster_auto(k, too_small, max_reached);
  const auto lines = platform::run_log_lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "Looking for subclusters in cluster    1 with      300 events on channel" +
                          format_i(centre, 5));
  EXPECT_EQ(lines[2].rfind(" Unthreaded clustering time =  ", 0), 0u);
  EXPECT_EQ(lines[3], "  # sigma  nc nt      C1[S1]     C2[S2]     C3[S3]     C4[S4]     C5[S5]");
  // Trial 1: "  1   5.0" then the counts and five size[score] pairs.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[4].substr(0, 9), "  1   5.0");
  EXPECT_EQ(lines[4].size(), 9u + 4 + 3 + 1 + 5 * 11);
}

TEST_F(AutosortSplit, RemainderTooSmallIsUnclustered) {
  // 60 events: subcluster 2 of trial 1 (20 events) is split off, 35 remain
  // in label 1, 5 carry the overflow label: 35 < 50, so k keeps only
  // subcluster 2 and the rest is unclustered; the template is rebuilt
  // (35 > 5). With 4 remaining it is not.
  for (int32_t remaining : {35, 4}) {
    two_units::make_cluster(30);
    SplitWorkingSet w;
    w.allocate(60, 2);
    for (int32_t m = 1; m <= 60; ++m) w.label(m, 1) = m <= 20 ? 2 : m <= 20 + remaining ? 1 : 100;
    cluster_templates.at(1, 3, 10) = 12345.0f;
    platform::run_log_clear();
    bool made = true, max_reached = true;
    make_clusters_from_subclusters(w, 2, 1, 1, made, max_reached);
    EXPECT_FALSE(made);
    EXPECT_FALSE(max_reached);
    EXPECT_EQ(n_clusters, 1);
    EXPECT_EQ(count_cluster_events(1), 20);
    EXPECT_TRUE(has_line(" Not enough events in remaining cluster; will delete them"));
    EXPECT_EQ(cluster_templates(1, 3, 10) != 12345.0f, remaining > 5) << remaining;
    cluster_test::close_all();
  }
}

TEST_F(AutosortSplit, NewClusterAndTheClusterLimit) {
  two_units::make_cluster(60);  // 120 events
  SplitWorkingSet w;
  w.allocate(120, 2);
  for (int32_t m = 1; m <= 120; ++m) w.label(m, 3) = m % 2 == 0 ? 2 : m % 7 == 0 ? 100 : 1;
  max_clusters = 1;
  bool made = true, max_reached = false;
  platform::run_log_clear();
  make_clusters_from_subclusters(w, 2, 3, 1, made, max_reached);
  EXPECT_TRUE(max_reached);
  EXPECT_FALSE(made);
  EXPECT_EQ(count_cluster_events(1), 120);
  EXPECT_TRUE(has_line(" Cannot create new cluster, maximum number reached"));
  max_clusters = 3990;
  // The new cluster starts without the marks and ellipse an earlier
  // cluster 2 left; cluster 1 keeps its own.
  cluster_marks::ClearedAtEnd cleared;
  cluster_marks::give(1, 3);
  cluster_marks::give(2, 7);
  cluster_marks::give_comment(1, 3);
  cluster_marks::give_comment(2, 7);
  make_clusters_from_subclusters(w, 2, 3, 1, made, max_reached);
  EXPECT_TRUE(made);
  EXPECT_EQ(n_clusters, 2);
  EXPECT_EQ(cluster_marks::tag_of(1), 3);
  EXPECT_EQ(cluster_marks::tag_of(2), 0);
  EXPECT_EQ(cluster_marks::comment_tag(1), 3);
  EXPECT_EQ(cluster_marks::comment_tag(2), 0);
  EXPECT_EQ(count_cluster_events(2), 60);
  EXPECT_EQ(count_cluster_events(0), 9);  // the overflow label's events (odd multiples of 7)
  EXPECT_EQ(count_cluster_events(1), 51);
}

TEST_F(AutosortSplit, FinalCleaningReCheckBoundary) {
  // 80 events, trial 4: label 1 except `outside` events labelled 2 (the
  // unclustered mark takes them out). 1 or 10 removed: finished, sigma of
  // trial 4; 11: re-checked, with its line in the run log (verbose) and the
  // .log file. One event removed is said in a list-directed line.
  for (int32_t outside : {1, 10, 11}) {
    two_units::make_cluster(40);
    verbose_run_log = true;
    SplitWorkingSet w;
    w.allocate(80, 2);
    for (int32_t m = 1; m <= 80; ++m) w.label(m, 4) = m <= outside ? 2 : 1;
    w.sizes(1, 4) = 80 - outside;
    w.sizes(2, 4) = outside;
    cluster_split_done[1] = false;
    platform::run_log_clear();
    bool too_small = true;
    clean_final_cluster(w, 1, 4, too_small);
    EXPECT_FALSE(too_small);
    EXPECT_EQ(count_cluster_events(1), 80 - outside);
    EXPECT_TRUE(has_line("Have marked " + format_i(outside, 4) + " unclustered events for deletion"));
    EXPECT_TRUE(has_line(outside == 1 ? std::string(" Have deleted 1 event from final cluster")
                                      : "Have deleted " + format_i(outside, 5) + " events from final cluster"));
    if (outside <= 10) {
      EXPECT_TRUE(cluster_split_done[1]);
      EXPECT_FLOAT_EQ(cluster_split_sigma[1], trial_sigma(4));
    } else {
      EXPECT_FALSE(cluster_split_done[1]);
      EXPECT_TRUE(has_line("Cluster    1 will be re-checked after deleting   11 events"));
    }
    // Finished or to be looked at again (a pause or an Interrupt may come
    // first): the template, channels and position are those of the events
    // kept, as Recalculate templates makes them.
    const std::vector<float> cleaned = cluster_one();
    ASSERT_TRUE(make_all_templates());
    EXPECT_EQ(cleaned, cluster_one()) << outside << " removed";
    cluster_test::close_all();
  }
}

TEST_F(AutosortSplit, FinalCleaningWithoutATrialAndSmallStableGroups) {
  two_units::make_cluster(40);
  SplitWorkingSet w;
  w.allocate(80, 2);
  // T = 0: neither mark runs; nothing leaves.
  bool too_small = true;
  clean_final_cluster(w, 1, 0, too_small);
  EXPECT_FALSE(too_small);
  EXPECT_EQ(count_cluster_events(1), 80);
  // A stable subcluster smaller than min_cluster_size leaves; one event marked.
  for (int32_t m = 1; m <= 80; ++m) w.label(m, 2) = m <= 6 ? 3 : 1;
  w.sizes(1, 2) = 74;
  w.sizes(3, 2) = 6;
  w.scores(3, 2) = 9;
  relabel_extra_subclusters = false;
  int32_t count = 0;
  mark_small_stable_subclusters(w, 1, 2, count);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(sub_cluster_assignments[1], 100);
  EXPECT_EQ(sub_cluster_assignments[7], 0);
  relabel_extra_subclusters = true;
  // Too few left: too_small.
  min_cluster_size = 100;
  clean_final_cluster(w, 1, 2, too_small);
  EXPECT_TRUE(too_small);
}

TEST_F(AutosortSplit, PauseWaitsForResumeAndInterruptStops) {
  two_units::make_cluster(200);
  autosort_pause = true;
  platform::run_log_clear();
  int32_t k = 1;
  bool too_small = false, max_reached = false;
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    subcluster_cluster_auto(k, too_small, max_reached);
    finished = true;
  });
  int resumes = 0;
  for (int i = 0; i < 4000 && !finished; ++i) {
    // A pause not yet resumed: the worker waits and the gate is still
    // paused (after resume() the worker may take a while to leave).
    if (autosort_pause_gate.waiting() && autosort_pause_gate.paused()) {
      autosort_pause_gate.resume();
      ++resumes;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!finished) autosort_pause_gate.resume();
  worker.join();
  EXPECT_TRUE(finished.load());
  EXPECT_GE(resumes, 2);  // after the split and after the final cleaning
  int32_t paused_lines = 0;
  for (const auto& l : platform::run_log_lines()) {
    if (l.rfind("Paused", 0) == 0) {
      EXPECT_EQ(l, "Paused, press resume button to continue ...  resuming");
      ++paused_lines;
    }
  }
  EXPECT_EQ(paused_lines, resumes);
  cluster_test::close_all();

  // Interrupt: the call ends after the first split.
  two_units::make_cluster(200);
  autosort_pause = false;
  autosort_interrupt = true;
  cluster_split_done[1] = false;
  k = 1;
  subcluster_cluster_auto(k, too_small, max_reached);
  EXPECT_EQ(n_clusters, 2);
  EXPECT_FALSE(cluster_split_done[1]);
}

TEST_F(AutosortSplit, EmptyClusterNumberMovesOn) {
  two_units::make_cluster(40);
  n_clusters = 3;  // clusters 2 and 3 are empty
  platform::run_log_clear();
  int32_t k = 2;
  bool too_small = false, max_reached = false;
  subcluster_cluster_auto(k, too_small, max_reached);
  EXPECT_EQ(k, 4);
  EXPECT_TRUE(has_line(" Invalid cluster # 2"));
  EXPECT_TRUE(has_line(" Invalid cluster # 3"));
}

}  // namespace
