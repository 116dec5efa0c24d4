// Renumbering clusters: everything of a unit follows it to its new number
// (events, templates, channel lists, per-cluster values, comments, marks,
// its pairs' status entries and the cluster named in each pair's shift)
// but the two legacy values of the work file, which keep their number,
// equal keys keep the order the index sort gives them, and a bad
// permutation changes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../templates/cluster_fixture.h"
#include "core/cluster_arrays.h"
#include "core/pair_index.h"
#include "core/waveform_marks.h"
#include "review/cluster_renumbering.h"

namespace {

class Renumbering : public ::testing::Test {
 protected:
  // Three clusters of 5, 3 and 5 events; every per-cluster value and every
  // pair entry names its old cluster(s), so a renumbering can be checked
  // unit by unit.
  void SetUp() override {
    cluster_test::make_line_recording(4, 20000, 25.0f, 0.0f);
    n_clusters = 3;
    const int32_t sizes[3] = {5, 3, 5};
    int32_t t = 100;
    for (int32_t k = 1; k <= 3; ++k)
      for (int32_t i = 0; i < sizes[k - 1]; ++i) cluster_test::add_event(t += 50, 0.0f, k, k);
    cluster_test::add_event(t += 50, 0.0f, 1, 0);  // in no cluster
    for (int32_t k = 1; k <= 3; ++k) {
      cluster_templates.at(k, 1, 1) = float(k);
      template_sd.at(k, 2, 3) = 10.0f * float(k);
      template_channels(k, 1) = k;
      template_channels(k, 2) = 4;
      n_template_channels[k] = 2;
      cluster_position[k] = ClusterXY{float(k), 100.0f - float(k)};
      cluster_width[k] = 1.5f * float(k);
      cluster_snr[k] = 2.0f * float(k);
      cluster_split_done[k] = (k == 2);
      unit_comments[k] = "unit " + std::to_string(k);
      n_waveform_marks[k] = k;
      waveform_mark_channel[k][0] = 100 + k;
      first_pass_split_sigma[k] = 0.25f * float(k);
      legacy_cluster_values_1[k] = -k;
      cluster_legacy_values[k] = 0.5f * float(k);
    }
    ASSERT_TRUE(ensure_pair_capacity(3));
    n_bw_pairs = 3;
    for (int32_t a = 1; a < 3; ++a)
      for (int32_t b = a + 1; b <= 3; ++b) {
        const int32_t p = cluster_pair_index(a, b, 3);
        pair_correlation[p] = float(10 * a + b);
        pair_overlap[p] = 0.1f * float(10 * a + b);
        rms_template_shift[p] = -float(10 * a + b);
        n_shift_template[p] = b;
        pair_examined[p] = (a == 1 && b == 3);
        pair_user_distinct[p] = (a == 2);
        pair_visit_count[p] = 10 * a + b;
      }
  }
  void TearDown() override {
    for (int32_t k = 1; k <= 3; ++k) {
      first_pass_split_sigma[k] = 0.0f;
      legacy_cluster_values_1[k] = 0;
      cluster_legacy_values[k] = 0.0f;
    }
    cluster_test::close_all();
    clear_pair_status_lists();
    clear_waveform_marks();
  }

  // Checks that new cluster m holds old unit perm[m - 1].
  void expect_moved(const std::vector<int32_t>& perm) {
    std::vector<int32_t> new_number(4, 0);
    for (int32_t m = 1; m <= 3; ++m) new_number[size_t(perm[size_t(m - 1)])] = m;
    for (int32_t m = 1; m <= 3; ++m) {
      SCOPED_TRACE(m);
      const int32_t u = perm[size_t(m - 1)];
      EXPECT_EQ(cluster_templates(m, 1, 1), float(u));
      EXPECT_EQ(template_sd(m, 2, 3), 10.0f * float(u));
      EXPECT_EQ(template_channels(m, 1), u);
      EXPECT_EQ(cluster_position[m].x, float(u));
      EXPECT_EQ(cluster_width[m], 1.5f * float(u));
      EXPECT_EQ(cluster_snr[m], 2.0f * float(u));
      EXPECT_EQ(cluster_split_done[m], u == 2);
      EXPECT_EQ(unit_comments[m], "unit " + std::to_string(u));
      EXPECT_EQ(waveform_mark_channel[m][0], 100 + u);
      // The split sigma moves with its unit; the two legacy values that
      // nothing computes stay with the number.
      EXPECT_EQ(first_pass_split_sigma[m], 0.25f * float(u));
      EXPECT_EQ(legacy_cluster_values_1[m], -m);
      EXPECT_EQ(cluster_legacy_values[m], 0.5f * float(m));
    }
    // Events: channel k was given to unit k's events.
    for (int32_t e = 1; e <= n_events; ++e) {
      const int32_t unit = event_cluster[e] == 0 ? 0 : perm[size_t(event_cluster[e] - 1)];
      EXPECT_EQ(unit, e == n_events ? 0 : event_channel[e]) << e;
    }
    ASSERT_EQ(n_bw_pairs, 3);
    for (int32_t i = 1; i < 3; ++i)
      for (int32_t j = i + 1; j <= 3; ++j) {
        const int32_t p = cluster_pair_index(i, j, 3);
        const int32_t a = std::min(perm[size_t(i - 1)], perm[size_t(j - 1)]);
        const int32_t b = std::max(perm[size_t(i - 1)], perm[size_t(j - 1)]);
        SCOPED_TRACE(10 * a + b);
        EXPECT_EQ(pair_correlation[p], float(10 * a + b));
        EXPECT_EQ(pair_overlap[p], 0.1f * float(10 * a + b));
        EXPECT_EQ(rms_template_shift[p], -float(10 * a + b));
        EXPECT_EQ(n_shift_template[p], new_number[size_t(b)]);
        EXPECT_EQ(pair_examined[p], a == 1 && b == 3);
        EXPECT_EQ(pair_user_distinct[p], a == 2);
        EXPECT_EQ(pair_visit_count[p], 10 * a + b);
      }
  }
};

TEST_F(Renumbering, KeysGiveTheExpectedOrder) {
  struct Case {
    const char* what;
    bool (*renumber)();
    std::vector<int32_t> perm;
  };
  const Case cases[] = {
      // Sizes 5, 3, 5: the cluster of 3, then the two of 5 in their order.
      {"size increasing", [] { return renumber_clusters_by_size(true); }, {2, 1, 3}},
      {"size decreasing", [] { return renumber_clusters_by_size(false); }, {1, 3, 2}},
      {"y increasing", [] { return renumber_clusters_by_position(2, true); }, {3, 2, 1}},
      {"channel decreasing", [] { return renumber_clusters_by_channel(false); }, {3, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    ASSERT_TRUE(c.renumber());
    expect_moved(c.perm);
    TearDown();
  }
}

TEST_F(Renumbering, AmbiguityAndMarkedEvents) {
  // Worst overlaps: 1 -> 1.3, 2 -> 2.3, 3 -> 2.3; increasing keeps 1 first
  // and the tie of 2 and 3 in index-sort order.
  ASSERT_TRUE(renumber_clusters_by_ambiguity(true));
  expect_moved({1, 2, 3});
  // One marked event in (new) cluster 3 only: unmarked clusters get k / n
  // and come first, in order.
  for (int32_t e = 1; e <= n_events; ++e) sub_cluster_assignments[e] = 0;
  for (int32_t e = 1; e <= n_events; ++e)
    if (event_cluster[e] == 1) {
      sub_cluster_assignments[e] = 1;
      sub_cluster_assignments[e + 1] = 2;
      break;
    }
  ASSERT_TRUE(renumber_clusters_by_marked_events(true));  // keys 2, 2/3, 1
  expect_moved({2, 3, 1});
}

TEST_F(Renumbering, AKeyThatCannotBeHadGoesLast) {
  // Cluster 1's key is NaN (its S/N could not be measured): it goes after
  // the others in either direction, which are ordered by their keys.
  const float nan = std::nanf("");
  struct Case {
    bool increasing;
    std::vector<int32_t> perm;
  };
  for (const Case& c : {Case{true, {3, 2, 1}}, Case{false, {2, 3, 1}}}) {
    SCOPED_TRACE(c.increasing);
    SetUp();
    ASSERT_TRUE(renumber_clusters_by_values({nan, 7.0f, 4.0f}, c.increasing));
    expect_moved(c.perm);
    TearDown();
  }
}

TEST_F(Renumbering, BadPermutationsChangeNothing) {
  for (const std::vector<int32_t>& perm :
       std::vector<std::vector<int32_t>>{{1, 2}, {1, 1, 3}, {0, 2, 3}, {1, 2, 4}}) {
    EXPECT_FALSE(apply_cluster_permutation(perm));
    expect_moved({1, 2, 3});
  }
  n_clusters = 1;
  EXPECT_TRUE(apply_cluster_permutation({1}));
  EXPECT_EQ(n_bw_pairs, 0);
}

}  // namespace
