// Tests of the duplicate-event service: the pairs it finds, which event of
// a pair loses, what removal changes, and that the parallel search gives
// the serial walk's result for any thread count.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "core/review_settings.h"
#include "core/template_settings.h"
#include "detection/detection_settings.h"
#include "event_record_layout.h"
#include "review/duplicate_events.h"
#include "review/reclaim_lost_events.h"

namespace {

struct Ev {
  int32_t time, channel, cluster, initial;
};

class DuplicateEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_threaded_ = multi_threaded;
    sampling_frequency = 30000;
    duplicate_event_window = 0.2f;  // 6 samples
    n_clusters = 3;
    // Channels on a line 20 µm apart; clusters sit at channel 2, 5 and 9.
    for (int32_t c = 1; c <= 16; ++c) channel_xy[c] = {0, int16_t(20 * c)};
    cluster_position[1] = {0.0f, 40.0f};
    cluster_position[2] = {0.0f, 100.0f};
    cluster_position[3] = {0.0f, 180.0f};
  }
  void TearDown() override {
    multi_threaded = saved_threaded_;
    clear_event_list();
    n_clusters = 0;
  }
  static void load(const std::vector<Ev>& events) {
    clear_event_list();
    ASSERT_TRUE(ensure_event_capacity(int64_t(events.size())));
    n_events = int32_t(events.size());
    for (int32_t i = 1; i <= n_events; ++i) {
      const Ev& e = events[size_t(i - 1)];
      event_time[i] = e.time;
      event_channel[i] = e.channel;
      event_cluster[i] = e.cluster;
      initial_event_time[i] = e.initial;
    }
  }
  bool saved_threaded_ = true;
};

TEST_F(DuplicateEvents, WindowIsAtLeastOneSample) {
  struct Case {
    int32_t fs;
    float ms;
    int32_t samples;
  } cases[] = {{30000, 0.2f, 6}, {25000, 0.2f, 5}, {30000, 0.01f, 1}, {30000, 0.0f, 1}, {1000, 0.5f, 1}};
  for (const Case& c : cases) {
    sampling_frequency = c.fs;
    duplicate_event_window = c.ms;
    EXPECT_EQ(duplicate_window_samples(), c.samples) << c.fs << " Hz, " << c.ms << " ms";
  }
}

// Each case: the list, the count found, the removals and the list after them.
TEST_F(DuplicateEvents, PairsLosersAndRemoval) {
  struct Case {
    const char* why;
    std::vector<Ev> events;
    int32_t found, removed;
    std::vector<int32_t> clusters_after, times_after;
  } cases[] = {
      {"three events of one cluster within the window, the first farthest: three pairs; it loses twice but "
       "leaves once, and the pair of the other two removes one more",
       {{100, 6, 1, 90}, {102, 1, 1, 0}, {104, 2, 1, 0}},
       3, 2, {0, 0, 1}, {90, 102, 104}},
      {"two events on one channel: equally far, the earlier loses",
       {{200, 2, 1, 0}, {203, 2, 1, 0}},
       1, 1, {0, 1}, {200, 203}},
      {"a loser with a detection time goes back to it; one without keeps its time",
       {{300, 9, 2, 297}, {301, 5, 2, 0}, {500, 5, 2, 0}, {505, 9, 2, 0}},
       2, 2, {0, 2, 2, 0}, {297, 301, 500, 505}},
      {"different clusters or times beyond the window are no pair",
       {{400, 2, 1, 0}, {401, 5, 2, 0}, {407, 2, 1, 0}, {408, 0, 0, 0}},
       0, 0, {1, 2, 1, 0}, {400, 401, 407, 408}},
      {"the window is inclusive: 6 samples apart is a pair, the nearer one stays",
       {{600, 3, 3, 0}, {606, 9, 3, 0}},
       1, 1, {0, 3}, {600, 606}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    for (bool threaded : {false, true}) {
      multi_threaded = threaded;
      load(c.events);
      int32_t found = -1, removed = -1;
      remove_duplicate_events_from_clusters(false, found, removed);
      EXPECT_EQ(found, c.found);
      EXPECT_EQ(removed, 0);
      for (int32_t i = 1; i <= n_events; ++i) EXPECT_EQ(event_cluster[i], c.events[size_t(i - 1)].cluster) << "counting changes nothing";
      remove_duplicate_events_from_clusters(true, found, removed);
      EXPECT_EQ(found, 0);
      EXPECT_EQ(removed, c.removed);
      for (int32_t i = 1; i <= n_events; ++i) {
        EXPECT_EQ(event_cluster[i], c.clusters_after[size_t(i - 1)]) << "event " << i;
        EXPECT_EQ(event_time[i], c.times_after[size_t(i - 1)]) << "event " << i;
      }
    }
  }
}

TEST_F(DuplicateEvents, LookAheadIsFiftyPlacesInTheList) {
  // Events 1 and 52 of cluster 1 share a time but lie 51 places apart;
  // the 50 between them are in cluster 2, far in time.
  std::vector<Ev> ev{{1000, 2, 1, 0}};
  for (int k = 0; k < 50; ++k) ev.push_back({5000 + 100 * k, 5, 2, 0});
  ev.push_back({1000, 2, 1, 0});
  load(ev);
  int32_t found = 0, removed = 0;
  remove_duplicate_events_from_clusters(false, found, removed);
  EXPECT_EQ(found, 0);
  ev.erase(ev.begin() + 1);  // now 50 places apart
  load(ev);
  remove_duplicate_events_from_clusters(false, found, removed);
  EXPECT_EQ(found, 1);
}

// The serial rule as written: i in list order with its cluster and time
// taken at its turn, j over the next 50, clusters read as the walk leaves
// them; an event counts when its cluster changes.
void serial_walk(bool remove, int32_t& found, int32_t& removed) {
  found = removed = 0;
  int32_t w = duplicate_window_samples();
  for (int32_t i = 1; i < n_events; ++i) {
    int32_t c = event_cluster[i];
    if (c <= 0) continue;
    int32_t t = event_time[i];
    ClusterXY p = cluster_position[c];
    for (int32_t j = i + 1; j <= std::min(i + 50, n_events); ++j) {
      if (event_cluster[j] != c || std::abs(event_time[j] - t) > w) continue;
      auto dist = [&](int32_t e) {
        float dx = float(channel_xy[event_channel[e]].x) - p.x, dy = float(channel_xy[event_channel[e]].y) - p.y;
        return dx * dx + dy * dy;
      };
      int32_t loser = dist(j) > dist(i) ? j : i;
      if (!remove) {
        ++found;
      } else if (event_cluster[loser] != 0) {
        event_cluster[loser] = 0;
        if (initial_event_time[loser] != 0) event_time[loser] = initial_event_time[loser];
        ++removed;
      }
    }
  }
}

TEST_F(DuplicateEvents, ParallelSearchGivesTheSerialWalk) {
  // 200,000 events of 3 clusters with many near-coincident runs: every
  // thread block border falls among pairs.
  std::mt19937 rng(7);
  std::vector<Ev> ev;
  int32_t t = 100;
  while (ev.size() < 200000) {
    t += std::uniform_int_distribution<int>(0, 9)(rng);
    int32_t cl = std::uniform_int_distribution<int>(0, 3)(rng);
    int32_t ch = std::uniform_int_distribution<int>(1, 16)(rng);
    ev.push_back({t, ch, cl, std::uniform_int_distribution<int>(0, 1)(rng) ? t - 3 : 0});
  }
  load(ev);
  int32_t want_found = 0, want_removed = 0, f = 0, r = 0;
  serial_walk(false, want_found, r);
  serial_walk(true, f, want_removed);
  std::vector<int32_t> want_cluster(event_cluster.data() + 1, event_cluster.data() + 1 + n_events);
  std::vector<int32_t> want_time(event_time.data() + 1, event_time.data() + 1 + n_events);
  ASSERT_GT(want_removed, 10000);
  for (bool threaded : {false, true}) {
    multi_threaded = threaded;
    load(ev);
    int32_t found = 0, removed = 0;
    remove_duplicate_events_from_clusters(false, found, removed);
    EXPECT_EQ(found, want_found);
    remove_duplicate_events_from_clusters(true, found, removed);
    EXPECT_EQ(removed, want_removed);
    EXPECT_EQ(std::vector<int32_t>(event_cluster.data() + 1, event_cluster.data() + 1 + n_events), want_cluster);
    EXPECT_EQ(std::vector<int32_t>(event_time.data() + 1, event_time.data() + 1 + n_events), want_time);
  }
}

// An event-based recording (records of 32 samples from sample 100 at
// 30 kHz, each channel numbering its own): two events are one spike when
// their records' time stamps (and places within the records) lie within
// the window, not when their records share a slot. Cluster 1 sits at
// channel 2; channel 4 lies farther from it. The same rule keeps an
// unclustered event a candidate for reclaiming.
TEST_F(DuplicateEvents, EventBasedEventsAreComparedByTheirRecordsTimes) {
  event_record_layout::Recording rec({{2, 10.0, 1},         // record 1 of channel 2, sample 116
                                      {4, 500.0, 1},        // record 1 of channel 4: the same slot, 490 ms later
                                      {2, 700.0, 1},        // record 2, sample 180
                                      {4, 700.1, 1, 1},     // 100 µs (3 samples) + 1 sample: the same spike
                                      {4, 900.0, 0},        // record 3, sample 244, in no cluster
                                      {2, 1875.0, 1}},      // record 3, sample 244, 975 ms later
                                     4, 32, 30000);
  std::vector<std::array<int32_t, 3>> pairs;
  visit_duplicate_pairs([&](int32_t i, int32_t j, int32_t loser) { pairs.push_back({i, j, loser}); });
  EXPECT_EQ(pairs, (std::vector<std::array<int32_t, 3>>{{3, 4, 4}}));
  int32_t found = 0, removed = 0;
  remove_duplicate_events_from_clusters(false, found, removed);
  EXPECT_EQ(found, 1);
  remove_duplicate_events_from_clusters(true, found, removed);
  EXPECT_EQ(removed, 1);
  EXPECT_EQ(std::vector<int32_t>(event_cluster.data() + 1, event_cluster.data() + 7),
            (std::vector<int32_t>{1, 1, 1, 0, 0, 1}));
  EXPECT_EQ(event_time[4], 180) << "back to the time it was read at";

  // Event 5 on channel 4, one of cluster 1's template channels, shares its
  // slot with cluster 1's event 6 but not its time: a candidate.
  const bool lockout = use_spatiotemporal_lockout;
  const int32_t distance = lockout_distance_um;
  ASSERT_TRUE(ensure_template_channels());
  template_channels(1, 1) = 2;
  template_channels(1, 2) = 4;
  n_template_channels[1] = 2;
  use_spatiotemporal_lockout = true;
  lockout_distance_um = 1000;
  EXPECT_TRUE(is_reclaim_candidate(1, 5));
  timestamp_map(3, 4) = 1875100;  // now 100 µs (3 samples) after event 6's record: the same spike
  EXPECT_FALSE(is_reclaim_candidate(1, 5));
  n_template_channels[1] = 0;
  use_spatiotemporal_lockout = lockout;
  lockout_distance_um = distance;
}

}  // namespace
