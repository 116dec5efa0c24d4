// Merge-and-resplit of one cluster pair. apply_split_list on hand-made
// labels: the listed subclusters go to the two clusters and to new ones at
// the end, unlisted labels keep their cluster, an unsplit pool merges (the
// cluster above moving down); merge_split_cluster_pair on real units: one
// unit in two clusters merges, two mixed units split in two, three in
// three, and the cluster limit leaves everything alone. After each, the
// status lists kept up to date on the way equal lists made afresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "app/default_settings.h"
#include "autosort/autosort_state.h"
#include "autosort/pair_resplit.h"
#include "autosort/status_lists.h"
#include "clustering/split_state.h"
#include "core/cluster_events.h"
#include "core/pair_index.h"
#include "core/pair_lists.h"
#include "core/preferences.h"
#include "core/program_state.h"
#include "core/split_settings.h"
#include "numerics/edit_descriptors.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/run_log.h"
#include "resources.h"
#include "sorting_fixture.h"
#include "../cluster_marks.h"
#include "stage_fixture.h"

namespace {

using sorting_test::composition;
using sorting_test::units_of_events;

class PairResplit : public AutosortStageTest {
 protected:
  // The fixture's three units put into n clusters, lists made.
  template <class F>
  void clusters_from_units(int32_t n, F cluster_of) {
    sorting_test::clusters_from_units(n, cluster_of);
    ASSERT_TRUE(make_status_lists());
  }
};

TEST_F(PairResplit, SplitListSendsSubclustersToTheirClusters) {
  // Clusters 1 (unit 1), 2 (unit 2), 3 (unit 3); the pool of 1 and 2 is
  // labelled by hand in trial 4: unit 1's spikes alternately 2 and 1, unit
  // 2's 3, and every tenth of unit 2's spikes 7 (not listed).
  clusters_from_units(3, [](int32_t u, int32_t) { return u; });
  const std::vector<int32_t> unit = units_of_events();
  std::vector<int32_t> pool;
  list_pair_events(1, 2, pool);
  SplitWorkingSet w;
  ASSERT_TRUE(w.allocate(int32_t(pool.size()), 2));
  std::vector<int32_t> want(size_t(n_events) + 1, 0);
  int32_t m1 = 0, m2 = 0;
  for (size_t c = 0; c < pool.size(); ++c) {
    const int32_t e = pool[c];
    int32_t label = 0;
    if (unit[size_t(e)] == 1)
      label = (m1++ % 2 == 0) ? 2 : 1;
    else
      label = (m2++ % 10 == 9) ? 7 : 3;
    w.label(int32_t(c) + 1, 4) = label;
    // List {2, 1, 3}: 2 -> cluster 1, 1 -> cluster 2, 3 -> new cluster 4;
    // 7 keeps its cluster (2).
    want[size_t(e)] = label == 2 ? 1 : label == 1 ? 2 : label == 3 ? 4 : event_cluster[e];
  }
  for (int32_t e = 1; e <= n_events; ++e)
    if (event_cluster[e] == 3) want[size_t(e)] = 3;
  verbose_run_log = true;
  platform::run_log_clear();
  // The new cluster starts without the marks, ellipse and comment an
  // earlier cluster 4 left; the others keep theirs.
  cluster_marks::ClearedAtEnd cleared;
  for (int32_t k = 1; k <= 4; ++k) {
    cluster_marks::give(k, k);
    cluster_marks::give_comment(k, k);
  }
  apply_split_list(w, pool, 4, 1, 2, {2, 1, 3}, 3);
  EXPECT_EQ(n_clusters, 4);
  for (int32_t k = 1; k <= 4; ++k) {
    EXPECT_EQ(cluster_marks::tag_of(k), k <= 3 ? k : 0) << "cluster " << k;
    EXPECT_EQ(cluster_marks::comment_tag(k), k <= 3 ? k : 0) << "cluster " << k;
  }
  for (int32_t e = 1; e <= n_events; ++e) ASSERT_EQ(event_cluster[e], want[size_t(e)]) << "event " << e;
  const std::vector<std::string> log = platform::run_log_lines();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "split list = 2 1 3");
  EXPECT_NE(std::find(log.begin(), log.end(), "Adding new cluster"), log.end());
  // The pairs among the results are examined, the pair itself visited once;
  // the others are not.
  EXPECT_EQ(n_bw_pairs, 6);
  for (auto [a, b, examined] : {std::tuple{1, 2, true}, {1, 4, true}, {2, 4, true}, {1, 3, false}, {3, 4, false}})
    EXPECT_EQ(pair_examined[cluster_pair_index(a, b, 4)], examined) << a << "," << b;
  EXPECT_EQ(pair_visit_count[cluster_pair_index(1, 2, 4)], 1);
  expect_lists_as_made_afresh("after a split into three");
}

TEST_F(PairResplit, AnUnsplitPoolMergesAndTheClusterAboveMovesDown) {
  // Clusters 1 and 3 are halves of unit 1, 2 is unit 2, 4 is unit 3. A
  // split list of one entry merges 3 into 1; unit 3 becomes cluster 3.
  clusters_from_units(4, [](int32_t u, int32_t i) { return u == 1 ? (i % 2 == 0 ? 1 : 3) : u == 2 ? 2 : 4; });
  const std::vector<int32_t> unit = units_of_events();
  const int32_t k = cluster_pair_index(1, 3, 4);
  const float overlap = pair_overlap[k];
  const float kept_correlation = pair_correlation[cluster_pair_index(2, 4, 4)];
  std::vector<int32_t> pool;
  list_pair_events(1, 3, pool);
  SplitWorkingSet w;
  ASSERT_TRUE(w.allocate(int32_t(pool.size()), 2));
  platform::run_log_clear();
  apply_split_list(w, pool, 0, 1, 3, {}, 0);
  EXPECT_EQ(n_clusters, 3);
  const auto c = composition(unit);
  EXPECT_EQ(c.at(1)[1], 120);
  EXPECT_EQ(c.at(2)[2], 120);
  EXPECT_EQ(c.at(3)[3], 120);
  for (int32_t e : pool) EXPECT_EQ(sub_cluster_assignments[e], 1);
  const std::vector<std::string> log = platform::run_log_lines();
  EXPECT_NE(std::find(log.begin(), log.end(), "Merging pair that can't be split; initial overlap =" + list_item(overlap)),
            log.end());
  // The lists shrank to three clusters' pairs; the pair of units 2 and 3
  // kept its entry at its new place.
  EXPECT_EQ(n_bw_pairs, 3);
  EXPECT_EQ(pair_correlation[cluster_pair_index(2, 3, 3)], kept_correlation);
  expect_lists_as_made_afresh("after a merge");
}

TEST_F(PairResplit, MergeOrSplitOfRealPairs) {
  struct Case {
    const char* what;
    int32_t clusters;
    std::function<int32_t(int32_t, int32_t)> cluster_of;
    int32_t a, b;       // the pair
    int32_t after;      // clusters after
    bool limited;       // max_clusters = clusters: the split cannot be made
  };
  const std::vector<Case> cases = {
      {"one unit in two clusters", 4,
       [](int32_t u, int32_t i) { return u == 1 ? (i % 2 == 0 ? 1 : 3) : u == 2 ? 2 : 4; }, 1, 3, 3, false},
      {"two units mixed over two clusters", 3,
       [](int32_t u, int32_t i) { return u == 3 ? 3 : (i % 3 == 0 ? 3 - u : u); }, 1, 2, 3, false},
      {"three units over two clusters", 2, [](int32_t u, int32_t i) { return (u + i) % 2 + 1; }, 1, 2, 3, false},
      {"two units, no room for a cluster", 3,
       [](int32_t u, int32_t i) { return u == 3 ? 3 : (i % 3 == 0 ? 3 - u : u); }, 1, 2, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clusters_from_units(c.clusters, c.cluster_of);
    const std::vector<int32_t> unit = units_of_events();
    const std::vector<int32_t> before(event_cluster.data() + 1, event_cluster.data() + n_events + 1);
    if (c.limited) max_clusters = c.clusters;
    bool split_found = false, limit = false;
    ASSERT_TRUE(merge_split_cluster_pair(split_found, cluster_pair_index(c.a, c.b, c.clusters), limit));
    EXPECT_EQ(limit, c.limited);
    EXPECT_EQ(n_clusters, c.after);
    if (c.limited) {
      EXPECT_TRUE(split_found);
      EXPECT_TRUE(autosort_cluster_limit_hit.load());
      EXPECT_EQ(std::vector<int32_t>(event_cluster.data() + 1, event_cluster.data() + n_events + 1), before);
    } else {
      // Every unit ends (nearly) whole in a cluster of its own.
      const auto comp = composition(unit);
      ASSERT_EQ(int32_t(comp.size()), c.after);
      for (const auto& [cluster, counts] : comp) {
        const int32_t total = counts[1] + counts[2] + counts[3];
        const int32_t most = std::max({counts[1], counts[2], counts[3]});
        EXPECT_GE(most * 100, total * 95) << "cluster " << cluster;
        EXPECT_GE(most, 110) << "cluster " << cluster;
      }
      EXPECT_EQ(split_found, c.after >= c.clusters);
    }
    expect_lists_as_made_afresh(c.what);
    max_clusters = saved_max_;
    cluster_test::close_all();
    clear_pair_status_lists();
  }
}

}  // namespace
