// The merge-or-split judge: the rule table row by row on hand-made trials,
// the choice of the best trial, the split list, the persistence sort and
// the guard for a trial with more than 50 subclusters.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "autosort/merge_split_judge.h"
#include "clustering/split_state.h"
#include "core/cluster_arrays.h"
#include "core/split_settings.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace {

// One trial: subcluster j has sizes[j-1] points at (10 j, 0) and
// persistence scores[j-1]; nc and nt as the engine would report them.
struct TrialSpec {
  std::vector<int32_t> sizes, scores;
  int32_t nc = 0, nt = 0;
};

// Builds a working set whose trial k is specs[k - 1]. Every trial must
// hold the same number of points.
void build(SplitWorkingSet& w, const std::vector<TrialSpec>& specs) {
  int32_t n = 0;
  for (int32_t s : specs.front().sizes) n += s;
  w.allocate(n, 2);
  for (int32_t k = 1; k <= int32_t(specs.size()); ++k) {
    const TrialSpec& t = specs[size_t(k - 1)];
    int32_t i = 1;
    for (size_t j = 0; j < t.sizes.size(); ++j) {
      for (int32_t m = 0; m < t.sizes[j]; ++m, ++i) {
        if (k == 1) {
          w.point(i, 1) = 10.0f * float(j + 1) + 0.001f * float(m % 7);
          w.point(i, 2) = 0.001f * float(m % 5);
        }
        w.label(i, k) = int32_t(j) + 1;
      }
      w.sizes(int32_t(j) + 1, k) = t.sizes[j];
      w.scores(int32_t(j) + 1, k) = t.scores[j];
    }
    nc_ge_tszlist[k] = t.nc;
    n_clusters_ge_threshold_list[k] = t.nt;
  }
}

class Judge : public ::testing::Test {
 protected:
  void SetUp() override {
    min_cluster_size = 50;
    clustering_threshold = 8;
    nc_ge_tszlist.fill(0);
    n_clusters_ge_threshold_list.fill(0);
  }
  void judge(const std::vector<TrialSpec>& specs) {
    build(w, specs);
    merge_and_split_pair(w, int32_t(specs.size()), list, n_split, best, found);
  }
  SplitWorkingSet w;
  std::array<int32_t, split_list_capacity> list{};
  int32_t n_split = -1, best = -1;
  bool found = true;
};

struct RowCase {
  const char* row;
  TrialSpec trial;
  float score;     // trial_split_score(1)
  int32_t n_split; // clusters the trial yields (its split list permitting)
};

// Equal sizes give no size spread, so a positive score gains exactly 9.9.
TEST_F(Judge, RuleTableRows) {
  const std::vector<RowCase> cases = {
      {"2: all persistent", {{100, 100, 100}, {10, 9, 8}, 3, 3}, 60 + 9 + 5 - 8 + 9.9f, 3},
      {"1: one persistent only", {{100}, {10}, 1, 1}, 0.0f, 0},
      {"3: one subcluster, not persistent", {{100}, {5}, 1, 0}, 0.0f, 0},
      {"4: second barely tracked", {{100, 100}, {10, 3}, 2, 1}, 20 + 9.9f, 0},
      {"5: second tracked", {{100, 100}, {10, 4}, 2, 1}, 20 + 1 + 5 + 9.9f, 2},
      {"5: rejected, mw < 6", {{100, 100}, {7, 4}, 2, 1}, 0.0f, 0},
      {"7: least persistent still tracked", {{100, 100, 100}, {10, 9, 4}, 3, 2}, 40 + (23.0f / 3 - 6) + 5 + 9.9f, 3},
      {"9: three, one persistent", {{100, 100, 100}, {10, 5, 4}, 3, 1}, 20 + (19.0f / 3 - 6) + 9.9f, 3},
      {"14: four, none persistent", {{100, 100, 100, 100}, {7, 7, 6, 5}, 4, 0}, 0.25f + 9.9f, 4},
      {"17: three weak merged away", {{100, 100, 100, 100}, {9, 2, 2, 2}, 4, 1}, 20 + 9.9f, 1},
      {"18: other", {{100, 100, 100, 100, 100}, {9, 5, 5, 5, 5}, 5, 1}, 20 - 5 + 1 + 9.9f, 1},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.row);
    judge({c.trial});
    EXPECT_NEAR(trial_split_score[1], c.score, 1e-3f);
    EXPECT_EQ(n_split, c.n_split);
    EXPECT_EQ(found, c.n_split >= 2);
    EXPECT_EQ(best, c.n_split >= 2 ? 1 : 0);
  }
}

TEST_F(Judge, RowEightMergesTheWeakestIntoItsNeighbour) {
  // nc 3, nt 2, v(3) = 2: subcluster 3 joins 2 (its nearest), giving sizes
  // 100 and 200; the size contrast is taken before the merge (0).
  judge({{{100, 100, 100}, {10, 9, 2}, 3, 2}});
  EXPECT_EQ(n_split, 2);
  EXPECT_EQ(best, 1);
  EXPECT_EQ(list[0], 1);
  EXPECT_EQ(list[1], 2);
  EXPECT_EQ(list[2], 0);
  EXPECT_EQ(w.sizes(2, 1), 200);
  EXPECT_EQ(w.sizes(3, 1), 0);
  // 40 + (9.5 - 6) + 5, then 9.9 - (s.d. 50 + 0) / 100.
  EXPECT_NEAR(trial_split_score[1], 48.5f + 9.4f, 1e-3f);
}

TEST_F(Judge, MergedAwaySubclusterAboveFiveIsNeverListed) {
  // Row 16 merges within 1..5 although subcluster 6 exists: 6 joins 5 and
  // then 5 joins 4; no point keeps label 5 or 6 and neither is listed.
  judge({{{100, 100, 100, 100, 100, 100}, {20, 18, 16, 14, 2, 1}, 6, 4}});
  EXPECT_TRUE(found);
  EXPECT_EQ(n_split, 4);
  EXPECT_EQ(w.sizes(4, 1), 300);
  EXPECT_EQ(w.sizes(5, 1), 0);
  EXPECT_EQ(w.sizes(6, 1), 0);
  EXPECT_EQ((std::vector<int32_t>(list.begin(), list.begin() + 5)), (std::vector<int32_t>{1, 2, 3, 4, 0}));
  for (int32_t i = 1; i <= w.n; ++i) EXPECT_LE(w.label(i, 1), 4);
}

TEST_F(Judge, ClustersToMakeNeverExceedTheListedSubclusters) {
  // Twelve persistent subclusters: only 1..10 can be listed.
  TrialSpec t{std::vector<int32_t>(12, 100), std::vector<int32_t>(12, 12), 12, 12};
  judge({t});
  EXPECT_EQ(n_split, 10);
  for (int32_t j = 0; j < 10; ++j) EXPECT_EQ(list[size_t(j)], j + 1);
  EXPECT_EQ(list[10], 0);
}

TEST_F(Judge, ChoosingTheTrial) {
  // Equal best scores: the earlier trial wins.
  TrialSpec split{{100, 100, 100}, {10, 9, 8}, 3, 3};
  judge({split, split});
  EXPECT_EQ(best, 1);
  EXPECT_NEAR(trial_split_score[1], trial_split_score[2], 1e-6f);

  // A small negative score (row 6, mean below 6 though mw is not) wins
  // when every other trial scored 0.
  TrialSpec weak{{1000, 60}, {4, 7}, 2, 0};
  TrialSpec rejected{{1000, 60}, {12, 3}, 1, 1};
  judge({rejected, weak});
  EXPECT_NEAR(trial_split_score[2], 0.1f * (5.5f - 6.0f), 1e-4f);
  EXPECT_EQ(best, 2);
  EXPECT_EQ(n_split, 2);
  EXPECT_TRUE(found);

  // Every trial rejected, or no trial at all: no split, list all zero.
  judge({rejected, rejected});
  EXPECT_EQ(n_split, 0);
  EXPECT_EQ(best, 0);
  EXPECT_FALSE(found);
  for (int32_t v : list) EXPECT_EQ(v, 0);
  merge_and_split_pair(w, 0, list, n_split, best, found);
  EXPECT_EQ(n_split, 0);
  EXPECT_FALSE(found);
}

TEST_F(Judge, ATrialWithoutALargeSubclusterIsNeverChosen) {
  // min_cluster_size above every size: no size spread, so no score.
  min_cluster_size = 500;
  judge({{{100, 100, 100}, {10, 9, 8}, 3, 3}});
  EXPECT_EQ(trial_split_score[1], 0.0f);
  EXPECT_FALSE(found);
}

TEST_F(Judge, MoreThanFiftySubclustersAreLimited) {
  platform::headless::ScriptedResponder r;
  platform::headless::HeadlessFrontEnd fe(&r);
  platform::set_front_end(&fe);
  platform::run_log_clear();
  r.expect_message_box(platform::answer_ok, "Limiting nc or nt");
  build(w, {{{100, 100}, {10, 9}, 51, 0}});
  merge_and_split_pair(w, 1, list, n_split, best, found);
  EXPECT_TRUE(r.all_used()) << r.unused();
  auto lines = platform::run_log_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "!!!!!!!!!!!*******************!!!!!!!!!!!!!!!!!!!!!");
  EXPECT_EQ(lines.back(), " 51 0 1 0 0");
  platform::set_front_end(nullptr);
}

TEST(PersistenceSort, FirstLargestSwapsInAndEqualValuesFollowThatRule) {
  struct Case {
    std::vector<float> values;
    std::vector<int32_t> order;
  };
  const std::vector<Case> cases = {
      {{1, 3, 3, 2}, {2, 3, 4, 1}},
      {{2, 5, 5, 5}, {2, 3, 4, 1}},
      {{9, 8, 7}, {1, 2, 3}},
      {{4, 4, 4}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> numbers;
    for (size_t j = 0; j < c.values.size(); ++j) numbers.push_back(int32_t(j) + 1);
    std::vector<float> v = c.values;
    sort_persistence_descending(numbers.data(), v.data(), int32_t(v.size()));
    EXPECT_EQ(numbers, c.order);
    for (size_t j = 1; j < v.size(); ++j) EXPECT_GE(v[j - 1], v[j]);
  }
}

}  // namespace
