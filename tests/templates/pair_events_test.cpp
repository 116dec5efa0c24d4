// Event subsets and the combined template of a cluster pair: the
// proportional and equal-number subsets (sizes, positions, clusters of
// millions of events), and the weighted, shifted pair template in its slot.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/cluster_events.h"
#include "pc_fixture.h"
#include "templates/pair_events.h"
#include "templates/template_measures.h"

namespace {

using namespace pc_test;

class PairEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    cluster_test::make_line_recording(8, 4000, 50.0f, 0.0f, 20000);
    default_pc_settings();
  }
  void TearDown() override { cluster_test::close_all(); }

  // na events of cluster 1 and nb of cluster 2, interleaved in event order
  // as far as both last.
  static void make_clusters(int32_t na, int32_t nb) {
    clear_event_list();
    ASSERT_TRUE(ensure_event_capacity(int64_t(na) + nb));
    int32_t ia = 0, ib = 0;
    while (ia < na || ib < nb) {
      const bool take_a = ib >= nb || (ia < na && int64_t(ia) * nb <= int64_t(ib) * na);
      append_event(100, 0.0f, 1);
      event_cluster[n_events] = take_a ? 1 : 2;
      (take_a ? ia : ib)++;
    }
    n_clusters = 2;
  }
};

TEST_F(PairEvents, ProportionalAndEqualSubsetSizes) {
  struct Case {
    int32_t na, nb;
    int32_t prop_a, prop_b;  // proportional subset
    int32_t equal;           // events of each in the equal-numbers subset
  };
  for (Case c : {Case{510, 1530, 500, 1500, 510}, Case{1200, 700, 1200, 700, 700}, Case{700, 1301, 699, 1300, 700},
                 Case{20, 9980, 10, 1990, 20}, Case{5, 3000, 5, 1995, 5}, Case{1500, 1500, 1000, 1000, 1000},
                 Case{0, 2500, 0, 2000, 0}, Case{1200000, 400000, 1500, 500, 1000}}) {
    make_clusters(c.na, c.nb);
    std::vector<int32_t> list;
    int32_t na = -1, nb = -1, n = -1;
    select_pair_events(1, 2, list, na, nb);
    EXPECT_EQ(na, c.prop_a) << c.na << "/" << c.nb;
    EXPECT_EQ(nb, c.prop_b) << c.na << "/" << c.nb;
    ASSERT_EQ(int32_t(list.size()), na + nb);
    for (int32_t i = 0; i < na + nb; ++i) ASSERT_EQ(event_cluster[list[size_t(i)]], i < na ? 1 : 2);
    select_pair_events_capped(1, 2, list, n);
    EXPECT_EQ(n, 2 * c.equal) << c.na << "/" << c.nb;
    ASSERT_EQ(int32_t(list.size()), n);
  }
}

TEST_F(PairEvents, SubsetPositionsAreEvenAndIncludeTheFirst) {
  // Positions floor((i - 1) M / n) + 1 of each cluster's list.
  auto positions = [](const std::vector<int32_t>& list, int32_t from, int32_t count, int32_t k) {
    std::vector<int32_t> all;
    list_cluster_events(k, all);
    std::vector<int32_t> pos;
    for (int32_t i = from; i < from + count; ++i)
      pos.push_back(int32_t(std::find(all.begin(), all.end(), list[size_t(i)]) - all.begin()) + 1);
    return pos;
  };
  make_clusters(1500, 1500);
  std::vector<int32_t> list;
  int32_t n = 0;
  select_pair_events_capped(1, 2, list, n);
  EXPECT_EQ(positions(list, 0, 5, 1), (std::vector<int32_t>{1, 2, 4, 5, 7}));
  EXPECT_EQ(positions(list, 1000, 5, 2), (std::vector<int32_t>{1, 2, 4, 5, 7}));
  make_clusters(4000, 1000);
  select_pair_events_capped(1, 2, list, n);
  EXPECT_EQ(positions(list, 0, 4, 1), (std::vector<int32_t>{1, 5, 9, 13}));
  // 1,200,000 and 400,000: a's events every 800th from the first.
  make_clusters(1200000, 400000);
  int32_t na = 0, nb = 0;
  select_pair_events(1, 2, list, na, nb);
  std::vector<int32_t> all;
  list_cluster_events(1, all);
  EXPECT_EQ(list[0], all[0]);
  EXPECT_EQ(list[1], all[800]);
  EXPECT_EQ(list[1499], all[1499 * 800]);
}

TEST_F(PairEvents, PairTemplateIsTheWeightedShiftedMean) {
  // Cluster 1 with 300 events, cluster 2 with 100: weights 3/4 and 1/4;
  // cluster 2's template read 2.5 samples earlier (point p - 3 plus 5 of
  // 10 steps), the spreads combined unshifted.
  make_clusters(300, 100);
  set_list(1, {3, 4});
  set_list(2, {4, 5});
  for (int32_t ch = 1; ch <= 8; ++ch) {
    set_template(1, ch, [ch](int32_t p) { return float(ch) * std::sin(0.3f * float(p)); });
    set_template(2, ch, [ch](int32_t p) { return float(ch) * std::cos(0.2f * float(p)); });
    set_sd(1, ch, [](int32_t) { return 4.0f; });
    set_sd(2, ch, [](int32_t) { return 8.0f; });
  }
  const int32_t slot = 3;
  ASSERT_TRUE(make_pair_template(1, 2, slot, 2.5f, 2));
  for (int32_t ch : {3, 5}) {
    for (int32_t p = 4; p <= 30; ++p) {
      const float expected = 0.75f * cluster_templates(1, ch, p) + 0.25f * interpolated_template_value(2, ch, p - 3, 5);
      EXPECT_NEAR(cluster_templates(slot, ch, p), expected, 1e-5) << ch << " " << p;
      EXPECT_NEAR(template_sd(slot, ch, p), std::sqrt(0.75f * 16.0f + 0.25f * 64.0f), 1e-5);
    }
  }
  EXPECT_GE(n_template_channels[slot], 1);
  // No shift (or a shift cluster that is neither): the plain weighted mean.
  ASSERT_TRUE(make_pair_template(1, 2, slot, 2.5f, 7));
  EXPECT_NEAR(cluster_templates(slot, 4, 10), 0.75f * cluster_templates(1, 4, 10) + 0.25f * cluster_templates(2, 4, 10),
              1e-5);
  // A slot beyond the channel lists is refused.
  EXPECT_FALSE(make_pair_template(1, 2, 4001, 0.0f, 0));
}

}  // namespace
