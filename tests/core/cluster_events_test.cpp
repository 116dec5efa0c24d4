// Cluster membership queries and the pair-list compaction of a removed cluster.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/pair_index.h"
#include "core/pair_lists.h"
#include "core/recording_model.h"

namespace {

void set_events(const std::vector<std::pair<int32_t, int32_t>>& cluster_channel) {
  clear_event_list();
  ASSERT_TRUE(ensure_event_capacity(int64_t(cluster_channel.size())));
  n_events = int32_t(cluster_channel.size());
  for (int32_t i = 1; i <= n_events; ++i) {
    event_cluster[i] = cluster_channel[size_t(i - 1)].first;
    event_channel[i] = cluster_channel[size_t(i - 1)].second;
    event_time[i] = 100 * i;
  }
}

TEST(ClusterEvents, CountsListsAndTheIndexAgree) {
  set_events({{2, 1}, {0, 3}, {1, 3}, {2, 2}, {0, 1}, {2, 3}, {3, 1}});
  EXPECT_EQ(count_cluster_events(2), 3);
  EXPECT_EQ(count_cluster_events(0), 2);  // the unclustered events
  EXPECT_EQ(count_cluster_events(9), 0);
  EXPECT_EQ(count_pair_events(2, 2), 3);
  EXPECT_EQ(count_pair_events(1, 2), 4);
  EXPECT_EQ(count_channel_events(3), 3);  // unclustered ones count too
  EXPECT_EQ(count_channel_events(7), 0);
  std::vector<int32_t> list;
  list_cluster_events(2, list);
  EXPECT_EQ(list, (std::vector<int32_t>{1, 4, 6}));
  EXPECT_TRUE(cluster_has_events(3));
  EXPECT_FALSE(cluster_has_events(4));
  ClusterEventIndex index;
  index.build(3);
  for (int32_t k = 0; k <= 3; ++k) {
    list_cluster_events(k, list);
    auto e = index.events(k);
    EXPECT_EQ(std::vector<int32_t>(e.begin(), e.end()), list) << "cluster " << k;
  }
  EXPECT_TRUE(index.events(4).empty());
  clear_event_list();
  EXPECT_EQ(count_cluster_events(0), 0);
  list_cluster_events(1, list);
  EXPECT_TRUE(list.empty());
}

TEST(ClusterEvents, ScopedIndexAnswersAsTheEventList) {
  // Every query, for every cluster 0..4 and pair, is the same with and
  // without a scoped index; a cluster beyond the index (4 for an index of
  // 0..3) is still found by walking; nested scopes answer from the inner.
  set_events({{2, 1}, {0, 3}, {1, 3}, {2, 2}, {0, 1}, {2, 3}, {3, 1}, {4, 2}});
  struct Answers {
    std::vector<int32_t> counts, pair_counts, lists, pair_lists, capped;
    std::vector<bool> has;
  };
  auto ask = [] {
    Answers a;
    std::vector<int32_t> l;
    for (int32_t k = 0; k <= 4; ++k) {
      a.counts.push_back(count_cluster_events(k));
      a.has.push_back(cluster_has_events(k));
      list_cluster_events(k, l);
      a.lists.insert(a.lists.end(), l.begin(), l.end());
      a.lists.push_back(-1);
      int32_t buf[2] = {0, 0}, n = 0;
      list_cluster_events(k, buf, 2, n);
      a.capped.insert(a.capped.end(), {n, buf[0], buf[1]});
      for (int32_t j = 0; j <= 4; ++j) {
        a.pair_counts.push_back(count_pair_events(k, j));
        list_pair_events(k, j, l);
        a.pair_lists.insert(a.pair_lists.end(), l.begin(), l.end());
        a.pair_lists.push_back(-1);
      }
    }
    return a;
  };
  auto same = [](const Answers& x, const Answers& y) {
    return x.counts == y.counts && x.pair_counts == y.pair_counts && x.lists == y.lists &&
           x.pair_lists == y.pair_lists && x.capped == y.capped && x.has == y.has;
  };
  const Answers plain = ask();
  std::vector<int32_t> l;
  list_pair_events(1, 2, l);
  EXPECT_EQ(l, (std::vector<int32_t>{1, 3, 4, 6}));
  EXPECT_EQ(active_cluster_event_index(), nullptr);
  {
    ScopedClusterEventIndex outer(3);
    EXPECT_TRUE(same(ask(), plain));
    {
      ScopedClusterEventIndex inner(4);
      EXPECT_EQ(active_cluster_event_index(), &inner.index());
      EXPECT_TRUE(same(ask(), plain));
    }
    EXPECT_EQ(active_cluster_event_index(), &outer.index());
  }
  EXPECT_EQ(active_cluster_event_index(), nullptr);
}

TEST(ClusterEvents, EpochsStartAtTheirFirstSample) {
  set_events({{1, 1}, {1, 1}, {1, 1}, {2, 1}});
  event_time[1] = 1000, event_time[2] = 1001, event_time[3] = 1002, event_time[4] = 1500;
  n_epochs = 2;
  epoch_first_sample[1] = 1;
  epoch_first_sample[2] = 1001;
  // A spike on the first sample of an epoch belongs to that epoch.
  EXPECT_EQ(count_cluster_events_in_epoch(1, 1), 1);
  EXPECT_EQ(count_cluster_events_in_epoch(1, 2), 2);
  EXPECT_EQ(count_cluster_events_in_epoch(2, 2), 1);
  n_epochs = 1;
  EXPECT_EQ(count_cluster_events_in_epoch(1, 1), 3);
  clear_event_list();
}

// The fingerprint changes with an event's cluster or time and with the
// numbers of events and clusters, and with nothing else the events carry
// (their subcluster labels, channels).
TEST(ClusterEvents, FingerprintFollowsClustersAndTimesOnly) {
  struct Case {
    const char* change;
    void (*apply)();
    bool changes;
  };
  const Case cases[] = {
      {"nothing", [] {}, false},
      {"an event's cluster", [] { event_cluster[2] = 3; }, true},
      {"an event's time", [] { event_time[3] += 1; }, true},
      {"two clusters exchanged", [] { std::swap(event_cluster[1], event_cluster[3]); }, true},
      {"the cluster count", [] { n_clusters = 4; }, true},
      {"an event less", [] { n_events = 6; }, true},
      {"a subcluster label", [] { sub_cluster_assignments[1] = 2; }, false},
      {"an event's channel", [] { event_channel[1] = 9; }, false},
  };
  for (const Case& c : cases) {
    set_events({{2, 1}, {0, 3}, {1, 3}, {2, 2}, {0, 1}, {2, 3}, {3, 1}});
    n_clusters = 3;
    const uint64_t before = cluster_state_fingerprint();
    c.apply();
    EXPECT_EQ(cluster_state_fingerprint() != before, c.changes) << c.change;
  }
  n_clusters = 0;
  clear_event_list();
}

TEST(PairLists, RemovingAClusterKeepsTheRenumberedPairOrder) {
  // Each pair holds its clusters as a·10 + b; after removing cluster 2 of 5
  // the survivors, renumbered, must sit at their new pair indices.
  const int32_t n = 5;
  n_clusters = n;
  ASSERT_TRUE(ensure_pair_capacity(n * (n - 1) / 2));
  for (int32_t a = 1; a < n; ++a)
    for (int32_t b = a + 1; b <= n; ++b) {
      int32_t k = cluster_pair_index(a, b, n);
      pair_overlap[k] = float(a * 10 + b);
      n_shift_template[k] = b;
      pair_visit_count[k] = a;
    }
  n_bw_pairs = n * (n - 1) / 2;
  remove_cluster_pairs(2);
  EXPECT_EQ(n_bw_pairs, 6);
  auto old_number = [](int32_t c) { return c >= 2 ? c + 1 : c; };
  for (int32_t a = 1; a < n - 1; ++a)
    for (int32_t b = a + 1; b <= n - 1; ++b) {
      int32_t k = cluster_pair_index(a, b, n - 1);
      EXPECT_EQ(pair_overlap[k], float(old_number(a) * 10 + old_number(b)));
      EXPECT_EQ(pair_visit_count[k], old_number(a));
      EXPECT_EQ(n_shift_template[k], old_number(b));  // numbers inside are the caller's to lower
    }
  n_bw_pairs = 0;
  remove_cluster_pairs(1);  // no lists: nothing happens
  EXPECT_EQ(n_bw_pairs, 0);
  n_clusters = 0;
}

}  // namespace
