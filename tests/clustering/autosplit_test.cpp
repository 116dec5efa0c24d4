// Autosplit of the current cluster with a fake merge-or-split judge: the
// chosen trial's subclusters written back as labels (largest 0, then 1,
// 2, ... without gaps), the fixed-split sigma, the outcome when nothing is
// chosen, other clusters' labels, and the renumbering of one trial.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <string>

#include "clustering/autosplit.h"
#include "core/stage_hooks.h"
#include "numerics/edit_descriptors.h"
#include "platform/run_log.h"
#include "replaced_hook.h"
#include "two_unit_fixture.h"

namespace {

class Autosplit : public ::testing::Test {
 protected:
  void SetUp() override {
    sorting_hooks = SortingHooks{};  // each test installs the judge it needs
    two_units::make_cluster(150);
    // One event of another cluster with a label of an earlier split.
    other = cluster_test::add_event(400, 0.0f, 2, 2);
    sub_cluster_assignments[other] = 3;
    n_clusters = 2;
    current_cluster = 1;
    platform::run_log_clear();
  }
  void TearDown() override { cluster_test::close_all(); }
  ReplacedHook<SortingHooks> keep_hooks_{sorting_hooks};
  int32_t other = 0;
};

TEST_F(Autosplit, RenumberClosesGaps) {
  SplitWorkingSet w;
  w.allocate(4, 2);
  w.sizes(1, 2) = 5, w.sizes(3, 2) = 7, w.sizes(5, 2) = 3;
  w.label(1, 2) = 1, w.label(2, 2) = 3, w.label(3, 2) = 5, w.label(4, 2) = 0;
  renumber_subclusters(w, 2);
  EXPECT_EQ(w.label(1, 2), 1);
  EXPECT_EQ(w.label(2, 2), 2);
  EXPECT_EQ(w.label(3, 2), 3);
  EXPECT_EQ(w.label(4, 2), 0);
  EXPECT_EQ(w.sizes(3, 2), 7);  // the sizes stay
}

TEST_F(Autosplit, ChosenTrialBecomesLabelsAndSigma) {
  // The judge chooses trial 8, gives it five subclusters by event position
  // and merges 2 and 3 away: the events carry 0, 1 and 2.
  int32_t seen_T = -1;
  sorting_hooks.merge_and_split_pair = [&](SplitWorkingSet& w, int32_t T, std::array<int32_t, 100>& list,
                                           int32_t& count, int32_t& chosen, bool& can_split) {
    seen_T = T;
    for (int32_t j = 1; j <= 100; ++j) w.sizes(j, 8) = 0;
    for (int32_t m = 1; m <= w.n; ++m) {
      int32_t l = m % 5 + 1;
      if (l == 2 || l == 3) l = 1;
      w.label(m, 8) = l;
      ++w.sizes(l, 8);
    }
    list = {};
    list[0] = 1, list[1] = 4, list[2] = 5;
    count = 3;
    chosen = 8;
    can_split = true;
  };
  first_pass_split_mode = true;
  EXPECT_TRUE(autosplit_current_cluster({}));
  EXPECT_GE(seen_T, 0);
  EXPECT_FALSE(first_pass_split_mode);  // Autosplit never stops at an obvious split
  EXPECT_NEAR(fixed_split_sigma, std::pow(1.1, 7) * starting_sigma, 1e-4);
  std::set<int32_t> labels;
  int32_t m = 0;
  for (int32_t e = 1; e <= n_events; ++e) {
    if (event_cluster[e] != 1) continue;
    ++m;
    const int32_t l = m % 5 + 1;
    const int32_t expected = (l <= 3) ? 0 : l - 3;  // 1 -> 0, 4 -> 1, 5 -> 2
    EXPECT_EQ(sub_cluster_assignments[e], expected) << e;
    labels.insert(sub_cluster_assignments[e]);
  }
  EXPECT_EQ(labels, (std::set<int32_t>{0, 1, 2}));
  EXPECT_EQ(sub_cluster_assignments[other], 3);
  const auto lines = platform::run_log_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1].substr(0, 58), " Looking for subclusters in cluster    1 with      300 eve");
  EXPECT_EQ(lines[1].size(), 36u + 4 + 6 + 8 + 19 + 5);
  EXPECT_EQ(lines.back(), "Can split this cluster");
}

TEST_F(Autosplit, NothingChosenClearsTheLabels) {
  // No judge installed, and a judge that finds no split.
  for (int variant = 0; variant < 2; ++variant) {
    if (variant == 1)
      sorting_hooks.merge_and_split_pair = [](SplitWorkingSet&, int32_t, std::array<int32_t, 100>&, int32_t& count,
                                              int32_t& chosen, bool& can_split) {
        count = 1;
        chosen = 0;
        can_split = false;
      };
    for (int32_t e = 1; e <= n_events; ++e)
      if (event_cluster[e] == 1) sub_cluster_assignments[e] = 4;
    fixed_split_sigma = 7.0f;
    platform::run_log_clear();
    EXPECT_TRUE(autosplit_current_cluster({}));
    EXPECT_EQ(fixed_split_sigma, 7.0f);
    for (int32_t e = 1; e <= n_events; ++e)
      if (event_cluster[e] == 1) { ASSERT_EQ(sub_cluster_assignments[e], 0); }
    EXPECT_EQ(sub_cluster_assignments[other], 3);
    EXPECT_EQ(platform::run_log_lines().back(), "Cannot find subclusters");
  }
}

}  // namespace
