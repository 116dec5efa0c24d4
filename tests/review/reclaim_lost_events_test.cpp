// Reclaiming lost events: which events are candidates (electrode distance,
// template channels, the duplicate window over 50 list places), what comes
// back at each selectivity, and that everything not kept is left exactly
// as it was.
#include "review/reclaim_lost_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "core/review_settings.h"
#include "lost_events_fixture.h"
#include "templates/cluster_refresh.h"
#include "templates/principal_components.h"
#include "templates/template_channels.h"

namespace {

using lost_events_test::capture_events;
using lost_events_test::EventState;
using lost_events_test::make_lost_events_recording;
using lost_events_test::restore_events;

class ReclaimTest : public ::testing::Test {
 protected:
  void SetUp() override { rec = make_lost_events_recording(); }
  void TearDown() override { cluster_test::close_all(); }

  std::set<int32_t> reclaimed_into(int32_t k) const {
    std::set<int32_t> out;
    for (int32_t i = 1; i <= n_events; ++i)
      if (event_cluster[i] == k && sub_cluster_assignments[i] == 1) out.insert(i);
    return out;
  }
  std::set<int32_t> reclaim_at(int32_t selectivity, int32_t& n) {
    reclaim_selectivity = selectivity;
    reclaim_cluster_lost_events(1, n);
    return reclaimed_into(1);
  }

  // A channel of the recording that is not a template channel of cluster k.
  static int32_t channel_outside_list(int32_t k) {
    for (int32_t c = n_channels; c >= 1; --c) {
      bool listed = false;
      for (int32_t s = 1; s <= n_template_channels[k]; ++s) listed = listed || template_channels(k, s) == c;
      if (!listed) return c;
    }
    return 0;
  }

  lost_events_test::Recording rec;
};

TEST_F(ReclaimTest, LostSpikesComeBackLabelledOneAndNoiseEventsStayOut) {
  current_cluster = 2;
  const EventState before = capture_events();
  int32_t n = -1;
  const std::set<int32_t> back = reclaim_at(2, n);
  EXPECT_EQ(n, int32_t(back.size()));
  EXPECT_GE(n, int32_t(rec.lost.size()) * 7 / 10) << "most of unit A's lost spikes fit cluster 1";
  for (int32_t e : back)
    EXPECT_TRUE(std::find(rec.lost.begin(), rec.lost.end(), e) != rec.lost.end()) << "event " << e << " is no lost spike";
  EXPECT_EQ(current_cluster, 2) << "the current cluster is not changed";
  // Everything else is as it was: cluster 2, the events already in 1, and
  // every candidate that did not stay (time, offset, no cluster, label 0).
  const EventState after = capture_events();
  for (int32_t i = 1; i <= n_events; ++i) {
    if (back.count(i) != 0) continue;
    const size_t x = size_t(i - 1);
    EXPECT_EQ(after.cluster[x], before.cluster[x]) << i;
    EXPECT_EQ(after.time[x], before.time[x]) << i;
    EXPECT_EQ(after.offset[x], before.offset[x]) << i;
    EXPECT_EQ(after.label[x], before.label[x]) << i;
  }
}

TEST_F(ReclaimTest, HigherSelectivityFirstAcceptsASubsetOfLowerAndLabelsAreAlwaysCleared) {
  // Earlier labels of candidates do not survive: reclaimed events get 1,
  // the others 0.
  for (int32_t e : rec.noise) sub_cluster_assignments[e] = 3;
  for (int32_t e : rec.lost) sub_cluster_assignments[e] = 4;
  const EventState start = capture_events();
  std::vector<std::vector<int32_t>> first(4);
  for (int32_t level = 1; level <= 3; ++level) {
    restore_events(start);
    reclaim_selectivity = level;
    int32_t n = 0;
    reclaim_cluster_lost_events(1, n, &first[size_t(level)]);
    for (int32_t e : rec.noise) EXPECT_EQ(sub_cluster_assignments[e], 0) << "level " << level;
    for (int32_t e : rec.lost) EXPECT_EQ(sub_cluster_assignments[e], event_cluster[e] == 1 ? 1 : 0);
  }
  EXPECT_TRUE(std::includes(first[1].begin(), first[1].end(), first[2].begin(), first[2].end()));
  EXPECT_TRUE(std::includes(first[2].begin(), first[2].end(), first[3].begin(), first[3].end()));
  EXPECT_GT(first[1].size(), first[3].size());
}

TEST_F(ReclaimTest, EventsTheFinalTestTurnsAwayGetTheirTimesBackAndAreNotCounted) {
  // At Low selectivity some first-accepted events fall outside the Low
  // contour of the recomputed cluster on this recording.
  const EventState start = capture_events();
  reclaim_selectivity = 1;
  int32_t n = 0;
  std::vector<int32_t> first;
  reclaim_cluster_lost_events(1, n, &first);
  const std::set<int32_t> kept = reclaimed_into(1);
  EXPECT_EQ(n, int32_t(kept.size()));
  int32_t turned_away = 0;
  for (int32_t e : first) {
    if (kept.count(e) != 0) continue;
    ++turned_away;
    const size_t x = size_t(e - 1);
    EXPECT_EQ(event_cluster[e], 0);
    EXPECT_EQ(sub_cluster_assignments[e], 0);
    EXPECT_EQ(event_time[e], start.time[x]) << e;
    EXPECT_EQ(event_time_offset[e], start.offset[x]) << e;
  }
  EXPECT_GT(turned_away, 0) << "the fixture should exercise the final test";
  EXPECT_EQ(int32_t(first.size()) - turned_away, n);
}

TEST_F(ReclaimTest, CandidateRadiusComesFromTheDetectionMethodAndIsStrict) {
  const int32_t e = rec.lost.front();
  const ClusterXY centre = cluster_position[1];
  // Put the lost spike on a template channel of cluster 1 other than its own
  // and measure that channel's distance from the cluster's position.
  int32_t far_channel = 0;
  float distance = 0.0f;
  for (int32_t s = 1; s <= n_template_channels[1]; ++s) {
    const int32_t c = template_channels(1, s);
    const float dx = centre.x - float(channel_xy[c].x), dy = centre.y - float(channel_xy[c].y);
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d > distance) {
      distance = d;
      far_channel = c;
    }
  }
  ASSERT_GT(far_channel, 0);
  event_channel[e] = far_channel;
  struct Case {
    bool lockout;
    int32_t lockout_um;
    float sigma_um;
    bool candidate;
  };
  const Case cases[] = {
      {true, int32_t(std::ceil(distance)) + 1, 1.0f, true},   // lockout distance beyond the channel
      {true, int32_t(std::floor(distance)), 1000.0f, false},  // at or inside the distance: never
      {false, 1000, distance + 1.0f, true},                   // proto-event sigma used instead
      {false, 1000, distance, false},                          // equal: not less than rho
      {false, 1000, -(distance + 1.0f), true},                 // a negative sigma: its magnitude, as detection
      {false, 1000, -distance, false},
  };
  for (const Case& c : cases) {
    use_spatiotemporal_lockout = c.lockout;
    lockout_distance_um = c.lockout_um;
    proto_event_sigma_um = c.sigma_um;
    EXPECT_EQ(is_reclaim_candidate(1, e), c.candidate) << c.lockout << " " << c.lockout_um << " " << c.sigma_um;
  }
  // Not on a template channel of the cluster, or already clustered: never.
  use_spatiotemporal_lockout = false;
  proto_event_sigma_um = 10000.0f;
  ASSERT_GT(channel_outside_list(1), 0);
  event_channel[e] = channel_outside_list(1);
  EXPECT_FALSE(is_reclaim_candidate(1, e));
  EXPECT_FALSE(is_reclaim_candidate(1, rec.unit_b.front()));
}

TEST_F(ReclaimTest, DuplicateTestLooksFiftyListPlacesEachWayWithinTheWindow) {
  const int32_t e = rec.lost[rec.lost.size() / 2];
  ASSERT_GT(e, 60);
  ASSERT_LE(e + 60, n_events);
  ASSERT_TRUE(is_reclaim_candidate(1, e));
  const EventState start = capture_events();
  const int32_t t = event_time[e];
  struct Case {
    int32_t place;    // list offset of an event put into cluster 1
    int32_t dt;       // its time minus the candidate's
    float window_ms;  // duplicate_event_window (30 kHz)
    bool candidate;
  };
  const Case cases[] = {
      {1, 1, 0.2f, false},    // D = 6: a duplicate
      {1, 6, 0.2f, false},    // at the window's edge
      {1, 7, 0.2f, true},     // beyond it
      {1, 1, 0.02f, true},    // 30000 x 0.02 < 1000: D = 0
      {1, 0, 0.02f, false},   // D = 0 still excludes the same sample
      {-50, 0, 0.2f, false},  // 50 places before
      {50, 0, 0.2f, false},   // 50 places after
      {51, 0, 0.2f, true},    // 51 places away: not looked at
      {-51, 0, 0.2f, true},
  };
  for (const Case& c : cases) {
    restore_events(start);
    duplicate_event_window = c.window_ms;
    event_cluster[e + c.place] = 1;
    event_time[e + c.place] = t + c.dt;
    EXPECT_EQ(is_reclaim_candidate(1, e), c.candidate) << c.place << " " << c.dt << " " << c.window_ms;
  }
  duplicate_event_window = 0.02f;
  EXPECT_EQ(reclaim_duplicate_window(), 0);
  duplicate_event_window = 0.2f;
  EXPECT_EQ(reclaim_duplicate_window(), 6);
}

TEST_F(ReclaimTest, WithoutCandidatesOrWithAnEmptyClusterNothingChanges) {
  // No candidates: the unclustered events moved off cluster 1's channels.
  for (int32_t e : rec.lost) event_channel[e] = channel_outside_list(1);
  for (int32_t e : rec.noise) event_channel[e] = channel_outside_list(1);
  pc_voltage_scale.store(-7.0f);
  EventState before = capture_events();
  int32_t n = -1;
  reclaim_cluster_lost_events(1, n);
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(capture_events() == before);
  EXPECT_EQ(pc_voltage_scale.load(), -7.0f) << "not even the scale is touched";

  // An empty cluster has an empty density image: candidates are tried,
  // realigned, and all put back exactly.
  cluster_test::close_all();
  rec = make_lost_events_recording();
  for (int32_t i = 1; i <= n_events; ++i)
    if (event_cluster[i] == 1) event_cluster[i] = 0;
  before = capture_events();
  current_cluster = 1;
  reclaim_cluster_lost_events(1, n);
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(capture_events() == before);
  EXPECT_EQ(current_cluster, 1);
  // Cluster numbers out of range do nothing.
  reclaim_cluster_lost_events(0, n);
  EXPECT_EQ(n, 0);
  reclaim_cluster_lost_events(n_clusters + 1, n);
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(capture_events() == before);
}

TEST_F(ReclaimTest, ResultDoesNotDependOnTheThreads) {
  const EventState start = capture_events();
  multi_threaded = false;
  inner_threads_allowed = false;
  int32_t n1 = 0, n2 = 0;
  reclaim_selectivity = 1;
  reclaim_cluster_lost_events(1, n1);
  const EventState serial = capture_events();
  restore_events(start);
  multi_threaded = true;
  inner_threads_allowed = true;
  reclaim_cluster_lost_events(1, n2);
  multi_threaded = false;
  inner_threads_allowed = false;
  EXPECT_EQ(n1, n2);
  EXPECT_TRUE(capture_events() == serial);
}

// Every cluster in turn: unit A split into clusters 1 and 3 (alternate
// spikes), so that both compete for the same lost events and the lower
// number must win. The all-clusters routine (first tests of several
// clusters at once) gives exactly the one-after-another result.
TEST_F(ReclaimTest, AllClustersAtOnceEqualsOneAfterAnother) {
  n_clusters = 3;
  bool odd = false;
  for (int32_t i = 1; i <= n_events; ++i)
    if (event_cluster[i] == 1 && (odd = !odd)) event_cluster[i] = 3;
  for (int32_t k = 1; k <= 3; ++k) rebuild_cluster_template(k);
  get_all_template_channels();
  make_all_templates();
  reclaim_selectivity = 1;
  const EventState start = capture_events();
  int32_t serial_total = 0;
  for (int32_t k = 1; k <= n_clusters; ++k) {
    int32_t n = 0;
    reclaim_cluster_lost_events(k, n);
    serial_total += n;
  }
  const EventState serial = capture_events();
  // Cluster 3 alone would take events that cluster 1 claims first.
  restore_events(start);
  std::vector<int32_t> wanted_by_3;
  int32_t alone = 0;
  reclaim_cluster_lost_events(3, alone, &wanted_by_3);
  int32_t contested = 0;
  for (int32_t e : wanted_by_3) contested += serial.cluster[size_t(e - 1)] == 1;
  EXPECT_GT(contested, 0) << "the fixture should make the clusters compete";
  for (bool threads : {false, true}) {
    restore_events(start);
    multi_threaded = threads;
    inner_threads_allowed = threads;
    std::vector<int32_t> seen;
    const int32_t total = reclaim_lost_events_into_all_clusters([&](int32_t k, int32_t) { seen.push_back(k); });
    multi_threaded = false;
    inner_threads_allowed = false;
    EXPECT_EQ(total, serial_total) << threads;
    EXPECT_TRUE(capture_events() == serial) << threads;
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3}));
  }
}

}  // namespace
