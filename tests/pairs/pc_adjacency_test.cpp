// The PC adjacency measure on given points (worked cases: too few events,
// identical clusters, scattered single events, abutting and distant
// blobs) and on the principal components of a real pair of clusters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../clustering/two_unit_fixture.h"
#include "../templates/pc_fixture.h"
#include "core/cluster_events.h"
#include "pairs/pc_adjacency.h"
#include "platform/run_log.h"
#include "templates/template_channels.h"

namespace {

struct Points {
  std::vector<float> x, y;
  std::vector<char> a;
  void add(float px, float py, bool in_a) {
    x.push_back(px);
    y.push_back(py);
    a.push_back(in_a ? 1 : 0);
  }
  float measure(int32_t ca = 3, int32_t cb = 7) const {
    std::unique_ptr<bool[]> in_a(new bool[std::max<size_t>(a.size(), 1)]);
    for (size_t r = 0; r < a.size(); ++r) in_a[r] = a[r] != 0;
    return pc_adjacency_of_points(x.data(), y.data(), in_a.get(), int32_t(x.size()), ca, cb);
  }
};

// n points of a Gaussian blob at (cx, cy), spread s.
void blob(Points& p, int32_t n, float cx, float cy, float s, bool in_a, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> g(0.0f, s);
  for (int32_t i = 0; i < n; ++i) p.add(cx + g(rng), cy + g(rng), in_a);
}

TEST(PcAdjacency, TooFewEventsGiveZeroAndSaySo) {
  // (events of a, events of b): fewer than two in either cluster.
  for (auto [na, nb] : {std::pair{1, 50}, std::pair{50, 1}, std::pair{0, 0}}) {
    Points p;
    blob(p, na, 0.0f, 0.0f, 1.0f, true, 1);
    blob(p, nb, 3.0f, 0.0f, 1.0f, false, 2);
    platform::run_log_clear();
    EXPECT_EQ(p.measure(), 0.0f) << na << " " << nb;
    const auto lines = platform::run_log_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), " Error with clusters 3 7");
  }
}

TEST(PcAdjacency, IdenticalCloudsHaveNoBorder) {
  // The same points in both clusters: the gradients agree everywhere.
  Points p;
  blob(p, 2000, 0.0f, 0.0f, 1.0f, true, 4);
  Points q = p;
  for (char& c : q.a) c = 0;
  for (size_t r = 0; r < p.x.size(); ++r) q.add(p.x[r], p.y[r], true);
  EXPECT_EQ(q.measure(), 0.0f);
}

TEST(PcAdjacency, NormaliserWithoutGradientGivesMinusOne) {
  // Cluster a, the one with fewer counted events, has two events in bins
  // of their own: both are cleared, its gradient energy is 0.
  Points p;
  p.add(-1.0f, -1.0f, true);
  p.add(1.0f, 1.0f, true);
  blob(p, 2000, 0.0f, 0.0f, 1.0f, false, 5);
  EXPECT_EQ(p.measure(), -1.0f);
}

TEST(PcAdjacency, AbuttingBlobsShareMoreBorderThanDistantOnes) {
  auto value = [](float separation) {
    Points p;
    blob(p, 3000, 0.0f, 0.0f, 1.0f, true, 11);
    blob(p, 3000, separation, 0.0f, 1.0f, false, 12);
    return p.measure();
  };
  const float touching = value(2.5f), apart = value(12.0f);
  EXPECT_GT(touching, 5.0f);
  EXPECT_GE(apart, 0.0f);
  EXPECT_LT(apart, 0.2f * touching);
}

class PcAdjacencyOfClusters : public ::testing::Test {
 protected:
  void TearDown() override { cluster_test::close_all(); }
};

TEST_F(PcAdjacencyOfClusters, IndexedAndPlainMembershipAgree) {
  // Unit 1's events in cluster 1, unit 2's in cluster 2: the measure is the
  // same whether memberships come from the event list or from an index.
  two_units::make_cluster(300);
  pc_test::default_pc_settings();
  for (int32_t e = 1; e <= n_events; ++e) event_cluster[e] = two_units::event_unit[size_t(e)];
  n_clusters = 2;
  make_cluster_template(1);
  make_cluster_template(2);
  get_all_template_channels();
  float plain = -5.0f, indexed = -5.0f;
  pc_adjacency_measure(1, 2, plain, 0);
  {
    ScopedClusterEventIndex index(n_clusters);
    pc_adjacency_measure(1, 2, indexed, 0);
  }
  EXPECT_GE(plain, 0.0f);
  EXPECT_EQ(plain, indexed);
  // One event of cluster 2 left: the error value.
  for (int32_t e = 1, kept = 0; e <= n_events; ++e)
    if (event_cluster[e] == 2 && kept++ > 0) event_cluster[e] = 0;
  float one = 5.0f;
  pc_adjacency_measure(1, 2, one, 0);
  EXPECT_EQ(one, 0.0f);
}

}  // namespace
