// Cluster edits: renumbering on delete and merge, pair lists, coincident
// events, comments, window marks and ellipses, clearing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "../cluster_marks.h"
#include "../templates/cluster_fixture.h"
#include "core/cluster_events.h"
#include "clustering/cluster_edits.h"
#include "core/pair_index.h"
#include "core/pair_lists.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/run_log.h"

namespace {

using namespace cluster_test;

class ClusterEdits : public ::testing::Test {
 protected:
  void SetUp() override {
    make_line_recording(8, 20000, 20.0f, 5.0f);
    platform::set_front_end(&fe_);
  }
  void TearDown() override {
    platform::set_front_end(nullptr);
    close_all();
  }
  // Five clusters with recognisable members: cluster k has k events on
  // channel k, position x = k, template value k, split sigma k.
  void five_clusters() {
    n_clusters = 5;
    for (int32_t k = 1; k <= 5; ++k) {
      for (int32_t e = 0; e < k; ++e) add_event(1000 + 500 * k + 100 * e, 0.0f, k, k);
      cluster_position[k] = ClusterXY{float(k), 0.0f};
      cluster_templates.at(k, 1, 1) = float(k);
      template_channels(k, 1) = k;
      n_template_channels[k] = 1;
      cluster_split_sigma[k] = float(k);
      cluster_snr[k] = float(10 * k);
    }
  }
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(ClusterEdits, DeletingCluster2Of5With4Current) {
  five_clusters();
  current_cluster = 4;
  delete_cluster(2);
  EXPECT_EQ(n_clusters, 4);
  EXPECT_EQ(current_cluster, 4);  // the number stays: it now names old cluster 5
  const int32_t old_of_new[] = {0, 1, 3, 4, 5};
  for (int32_t k = 1; k <= 4; ++k) {
    int32_t old = old_of_new[k];
    EXPECT_EQ(cluster_position[k].x, float(old));
    EXPECT_EQ(cluster_templates(k, 1, 1), float(old));
    EXPECT_EQ(template_channels(k, 1), old);
    EXPECT_EQ(cluster_split_sigma[k], float(old));  // moves with its cluster
    EXPECT_EQ(cluster_snr[k], float(10 * old));
    EXPECT_EQ(count_cluster_events(k), old);
  }
  EXPECT_EQ(count_cluster_events(0), 2);  // old cluster 2's events
  EXPECT_EQ(n_bw_pairs, 0);               // no status lists: none appear
  delete_cluster(4);                      // the highest: nothing moves
  EXPECT_EQ(n_clusters, 3);
  EXPECT_EQ(current_cluster, 3);
  EXPECT_EQ(cluster_position[3].x, 4.0f);
}

TEST_F(ClusterEdits, DeletingLowersShiftClustersInThePairLists) {
  five_clusters();
  ASSERT_TRUE(ensure_pair_capacity(10));
  for (int32_t a = 1; a < 5; ++a)
    for (int32_t b = a + 1; b <= 5; ++b) n_shift_template[cluster_pair_index(a, b, 5)] = b;
  n_bw_pairs = 10;
  delete_cluster(2);
  EXPECT_EQ(n_bw_pairs, 6);
  for (int32_t a = 1; a < 4; ++a)
    for (int32_t b = a + 1; b <= 4; ++b) EXPECT_EQ(n_shift_template[cluster_pair_index(a, b, 4)], b);
}

TEST_F(ClusterEdits, MergeIsTheSameWhicheverWayRound) {
  // Six clusters of real spikes, one unit per cluster on its own channel.
  auto build = [] {
    reset_sorting_state();
    for (int32_t c = 1; c <= 8; ++c) detection_test::fill_gaussian(c, 5.0f, 40u + uint32_t(c));
    n_clusters = 6;
    for (int32_t k = 1; k <= 6; ++k) {
      for (int32_t e = 0; e < 20; ++e) {
        int32_t t = 300 + 900 * e + 37 * k;
        add_unit_spike(t, 0.0f, 20.0f * float(k), 120.0f);
        add_event(t, 0.0f, k + 1, k);
      }
      cluster_position[k] = ClusterXY{0.0f, float(20 * k)};
      unit_comments[k] = std::string(256, ' ');
    }
    unit_comments[3].replace(0, 4, "good");
    unit_comments[5].replace(0, 4, "lost");
  };
  struct Snapshot {
    std::vector<int32_t> clusters, times;
    std::vector<float> templates, x, y;
    std::string comment3, comment4;
    int32_t n;
  };
  auto snapshot = [] {
    Snapshot s;
    for (int32_t i = 1; i <= n_events; ++i) s.clusters.push_back(event_cluster[i]), s.times.push_back(event_time[i]);
    for (int32_t p = 1; p <= n_template_points; ++p) s.templates.push_back(cluster_templates(3, 5, p));
    for (int32_t k = 1; k <= n_clusters; ++k) s.x.push_back(cluster_position[k].x), s.y.push_back(cluster_position[k].y);
    s.comment3 = unit_comments[3];
    s.comment4 = unit_comments[4];
    s.n = n_clusters;
    return s;
  };
  build();
  merge_clusters(5, 3);
  Snapshot a = snapshot();
  EXPECT_EQ(current_cluster, 3);
  build();
  merge_clusters(3, 5);
  Snapshot b = snapshot();
  EXPECT_EQ(a.clusters, b.clusters);
  EXPECT_EQ(a.times, b.times);
  EXPECT_EQ(a.templates, b.templates);
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.n, 5);
  // Cluster 3 holds both; old 4 stays 4, old 6 becomes 5.
  EXPECT_EQ(count_cluster_events(3), 40);
  EXPECT_EQ(a.y[3], 80.0f);  // old cluster 4's position, unmoved
  EXPECT_EQ(a.comment3.substr(0, 56), "Comment deleted because it was merged with another unit ");
  EXPECT_EQ(a.comment4.find_first_not_of(' '), std::string::npos);
  EXPECT_EQ(n_bw_pairs, 0);  // no status lists existed: none are declared built
}

TEST_F(ClusterEdits, CoincidentEventsAt30kHz) {
  // Channels 1..8 at y = 0, 20, 40 ...; the cluster's position is y = 0.
  struct Ev {
    int32_t t, channel;
  };
  struct Case {
    const char* what;
    std::vector<Ev> events;
    std::vector<int32_t> expected_cluster;  // after the removal
  } cases[] = {
      {"4 samples apart: the farther channel loses", {{1000, 2}, {1004, 4}}, {1, 0}},
      {"farther one listed first", {{1000, 4}, {1004, 2}}, {0, 1}},
      {"same channel: the first listed loses", {{1000, 3}, {1004, 3}}, {0, 1}},
      {"7 samples apart: both stay", {{1000, 3}, {1007, 3}}, {1, 1}},
      {"chain A-B-C: B loses to A, C has nobody left", {{1000, 1}, {1005, 3}, {1010, 5}}, {1, 0, 1}},
  };
  for (const auto& c : cases) {
    reset_sorting_state();
    n_clusters = 1;
    cluster_position[1] = ClusterXY{0.0f, 0.0f};
    for (const Ev& e : c.events) {
      int32_t i = add_event(e.t, 0.0f, e.channel, 1);
      initial_event_time[i] = e.t - 2;  // detection placed it 2 samples earlier
    }
    int32_t removed = -1;
    delete_coincident_events_from_cluster(1, removed);
    int32_t expect_removed = 0;
    for (size_t j = 0; j < c.events.size(); ++j) {
      EXPECT_EQ(event_cluster[int32_t(j) + 1], c.expected_cluster[j]) << c.what << " event " << j + 1;
      int32_t t = c.events[j].t - (c.expected_cluster[j] == 0 ? 2 : 0);
      EXPECT_EQ(event_time[int32_t(j) + 1], t) << c.what;
      expect_removed += c.expected_cluster[j] == 0;
    }
    EXPECT_EQ(removed, expect_removed) << c.what;
  }
}

// An event-based recording (records of 32 samples from sample 100, every
// channel numbering its own): merging a cluster of channel 1 with one of
// channel 4 takes out only the events that are one spike by their
// records' time stamps, not those whose records merely share a slot.
TEST_F(ClusterEdits, MergeOfEventBasedClustersComparesTheirRecordsTimes) {
  for (int32_t c = 1; c <= 8; ++c)
    for (int32_t t = -250; t <= n_samples; ++t) voltage_data(t, c) = 0;
  continuous_recording = false;
  samples_per_event = 32;
  ASSERT_TRUE(timestamp_map.allocate({0, 1}, {3, 8}));
  struct Ev {
    int32_t t, channel, cluster;
    int64_t stamp_us;  // of its record
  };
  const Ev events[] = {
      {116, 1, 1, 10000},   {116, 4, 2, 500000},   // one slot, 490 ms apart
      {180, 1, 1, 700000},  {181, 4, 2, 700100},   // 100 µs (3 samples) + 1 sample: one spike
      {244, 1, 1, 900000},  {244, 4, 2, 1875000},  // one slot, 975 ms apart
  };
  n_clusters = 2;
  for (const Ev& e : events) {
    add_event(e.t, 0.0f, e.channel, e.cluster);
    timestamp_map((e.t - 100) / 64 + 1, e.channel) = e.stamp_us;
  }
  cluster_position[1] = ClusterXY{0.0f, 0.0f};
  cluster_position[2] = ClusterXY{0.0f, 60.0f};
  platform::run_log_clear();
  merge_clusters(1, 2);
  EXPECT_EQ(n_clusters, 1);
  EXPECT_EQ(count_cluster_events(1), 5);
  for (int32_t i : {1, 2, 5, 6}) EXPECT_EQ(event_cluster[i], 1) << "event " << i;
  EXPECT_EQ(event_cluster[3] + event_cluster[4], 1) << "one of the spike's two events leaves";
  const std::vector<std::string> log = platform::run_log_lines();
  EXPECT_NE(std::find(log.begin(), log.end(), "1 coincident events were removed from the merged cluster"), log.end());
  timestamp_map.free();
  samples_per_event = 0;
  continuous_recording = true;
}

TEST_F(ClusterEdits, PositionsMoreThan50ApartAreNeverCompared) {
  for (int32_t gap : {50, 51}) {
    reset_sorting_state();
    n_clusters = 1;
    add_event(1000, 0.0f, 1, 1);
    for (int32_t j = 1; j < gap; ++j) add_event(5000 + 20 * j, 0.0f, 1, 1);
    add_event(1002, 0.0f, 1, 1);  // same time as the first, `gap` positions later
    int32_t removed = 0;
    delete_coincident_events_from_cluster(1, removed);
    EXPECT_EQ(removed, gap == 50 ? 1 : 0) << gap;
  }
}

TEST_F(ClusterEdits, ClearingAllAssignmentsAsksFirst) {
  five_clusters();
  ASSERT_TRUE(ensure_pair_capacity(10));
  n_bw_pairs = 10;
  for (int32_t k = 1; k <= 10; ++k) rms_template_shift[k] = 7.0f, n_shift_template[k] = 5, pair_overlap[k] = 0.6f;
  responder_.expect_message_box(platform::answer_no, "This will delete all the cluster assignments to events!");
  delete_all_cluster_assignments();
  EXPECT_EQ(n_clusters, 5);
  EXPECT_EQ(count_cluster_events(5), 5);
  current_cluster = 3;
  second_cluster = 4;
  responder_.expect_message_box(platform::answer_yes, "Are you sure?");
  delete_all_cluster_assignments();
  EXPECT_EQ(n_clusters, 0);
  // The current and second cluster 1, as every emptying of the clusters
  // leaves them.
  EXPECT_EQ(current_cluster, 1);
  EXPECT_EQ(second_cluster, 1);
  EXPECT_EQ(count_cluster_events(0), n_events);
  EXPECT_EQ(cluster_split_sigma[3], 0.0f);
  EXPECT_EQ(n_bw_pairs, 0);  // the lists described clusters that are gone
  // ... and none of their entries is left for a later reader.
  for (int32_t k = 1; k <= 10; ++k) {
    EXPECT_EQ(rms_template_shift[k], 0.0f) << k;
    EXPECT_EQ(n_shift_template[k], 0) << k;
    EXPECT_EQ(pair_overlap[k], -1.0f) << k;
  }
  EXPECT_TRUE(responder_.all_used());
}

// The window marks and the ellipse drawn on a cluster stay with it: after
// each edit, slot m holds those of the old cluster that is now cluster m,
// the slot of the old last cluster keeps its copy, and a slot above it
// (left by an earlier sort) is not touched. Clearing every assignment
// leaves no marks and no ellipse anywhere.
TEST_F(ClusterEdits, WindowMarksAndEllipsesMoveWithTheirCluster) {
  cluster_marks::ClearedAtEnd cleared;
  struct Case {
    const char* what;
    std::function<void(platform::headless::ScriptedResponder&)> edit;
    std::vector<int32_t> tag_of_slot;  // slots 1..6 afterwards
  };
  const Case cases[] = {
      {"delete 2", [](auto&) { delete_cluster(2); }, {1, 3, 4, 5, 5, 9}},
      {"delete 5, the last", [](auto&) { delete_cluster(5); }, {1, 2, 3, 4, 5, 9}},
      {"merge 4 into 2", [](auto&) { merge_clusters(4, 2); }, {1, 2, 3, 5, 5, 9}},
      {"merge 1 and 3", [](auto&) { merge_clusters(1, 3); }, {1, 2, 4, 5, 5, 9}},
      {"merge 4 and 5", [](auto&) { merge_clusters(5, 4); }, {1, 2, 3, 4, 5, 9}},
      {"delete all",
       [](auto& r) {
         r.expect_message_box(platform::answer_yes, "This will delete all the cluster assignments to events!");
         delete_all_cluster_assignments();
       },
       {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_sorting_state();
    five_clusters();
    for (int32_t k = 1; k <= 5; ++k) cluster_marks::give(k, k);
    cluster_marks::give(6, 9);
    c.edit(responder_);
    std::vector<int32_t> tags;
    for (int32_t k = 1; k <= 6; ++k) tags.push_back(cluster_marks::tag_of(k));
    EXPECT_EQ(tags, c.tag_of_slot);
  }
  EXPECT_TRUE(responder_.all_used());
}

}  // namespace
