// The final check and the first pass on small recordings of known units.
// split_cluster_by_list on hand-made labels: the first listed subcluster
// stays, the others become new clusters in list order, a small unlisted
// subcluster near a large one follows it and a far one leaves every
// cluster. autosort_final_check: a cluster of two units is split, the
// pieces are looked at again, its lines are written, and the cluster limit
// stops it. autosort_first_pass: a cluster below the minimum size is
// deleted and the clusters after it move down in the candidate list, a
// cluster of two units is split, and a cluster whose cleaning took out
// more events than recluster_if_deleted is clustered again.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "app/default_settings.h"
#include "autosort/autosort_state.h"
#include "autosort/final_check.h"
#include "autosort/first_pass.h"
#include "autosort/status_lists.h"
#include "core/autosort_settings.h"
#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/pair_index.h"
#include "core/pair_lists.h"
#include "core/preferences.h"
#include "core/program_state.h"
#include "core/split_settings.h"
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

size_t count_lines(const std::string& prefix) {
  const std::vector<std::string> log = platform::run_log_lines();
  return size_t(std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// Every cluster holds nearly all of one unit and little else.
void expect_clusters_whole(int32_t expected_clusters) {
  const auto comp = composition(units_of_events());
  ASSERT_EQ(int32_t(comp.size()), expected_clusters);
  for (const auto& [cluster, counts] : comp) {
    const int32_t total = counts[0] + counts[1] + counts[2] + counts[3];
    const int32_t most = std::max({counts[1], counts[2], counts[3]});
    EXPECT_GE(most * 100, total * 95) << "cluster " << cluster;
  }
}

// The event list back in time order after events were appended.
void sort_events_by_time() {
  struct Event {
    int32_t time, channel, cluster;
    float offset;
  };
  std::vector<Event> v;
  for (int32_t e = 1; e <= n_events; ++e) v.push_back({event_time[e], event_channel[e], event_cluster[e], event_time_offset[e]});
  std::stable_sort(v.begin(), v.end(), [](const Event& a, const Event& b) { return a.time < b.time; });
  for (int32_t e = 1; e <= n_events; ++e) {
    const Event& x = v[size_t(e - 1)];
    event_time[e] = initial_event_time[e] = x.time;
    event_channel[e] = x.channel;
    event_cluster[e] = x.cluster;
    event_time_offset[e] = x.offset;
  }
}

using FinalCheck = AutosortStageTest;

TEST_F(FinalCheck, SplitByListOnHandMadeLabels) {
  // Cluster 2 (unit 2's 120 events) labelled in trial 5: events 1-60 label
  // 1 at (0, 0), 61-110 label 2 at (50, 0), 111-115 label 4 at (1, 1)
  // beside label 1, 116-120 label 3 at (500, 500), far from both.
  struct Case {
    std::vector<int32_t> list;
    std::array<int32_t, 5> cluster_of_label;  // [label]: the cluster its events end in (label 0 unused)
    int32_t clusters_after;
  };
  const Case cases[] = {
      {{2, 1}, {0, 4, 2, 0, 4}, 4},     // 2 stays, 1 becomes 4; 4 follows 1; 3 leaves
      {{1, 2, 4}, {0, 2, 4, 0, 5}, 5},  // 1 stays, 2 and 4 become 4 and 5; 3 leaves
  };
  cluster_marks::ClearedAtEnd cleared;
  for (const Case& c : cases) {
    sorting_test::clusters_from_units(3, [](int32_t u, int32_t) { return u; });
    ASSERT_TRUE(make_status_lists());
    min_cluster_size = 40;
    // Marks and ellipses of the three clusters, and of two earlier ones
    // above them: the new clusters start with none.
    for (int32_t k = 1; k <= 5; ++k) {
      cluster_marks::give(k, k);
      cluster_marks::give_comment(k, k);
    }
    std::vector<int32_t> events;
    list_cluster_events(2, events);
    ASSERT_EQ(events.size(), 120u);
    SplitWorkingSet w;
    ASSERT_TRUE(w.allocate(120, 2));
    std::vector<int32_t> label(121, 0);
    for (int32_t p = 1; p <= 120; ++p) {
      const int32_t l = p <= 60 ? 1 : p <= 110 ? 2 : p <= 115 ? 4 : 3;
      const float x[5] = {0, 0.0f, 50.0f, 500.0f, 1.0f}, y[5] = {0, 0.0f, 0.0f, 500.0f, 1.0f};
      w.label(p, 5) = l;
      w.point(p, 1) = x[l] + 0.01f * float(p % 3);
      w.point(p, 2) = y[l];
      ++w.sizes(l, 5);
      label[size_t(p)] = l;
    }
    std::array<int32_t, split_list_capacity> list{};
    for (size_t s = 0; s < c.list.size(); ++s) list[s] = c.list[s];
    current_cluster = 2;
    split_cluster_by_list(w, events, 5, list, int32_t(c.list.size()));
    EXPECT_EQ(n_clusters, c.clusters_after);
    EXPECT_EQ(current_cluster, 2);
    for (int32_t k = 1; k <= c.clusters_after; ++k) {
      EXPECT_EQ(cluster_marks::tag_of(k), k <= 3 ? k : 0) << "cluster " << k;
      EXPECT_EQ(cluster_marks::comment_tag(k), k <= 3 ? k : 0) << "cluster " << k;
    }
    for (int32_t p = 1; p <= 120; ++p) {
      const int32_t e = events[size_t(p - 1)];
      ASSERT_EQ(event_cluster[e], c.cluster_of_label[size_t(label[size_t(p)])]) << "point " << p;
      ASSERT_EQ(sub_cluster_assignments[e], 0);
    }
    expect_lists_as_made_afresh("split by list " + std::to_string(c.list.size()));
    cluster_test::close_all();
    clear_pair_status_lists();
  }
}

TEST_F(FinalCheck, SplitsAClusterOfTwoUnitsAndLooksAtThePiecesAgain) {
  // Cluster 1: unit 3; cluster 2: units 1 and 2 together.
  sorting_test::clusters_from_units(2, [](int32_t u, int32_t) { return u == 3 ? 1 : 2; });
  ASSERT_TRUE(make_status_lists());
  platform::run_log_clear();
  autosort_final_check(autosort_clock(), 130, 140);
  EXPECT_EQ(n_clusters, 3);
  expect_clusters_whole(3);
  const std::vector<std::string> log = platform::run_log_lines();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[1], "Making final check ... please wait");
  EXPECT_EQ(count_lines("Splitting cluster"), 1u);
  // Clusters 1, 2 and 3 in the first pass; the cluster split and its piece
  // (2 and 3) again in the second.
  EXPECT_EQ(count_lines("Checking cluster     1"), 1u);
  EXPECT_EQ(count_lines("Checking cluster     2"), 2u);
  EXPECT_EQ(count_lines("Checking cluster     3"), 1u);
  EXPECT_EQ(log.back(), "Finished final check for subclusters; made    1 further splits");
  EXPECT_FALSE(autosort_cluster_limit_hit.load());
  expect_lists_as_made_afresh("after the final check");
}

TEST_F(FinalCheck, StopsAtTheClusterLimit) {
  sorting_test::clusters_from_units(2, [](int32_t u, int32_t) { return u == 3 ? 1 : 2; });
  ASSERT_TRUE(make_status_lists());
  const std::vector<int32_t> before(event_cluster.data() + 1, event_cluster.data() + n_events + 1);
  max_clusters = 2;
  platform::run_log_clear();
  autosort_final_check(autosort_clock(), 130, 140);
  EXPECT_EQ(n_clusters, 2);
  EXPECT_EQ(std::vector<int32_t>(event_cluster.data() + 1, event_cluster.data() + n_events + 1), before);
  EXPECT_TRUE(autosort_cluster_limit_hit.load());
  EXPECT_EQ(count_lines("Stopping final check for subclusters as max clusters reached; made    0 further splits"), 1u);
}

TEST_F(FinalCheck, FirstPassDeletesSplitsAndReclusters) {
  // Cluster 1: 20 of unit 3's spikes (below the minimum size of 50);
  // cluster 2: units 1 and 2 together; cluster 3: the rest of unit 3 and
  // 30 events on its channel where there is no spike (cleaned out).
  struct Case {
    int32_t recluster_if_deleted;
    size_t looks_at_unit3;  // "Looking for subclusters" lines for unit 3's cluster
  };
  for (const Case& c : {Case{1000, 1}, Case{0, 2}}) {
    SCOPED_TRACE(c.recluster_if_deleted);
    sorting_test::clusters_from_units(3, [](int32_t u, int32_t i) { return u == 3 ? (i < 20 ? 1 : 3) : 2; });
    const int32_t channel3 = sorting_test::nearest_channel(sorting_test::separated_units[2].x);
    for (int32_t i = 0; i < 30; ++i) cluster_test::add_event(2300 + 9600 * i, 0.0f, channel3, 3);
    sort_events_by_time();
    rebuild_cluster_template(3);
    std::vector<int32_t> small;
    list_cluster_events(1, small);
    min_cluster_size = 50;
    recluster_if_deleted = c.recluster_if_deleted;
    verbose_run_log = true;
    platform::run_log_clear();
    autosort_first_pass(autosort_clock());
    for (int32_t e : small) EXPECT_EQ(event_cluster[e], 0) << "event " << e << " of the deleted cluster";
    EXPECT_EQ(n_clusters, 3);
    expect_clusters_whole(3);
    for (int32_t k = 1; k <= n_clusters; ++k) {
      EXPECT_TRUE(cluster_split_done[k]) << k;
      EXPECT_GE(count_cluster_events(k), min_cluster_size) << k;
    }
    // The small cluster went first; unit 3's cluster, now number 2, was
    // looked at once, or again after its cleaning took out 30 events.
    EXPECT_EQ(count_lines("Looking for subclusters in cluster    1 with       20 events"), 1u);
    EXPECT_EQ(count_lines("Looking for subclusters in cluster    2 with      130 events"), 1u);
    EXPECT_EQ(count_lines("Looking for subclusters in cluster    2 with"), c.looks_at_unit3);
    EXPECT_EQ(count_lines("Cluster    2 will be re-checked after deleting"), c.looks_at_unit3 - 1);
    cluster_test::close_all();
  }
}

}  // namespace
