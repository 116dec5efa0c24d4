// Event subsets and the combined template of a cluster pair: the
// proportional and equal-number subsets (sizes, positions, clusters of
// millions of events), and the weighted, shifted pair template in its slot.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/cluster_events.h"
#include "pc_fixture.h"
#include "templates/pair_events.h"
#include "templates/template_measures.h"
#include "templates/template_builds.h"
#include "platform/run_log.h"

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

// The older selections on the union of the two lists ({2} and {3, 2}:
// channels 2, 3). Cluster 1 has -100 at point 10 of channel 2, cluster 2
// -60 at point 20 of channel 3; everything else is 0. At 20 kHz the window
// starts 16 samples before the alignment point, so point p is offset p - 17.
class UnionSelections : public PairEvents {
 protected:
  void SetUp() override {
    PairEvents::SetUp();
    n_clusters = 2;
    set_list(1, {2});
    set_list(2, {3, 2});
    for (int32_t ch = 1; ch <= 8; ++ch)
      for (int32_t k = 1; k <= 2; ++k) set_template(k, ch, [](int32_t) { return 0.0f; });
    cluster_templates.at(1, 2, 10) = -100.0f;
    cluster_templates.at(2, 3, 20) = -60.0f;
    ASSERT_EQ(template_window_first_offset(), -16);
  }
  static std::vector<std::pair<int32_t, int32_t>> top(UnionPointSelection how, float shift, int32_t shifted,
                                                       size_t n = 2) {
    FeaturePoints pts;
    select_pair_pc_points_on_union(1, 2, shift, shifted, how, pts);
    std::vector<std::pair<int32_t, int32_t>> v;
    for (size_t i = 0; i < n && i < size_t(pts.count()); ++i) v.push_back({pts.offsets[i], pts.channels[i]});
    return v;
  }
};

TEST_F(UnionSelections, TemplateScoresWithAndWithoutTheShift) {
  using P = std::vector<std::pair<int32_t, int32_t>>;
  using U = UnionPointSelection;
  EXPECT_EQ(top(U::voltage_magnitude, 0.0f, 0), (P{{-7, 2}, {3, 3}}));
  // Cluster 2 read 2 samples earlier: its trough scores at point 22.
  EXPECT_EQ(top(U::voltage_magnitude, 2.0f, 2), (P{{-7, 2}, {5, 3}}));
  // Equal troughs on channel 2 give no difference there.
  cluster_templates.at(2, 2, 10) = -100.0f;
  EXPECT_EQ(top(U::template_difference, 0.0f, 0, 1), (P{{3, 3}}));
  cluster_templates.at(2, 2, 10) = 0.0f;
  // Gradients of 100 at points 9 and 11 of channel 2 lead those of 60 at
  // points 19 and 21 of channel 3.
  FeaturePoints pts;
  select_pair_pc_points_on_union(1, 2, 0.0f, 0, U::voltage_gradient, pts);
  ASSERT_GE(pts.count(), 4);
  using Set = std::set<std::pair<int32_t, int32_t>>;
  const Set leading{{pts.offsets[0], pts.channels[0]}, {pts.offsets[1], pts.channels[1]}};
  EXPECT_EQ(leading, (Set{{-8, 2}, {-6, 2}}));
  EXPECT_EQ(pts.channels[2], 3);
  // Cluster 2 shifted by 25: every place p - 25 of points 2..32 that is not
  // within 2..32 scores 0, and the rest of it is flat: channel 3 never leads.
  select_pair_pc_points_on_union(1, 2, 25.0f, 2, U::voltage_gradient, pts);
  EXPECT_EQ(pts.channels[0], 2);
  EXPECT_EQ(pts.channels[1], 2);
  platform::run_log_clear();
  EXPECT_EQ(top(U::voltage_plus_gradient, 0.0f, 0, 1), (P{{-8, 2}}));  // 100 + 0, before 0 + 50 at point 10
  EXPECT_EQ(platform::run_log_lines(), (std::vector<std::string>{"get paired channels 1 2"}));
  // Distributed, 8 points: mean heights 50 (channel 2) and 30 (channel 3)
  // give 5 and 3 points, steps of 6.6 and 11 samples from -16.
  pc_point_limit = 8;
  select_pair_pc_points_on_union(1, 2, 0.0f, 0, U::distributed, pts);
  EXPECT_EQ(pts.offsets, (std::vector<int32_t>{-16, -9, -3, 4, 10, -16, -5, 6}));
  EXPECT_EQ(pts.channels, (std::vector<int32_t>{2, 2, 2, 2, 2, 3, 3, 3}));
  pc_point_limit = 3;
  EXPECT_EQ(top(U::voltage_magnitude, 0.0f, 0, 9).size(), 3u) << "cut to pc_point_limit";
  pc_point_limit = 50;
}

TEST_F(UnionSelections, AmplitudeEntropyCountsBeyondTheEndBinsAndShiftsTheEvents) {
  // Ten events of each cluster; at point 10 of channel 2 (offset -7) every
  // other event of cluster 1 shows 2000 µV (beyond the last bin), the rest
  // 0: 5 of 20 amplitudes in the end bin, 15 in bin 0. Cluster 2's events
  // show -300 µV on channel 3 at 6 samples after their alignment point.
  // The shifted cluster's event times are moved by the shift, so an event
  // at t is sampled at t + shift + offset and the -300 shows at offset
  // 6 - shift: shift +3 gives offset 3 (point 20), shift -3 offset 9
  // (point 26), no shift offset 6. There 10 of 20 amplitudes share one bin.
  // Cluster 1 shifted by +3 shows its 2000 at offset -7 - 3 = -10.
  clear_event_list();
  for (int32_t e = 0; e < 10; ++e) {
    const int32_t t1 = 200 + 300 * e, t2 = 350 + 300 * e;
    cluster_test::add_event(t1, 0.0f, 2, 1);
    cluster_test::add_event(t2, 0.0f, 3, 2);
    if (e % 2 == 0) voltage_data(t1 - 7, 2) = 2000;
    voltage_data(t2 + 6, 3) = -300;
  }
  n_clusters = 2;
  struct Case {
    float shift;
    int32_t shifted;
    int32_t offset_b;  // where cluster 2's -300 is seen
    int32_t offset_a;  // where cluster 1's 2000 is seen
  };
  for (const Case c : {Case{3.0f, 2, 3, -7}, Case{-3.0f, 2, 9, -7}, Case{0.0f, 2, 6, -7}, Case{3.0f, 7, 6, -7},
                       Case{3.0f, 1, 6, -10}}) {
    FeaturePoints pts;
    select_pair_pc_points_on_union(1, 2, c.shift, c.shifted, UnionPointSelection::amplitude_entropy, pts);
    ASSERT_GE(pts.count(), 2);
    // ln 2 (half and half) beats 0.25 ln 4 + 0.75 ln (4/3) = 0.562.
    EXPECT_EQ(std::make_pair(pts.offsets[0], pts.channels[0]), std::make_pair(c.offset_b, 3))
        << "shift " << c.shift << " of cluster " << c.shifted;
    EXPECT_EQ(std::make_pair(pts.offsets[1], pts.channels[1]), std::make_pair(c.offset_a, 2))
        << "shift " << c.shift << " of cluster " << c.shifted;
  }
}

}  // namespace
