// The split engine's diagnostics: the dumps' lines, the zero check, the
// per-trial counts and the older link builder, the earlier trial choosers,
// the chain count, the small helpers, the template shift self-test and
// the cluster-count guard.
#include "clustering/split_diagnostics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../templates/cluster_fixture.h"
#include "clustering/split_state.h"
#include "clustering/subcluster_trials.h"
#include "core/pair_settings.h"
#include "core/program_state.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/run_log.h"
#include "split_fixture.h"

namespace {

// Checks the split diagnostics against small hand-made tables whose results can be worked out on
// paper. The fixture's tests share two trials of sizes and scores, indexed by label and then
// trial, while links, count lists, thresholds and the run log are globals that the set-up puts in
// a known state before each test. Many checks read the log, so it must start empty. The helper
// tests at the end build their own events or cluster counts and undo them afterwards.
class SplitDiagnostics : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_split_settings();
    platform::run_log_clear();
    // Trial 1: sizes 3000, 1500, 7 (scores 1, 1, 1); trial 2: 2990, 1510,
    // 60 (scores 12, 3, 9), 4 more in label 4.
    sizes(1, 1) = 3000, sizes(2, 1) = 1500, sizes(3, 1) = 7;
    scores(1, 1) = 1, scores(2, 1) = 1, scores(3, 1) = 1;
    sizes(1, 2) = 2990, sizes(2, 2) = 1510, sizes(3, 2) = 60, sizes(4, 2) = 4;
    scores(1, 2) = 12, scores(2, 2) = 3, scores(3, 2) = 9;
    for (int32_t k = 1; k <= 2; ++k) {
      // Both counts are read from the size table, so they come after it is filled. Trial 1 gives 2
      // large and 3 non-tiny subclusters, trial 2 gives 3 and 3; the trial list dump prints these
      // pairs.
      nc_ge_tszlist[k] = leading_large_subclusters(sizes, k);
      n_clusters_ge_tiny_size_list[k] = non_tiny_subclusters(sizes, k);
    }
  }
  SubclusterTable sizes, scores;
};

TEST_F(SplitDiagnostics, DumpsOneListDirectedLinePerTrial) {
  as_cluster_map(2, 1) = 1;
  // Label 15 is the last column of the map dump, so this 7 must end the row of trial 2.
  as_cluster_map(15, 2) = 7;
  dump_cluster_map(2);
  dump_subcluster_sizes(sizes, 1);
  dump_subcluster_scores(scores, 1);
  dump_trial_lists(2);
  EXPECT_EQ(platform::run_log_lines(),
            (std::vector<std::string>{"as_cluster_map", " 1 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0",
                                      " 2 0 0 0 0 0 0 0 0 0 0 0 0 0 0 7", "as_cl_sizes",
                                      " 1 3000 1500 7 0 0 0 0 0 0 0", "as_cl_scores", " 1 1 1 1 0 0 0 0 0 0 0",
                                      "nc_ge_tszlist,n_clusters_ge_tiny_size_list", " 1 2 3", " 2 3 3"}));
}

TEST_F(SplitDiagnostics, PerTrialCountsAndTheFirstZeroAssignment) {
  EXPECT_EQ(leading_large_subclusters(sizes, 1), 2);  // 7 is below 50
  EXPECT_EQ(leading_large_subclusters(sizes, 2), 3);
  EXPECT_EQ(non_tiny_subclusters(sizes, 2), 3);         // 4 points is tiny
  // The threshold is 8 here. The 3 in the middle is left out but does not end the count, so the 9
  // after it still scores.
  EXPECT_EQ(stable_leading_subclusters(scores, 2), 2);  // 12 and 9 of 12, 3, 9
  SubclusterTable all;
  for (int32_t j = 1; j <= 100; ++j) all(j, 1) = 80;
  EXPECT_EQ(leading_large_subclusters(all, 1), 50) << "at most 50";
  // Three events over two iterations (event fastest): the zero is event 2
  // of iteration 2.
  const std::vector<int32_t> table{1, 2, 3, 4, 0, 6};
  int32_t e = 0, it = 0;
  // With the event running fastest, event 2 of iteration 2 is at index (2 - 1) * 3 + (2 - 1) = 4,
  // where the 0 stands.
  EXPECT_TRUE(find_zero_assignment(table, 3, 2, e, it));
  EXPECT_EQ(e, 2);
  EXPECT_EQ(it, 2);
  EXPECT_EQ(platform::run_log_lines().back(), " zero in s_assignment at event, itnum= 2 2");
  EXPECT_FALSE(find_zero_assignment(std::vector<int32_t>{1, 2, 3}, 3, 1, e, it));
}

TEST_F(SplitDiagnostics, OlderLinkBuilderChecksTheLabelsFirst) {
  // Four points: trial 2 labels 1 1 2 2, trial 3 labels 2 2 1 1: label 2 of
  // trial 2 carries on as 1 of trial 3, label 1 as 2.
  SplitWorkingSet w;
  ASSERT_TRUE(w.allocate(4, 2));
  const int32_t t1[] = {1, 1, 1, 1}, t2[] = {1, 1, 2, 2}, t3[] = {2, 2, 1, 1};
  for (int32_t i = 1; i <= 4; ++i) {
    w.label(i, 1) = t1[i - 1], w.label(i, 2) = t2[i - 1], w.label(i, 3) = t3[i - 1];
    // Writing a label does not update the size table, so the sizes are counted here to agree with
    // the labels.
    for (int32_t k = 1; k <= 3; ++k) ++w.sizes(w.label(i, k), k);
  }
  build_all_trial_links(w, 3);
  EXPECT_EQ(as_cluster_map(2, 2), 1);
  EXPECT_EQ(as_cluster_map(1, 2), 2);
  EXPECT_EQ(as_cluster_map(1, 1), 0) << "no link from trial 1 to trial 2";
  EXPECT_TRUE(platform::run_log_lines().empty());
  // Labels end at 100. With 101 in the table the second build must log the bad label and leave no
  // link behind, not even the one the first build made.
  w.label(3, 3) = 101;
  build_all_trial_links(w, 3);
  EXPECT_EQ(as_cluster_map(2, 2), 0);
  EXPECT_EQ(platform::run_log_lines(), (std::vector<std::string>{" cluster map  101 3 3"}));
}

TEST_F(SplitDiagnostics, EarlierTrialChoosers) {
  // The most persistent leading large subcluster is label 1 of trial 2
  // (12 >= 8), a trial of three large subclusters.
  float sigma = 0.0f;
  EXPECT_EQ(most_persistent_leading_trial(sizes, scores, 2, sigma), 2);
  EXPECT_FLOAT_EQ(sigma, trial_sigma(2));
  clustering_threshold = 13;
  EXPECT_EQ(most_persistent_leading_trial(sizes, scores, 2, sigma), 0) << "12 does not reach 13";
  clustering_threshold = 8;
  // Only the count list changes, not the sizes, which shows that the chooser takes the number of
  // large subclusters from the list.
  nc_ge_tszlist[2] = 1;
  EXPECT_EQ(most_persistent_leading_trial(sizes, scores, 2, sigma), 0) << "one large subcluster only";
  nc_ge_tszlist[2] = 3;
  // Trial 2: large 1, 2, 3: 12/1 + 3/2 + 9/3 = 16.5; trial 1: large 1, 2:
  // 1 + 1/2. One large subcluster halves it.
  EXPECT_FLOAT_EQ(weighted_persistence_score(sizes, scores, 2), 16.5f);
  EXPECT_FLOAT_EQ(weighted_persistence_score(sizes, scores, 1), 1.5f);
  sizes(2, 1) = 10;
  // Label 2 is now too small, leaving 1/1 halved to 0.5. The count list still says 2 for this
  // trial, so this score judges size from the table itself.
  EXPECT_FLOAT_EQ(weighted_persistence_score(sizes, scores, 1), 0.5f);
  sizes(2, 1) = 1500;
  // The 4 events of label 4 are left out of both sums: 40950 / 4560, about 8.98.
  EXPECT_FLOAT_EQ(size_weighted_persistence(sizes, scores, 2),
                  float((2990.0 * 12 + 1510.0 * 3 + 60.0 * 9) / (2990.0 + 1510.0 + 60.0)));
  EXPECT_EQ(highest_leading_persistence(scores, 2), 12);
  const std::vector<float> means = mean_row_sizes(sizes, 2);
  EXPECT_FLOAT_EQ(means[0], 2995.0f);
  EXPECT_FLOAT_EQ(means[3], 2.0f);
}

TEST_F(SplitDiagnostics, ChainsHoldingAStableLeadingLargeSubcluster) {
  // Chains (1,1) -> (1,2) -> (2,3) and (2,2) -> (1,3); their scores 3 and 2.
  as_cluster_map.clear();
  // An entry holds the label that carries on in the next trial: (1, 2) = 2 leads from label 1 of
  // trial 2 to label 2 of trial 3.
  as_cluster_map(1, 1) = 1, as_cluster_map(1, 2) = 2, as_cluster_map(2, 2) = 1;
  SubclusterTable sc;
  sc(1, 1) = sc(1, 2) = sc(2, 3) = 3;
  sc(2, 2) = sc(1, 3) = 2;
  for (int32_t k = 1; k <= 3; ++k) nc_ge_tszlist[k] = 2;
  clustering_threshold = 3;
  EXPECT_EQ(count_persistent_chains(sc, 3), 1);
  clustering_threshold = 2;
  EXPECT_EQ(count_persistent_chains(sc, 3), 2);
  // The second chain lives only in trials 2 and 3, which now have no large subcluster. The first
  // still counts through label 1 of trial 1.
  nc_ge_tszlist[2] = 0, nc_ge_tszlist[3] = 0;  // the second chain leads nowhere
  EXPECT_EQ(count_persistent_chains(sc, 3), 1);
  print_persistent_chains(sc, 3);
  EXPECT_EQ(platform::run_log_lines().back(), " n_strings= 1");
}

TEST(SplitHelpers, OverflowEventsFalseFlagsAndSpreads) {
  cluster_test::make_line_recording(2, 1000, 25.0f, 0.0f);
  n_clusters = 2;
  const int16_t labels[] = {100, 3, 100, 100};
  const int32_t clusters[] = {1, 1, 2, 1};
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t e = cluster_test::add_event(100 + 10 * i, 0.0f, 1, clusters[i]);
    sub_cluster_assignments[e] = labels[i];
  }
  // Events 1 and 4 are in cluster 1 with label 100. They go to cluster 0 but keep their label;
  // event 3 has the same label but belongs to cluster 2.
  EXPECT_EQ(remove_overflow_label_events(1), 2);
  EXPECT_EQ(event_cluster[1], 0);
  EXPECT_EQ(event_cluster[2], 1);
  EXPECT_EQ(event_cluster[3], 2) << "another cluster's";
  EXPECT_EQ(sub_cluster_assignments[1], 100);
  cluster_test::close_all();

  const bool some[] = {true, false, true}, none[] = {true, true};
  EXPECT_TRUE(any_false(some));
  EXPECT_FALSE(any_false(none));
  EXPECT_FALSE(any_false({}));

  // Five points: every one counts; 2500: every third from the first (834).
  float sx = 0.0f, sy = 0.0f;
  const float x5[] = {1, 2, 3, 4, 5}, y5[] = {2, 4, 6, 8, 10};
  point_set_spread(x5, y5, 5, sx, sy);
  // The spread is the sample standard deviation: squared deviations 4 + 1 + 0 + 1 + 4 = 10,
  // divided by 5 - 1.
  EXPECT_NEAR(sx, std::sqrt(2.5f), 1e-6f);
  EXPECT_NEAR(sy, 2.0f * std::sqrt(2.5f), 1e-6f);
  std::vector<float> x(2500), y(2500, 7.0f);
  for (int32_t i = 0; i < 2500; ++i) x[size_t(i)] = float(i);
  point_set_spread(x.data(), y.data(), 2500, sx, sy);
  // The points used are 0, 3, ..., 2499. The sample variance of 0 to n - 1 is n(n + 1) / 12, and
  // the step of 3 scales the spread, giving about 722.7. All 2500 points would give about 721.8,
  // well outside the tolerance.
  EXPECT_NEAR(sx, 3.0 * std::sqrt(834.0 * 835.0 / 12.0), 1e-2);
  EXPECT_EQ(sy, 0.0f);
}

TEST(SplitHelpers, TemplateShiftSelfTestMeasuresTheShiftItMadeAndPutsEverythingBack) {
  cluster_test::make_line_recording(2, 2000, 25.0f, 0.0f);
  n_clusters = 1;
  for (int32_t i = 0; i < 4; ++i) cluster_test::add_event(200 + 100 * i, 0.0f, 1, 1);
  // Set to a known value so that the check after the three calls can tell whether it was left as
  // it was.
  pair_shift_alignment = false;
  EXPECT_FLOAT_EQ(template_shift_self_test(3.0f), 3.0f);
  EXPECT_NEAR(template_shift_self_test(2.3f), 2.3f, 0.1f);
  EXPECT_NEAR(template_shift_self_test(-4.6f), -4.6f, 0.1f);
  for (int32_t i = 1; i <= 4; ++i) EXPECT_EQ(event_cluster[i], 1);
  EXPECT_FALSE(pair_shift_alignment);
  // Cluster 2 is one past the only cluster in use, so its template must be empty after the
  // self-test.
  EXPECT_EQ(n_template_channels[2], 0);
  EXPECT_EQ(cluster_templates(2, 1, n_template_points / 2), 0.0f);
  cluster_test::close_all();
}

TEST(SplitHelpers, ClusterCountGuard) {
  platform::headless::ScriptedResponder responder;
  platform::headless::HeadlessFrontEnd fe(&responder);
  platform::set_front_end(&fe);
  max_clusters = 3992;
  n_clusters = 10;
  EXPECT_FALSE(guard_cluster_limit());
  n_clusters = 3995;
  // The expected box is registered before the call that raises it; all_used then confirms that it
  // really appeared.
  responder.expect_message_box(platform::answer_ok, "Number of clusters has reached upper limit");
  EXPECT_TRUE(guard_cluster_limit());
  EXPECT_EQ(n_clusters, 3992);
  EXPECT_TRUE(responder.all_used()) << responder.unused();
  n_clusters = 0;
  platform::set_front_end(nullptr);
}

}  // namespace
