// Tests of pair numbering and the pair status tests.
#include <gtest/gtest.h>

#include "core/autosort_settings.h"
#include "pair_arrays.h"
#include "core/pair_lists.h"
#include "core/cluster_arrays.h"
#include "core/pair_index.h"

namespace {

TEST(PairIndex, NumberingAndItsInverse) {
  EXPECT_EQ(cluster_pair_index(1, 2, 2), 1);
  EXPECT_EQ(cluster_pair_index(3999, 4000, 4000), 7998000);
  EXPECT_EQ(cluster_pair_index(4000, 3999, 4000), 7998000);
  EXPECT_EQ(cluster_pair_index(1, 4000, 4000), 3999);
  EXPECT_EQ(cluster_pair_index(2, 3, 4000), 4000);
  int32_t i = 0, j = 0;
  pair_index_to_clusters(7998000, i, j, 4000);
  EXPECT_EQ(i, 3999);
  EXPECT_EQ(j, 4000);
  pair_index_to_clusters(10, i, j, 10);  // k = n: (2, 3)
  EXPECT_EQ(i, 2);
  EXPECT_EQ(j, 3);
  pair_index_to_clusters(9, i, j, 10);  // k = n - 1: (1, n)
  EXPECT_EQ(i, 1);
  EXPECT_EQ(j, 10);
  i = j = -5;
  pair_index_to_clusters(0, i, j, 10);
  EXPECT_EQ(i, -5);
  EXPECT_EQ(j, -5);
  // Every pair of small counts numbers 1..n(n-1)/2 in row order and back.
  for (int32_t n = 2; n <= 40; ++n) {
    int32_t k = 0;
    for (int32_t a = 1; a < n; ++a)
      for (int32_t b = a + 1; b <= n; ++b) {
        ++k;
        ASSERT_EQ(cluster_pair_index(a, b, n), k);
        ASSERT_EQ(cluster_pair_index(b, a, n), k);
        int32_t p = 0, q = 0;
        pair_index_to_clusters(k, p, q, n);
        ASSERT_EQ(p, a);
        ASSERT_EQ(q, b);
      }
  }
}

class PairTests : public ::testing::Test {
 protected:
  void SetUp() override {
    distinct_overlap_threshold = 0.15f;
    distinct_correlation_threshold = 0.1f;
  }
  void TearDown() override {
    n_clusters = 0;
    release_pair_arrays();
  }
  // n clusters whose pairs all need examination (overlap 0.5, correlation 0.9).
  void clusters(int32_t n) {
    n_clusters = n;
    n_bw_pairs = n * (n - 1) / 2;
    ASSERT_TRUE(ensure_pair_capacity(n_bw_pairs));
    for (int32_t k = 1; k <= n_bw_pairs; ++k) {
      pair_overlap[k] = 0.5f;
      pair_correlation[k] = 0.9f;
      pair_user_distinct[k] = pair_examined[k] = bw_templates_dont_overlap[k] = false;
    }
  }
};

TEST_F(PairTests, DistinctAtTheThresholds) {
  clusters(3);
  struct Case {
    float overlap, correlation;
    bool user, dont_overlap, distinct;
  } cases[] = {
      {0.15f, 0.9f, false, false, true},    // overlap at the threshold
      {0.1501f, 0.9f, false, false, false},
      {0.5f, 0.1f, false, false, false},    // correlation at the threshold is not below it
      {0.5f, 0.0999f, false, false, true},
      {-1.0f, 0.99f, false, false, true},   // not computed
      {0.5f, 0.9f, true, false, true},
      {0.5f, 0.9f, false, true, true},
  };
  for (const Case& c : cases) {
    pair_overlap[1] = c.overlap;
    pair_correlation[1] = c.correlation;
    pair_user_distinct[1] = c.user;
    bw_templates_dont_overlap[1] = c.dont_overlap;
    EXPECT_EQ(pair_is_distinct(1), c.distinct) << c.overlap << " " << c.correlation;
    pair_examined[1] = false;
    EXPECT_EQ(pair_needs_examination(1), !c.distinct);
    pair_examined[1] = true;
    EXPECT_FALSE(pair_needs_examination(1));
  }
}

TEST_F(PairTests, StableClusters) {
  int32_t count = -1;
  count_stable_clusters(count);
  EXPECT_EQ(count, 0);
  clusters(1);
  count_stable_clusters(count);
  EXPECT_EQ(count, 1);
  clusters(4);
  for (int32_t k = 1; k <= 6; ++k) pair_overlap[k] = 0.0f;
  count_stable_clusters(count);
  EXPECT_EQ(count, 4);
  // An ambiguous pair (examined, not distinct) leaves both clusters unstable.
  int32_t k = cluster_pair_index(2, 4, 4);
  pair_overlap[k] = 0.5f;
  pair_examined[k] = true;
  count_stable_clusters(count);
  EXPECT_EQ(count, 2);
}

TEST_F(PairTests, NextGuidedMergePair) {
  int32_t pair = 0, count = 0;
  n_clusters = 1;
  select_next_ugm_pair(true, false, false, pair, count);
  EXPECT_EQ(pair, no_pair);
  EXPECT_EQ(count, 0);

  clusters(4);  // 6 pairs
  float overlap[7] = {0, 0.5f, 0.9f, 0.3f, 0.9f, 0.05f, 0.2f};
  float correlation[7] = {0, 0.8f, 0.4f, 0.6f, 0.3f, 0.9f, 0.35f};
  for (int32_t k = 1; k <= 6; ++k) pair_overlap[k] = overlap[k], pair_correlation[k] = correlation[k];
  pair_examined[6] = true;
  select_next_ugm_pair(true, false, false, pair, count);
  EXPECT_EQ(count, 4);  // pair 5 distinct, pair 6 examined
  EXPECT_EQ(pair, 2);   // 0.9 twice: the lower index
  select_next_ugm_pair(false, true, false, pair, count);
  EXPECT_EQ(pair, 3);
  select_next_ugm_pair(false, false, true, pair, count);
  EXPECT_EQ(pair, 4);  // the smallest template correlation
  select_next_ugm_pair(true, true, true, pair, count);  // the first flag set decides
  EXPECT_EQ(pair, 2);
  for (int32_t k = 1; k <= 6; ++k) pair_examined[k] = true;
  select_next_ugm_pair(true, false, false, pair, count);
  EXPECT_EQ(pair, no_pair);
  EXPECT_EQ(count, 0);
}

TEST_F(PairTests, ListsNotYetBuiltReadAsZero) {
  n_clusters = 5;
  int32_t pair = 0, count = 0;
  select_next_ugm_pair(true, false, false, pair, count);  // overlap 0: every pair distinct
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(pair_is_distinct(10));
}

TEST_F(PairTests, ChoosingAPairNeverDeclaresListsBuilt) {
  // Four clusters whose arrays still hold an earlier sort's entries (every
  // pair open), but no lists for them: nothing is offered, n_bw_pairs stays
  // 0, and the stale entries count for nothing.
  clusters(4);
  n_bw_pairs = 0;
  int32_t pair = 0, count = 0;
  select_next_ugm_pair(true, false, false, pair, count);
  EXPECT_EQ(n_bw_pairs, 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(pair, no_pair);
  EXPECT_TRUE(pair_is_distinct(2));
  EXPECT_FALSE(pair_needs_examination(2));
  int32_t stable = 0;
  count_stable_clusters(stable);
  EXPECT_EQ(stable, 4);
  // Lists of three pairs for four clusters (a make in progress): only those.
  n_bw_pairs = 3;
  select_next_ugm_pair(true, false, false, pair, count);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(n_bw_pairs, 3);
}

TEST_F(PairTests, ResetClearsEveryEntry) {
  clusters(5);
  for (int32_t k = 1; k <= 10; ++k) {
    rms_template_shift[k] = 7.0f;
    n_shift_template[k] = 2;
    pair_visit_count[k] = 3;
    pair_user_distinct[k] = pair_examined[k] = bw_templates_dont_overlap[k] = true;
  }
  reset_pair_status_lists();
  EXPECT_EQ(n_bw_pairs, 0);
  for (int64_t k = 0; k < pair_capacity(); ++k) {
    ASSERT_EQ(pair_overlap[k], -1.0f) << k;
    ASSERT_EQ(pair_correlation[k], 0.0f) << k;
    ASSERT_EQ(rms_template_shift[k], 0.0f) << k;
    ASSERT_EQ(n_shift_template[k], 0) << k;
    ASSERT_EQ(pair_visit_count[k], 0) << k;
    ASSERT_FALSE(pair_user_distinct[k] || pair_examined[k] || bw_templates_dont_overlap[k]) << k;
  }
}

TEST_F(PairTests, EntryLimitMakesGrowthFail) {
  pair_lists_entry_limit = 100;
  EXPECT_TRUE(ensure_pair_capacity(99));
  EXPECT_LE(pair_capacity(), 100);
  EXPECT_FALSE(ensure_pair_capacity(100));
  pair_lists_entry_limit = -1;
  EXPECT_TRUE(ensure_pair_capacity(100));
}

TEST_F(PairTests, CapacityHoldsTheLastPair) {
  ASSERT_TRUE(ensure_pair_capacity(max_bw_pairs));
  EXPECT_GT(pair_capacity(), 7998000);
  pair_overlap[7998000] = 0.25f;
  EXPECT_FALSE(ensure_pair_capacity(max_bw_pairs + 1));
}

}  // namespace
