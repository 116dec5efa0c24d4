// Post-processing steps: renumbering by each of the ten keys in both
// directions with its log line, the two refusals, duplicate marking and
// removal (the count is the events taken out), deleting clusters below a
// limit, and the label steps.
#include "review/post_process_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "../templates/pc_fixture.h"
#include "event_record_layout.h"
#include "lost_events_fixture.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/message_log.h"
#include "core/pair_index.h"
#include "core/pair_lists.h"
#include "core/review_settings.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/run_log.h"
#include "review/cluster_statistics.h"
#include "templates/template_measures.h"

namespace {

// Three hand-made clusters on a 12-channel line (25 µm apart, noise 4 A/D
// units) whose key values all differ: unit u (comment "u1".."u3") is
// cluster u before any renumbering.
class ReorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cluster_test::make_line_recording(12, 60000, 25.0f, 4.0f);
    n_clusters = 3;
    struct Unit {
      float x, y, amp, peak_ms;
      int32_t channel, events, marked;
    };
    const Unit units[3] = {{10, 300, 50, 0.0f, 5, 30, 0}, {30, 100, 80, 0.2f, 2, 10, 3}, {20, 200, 20, -0.1f, 9, 20, 1}};
    int32_t t = 1000;
    for (int32_t k = 1; k <= 3; ++k) {
      const Unit& u = units[k - 1];
      pc_test::set_list(k, {u.channel, u.channel + 1});
      for (int32_t c : {u.channel, u.channel + 1}) {
        const float a = c == u.channel ? u.amp : u.amp / 2;
        pc_test::set_template(k, c, [&](int32_t p) {
          const float ms = float(p - 1) / 30.0f + template_window_start_ms - u.peak_ms;
          return float(-a * std::exp(-ms * ms / (2 * 0.12f * 0.12f)) + 0.3f * a * std::exp(-(ms - 0.45f) * (ms - 0.45f) / 0.125f));
        });
        pc_test::set_sd(k, c, [](int32_t) { return 4.0f; });
      }
      cluster_position[k] = {u.x, u.y};
      unit_comments[k] = "u" + std::to_string(k);
      for (int32_t e = 0; e < u.events; ++e) {
        const int32_t i = cluster_test::add_event(t += 500, 0.0f, u.channel, k);
        sub_cluster_assignments[i] = e < u.marked ? 1 : 0;
      }
    }
    ASSERT_TRUE(ensure_pair_capacity(3));
    n_bw_pairs = 3;
    pair_overlap[cluster_pair_index(1, 2, 3)] = 0.4f;
    pair_overlap[cluster_pair_index(1, 3, 3)] = 0.1f;
    pair_overlap[cluster_pair_index(2, 3, 3)] = 0.2f;
  }
  void TearDown() override { cluster_test::close_all(); }

  // The value each key gives unit k, from the measures themselves.
  static float value_of(int32_t key, int32_t k) {
    switch (key) {
      case 1: return cluster_position[k].y;
      case 2: return cluster_position[k].x;
      case 3: return float(template_channels(k, 1));
      case 4: return template_peak_to_peak(k);
      case 5: compute_cluster_snrs(); return cluster_snr[k];
      case 6: return float(count_cluster_events(k));
      case 7: {
        float v = -1.0e10f;
        for (int32_t j = 1; j <= n_clusters; ++j)
          if (j != k) v = std::max(v, pair_overlap[cluster_pair_index(k, j, n_clusters)]);
        return v;
      }
      case 8: {
        const int32_t saved = current_cluster;
        current_cluster = k;
        float s = 0.0f;
        current_cluster_snr(s);
        current_cluster = saved;
        return s;
      }
      case 9: {
        int32_t n = 0;
        for (int32_t i = 1; i <= n_events; ++i) n += event_cluster[i] == k && sub_cluster_assignments[i] >= 1;
        return n > 0 ? float(n) : float(k) / float(n_clusters);
      }
      default: return template_peak_time(k);
    }
  }
  static std::vector<std::string> order_of_units() {
    std::vector<std::string> v;
    for (int32_t k = 1; k <= n_clusters; ++k) v.push_back(unit_comments[k]);
    return v;
  }
};

TEST_F(ReorderTest, EveryKeyInBothDirectionsOrdersTheUnitsAndLogsItsLine) {
  const char* lines[11] = {"",
                           "Clusters renumbered by vertical position.",
                           "Clusters renumbered by horizontal position.",
                           "Clusters renumbered by channel number.",
                           "Clusters renumbered by P-P amplitude.",
                           "Clusters renumbered by spike S/N ratio.",
                           "Clusters renumbered by size.",
                           "Clusters renumbered by ambiguity.",
                           "Clusters renumbered by template quality.",
                           "",
                           "Clusters renumbered by time to peak."};
  for (int32_t key = 1; key <= n_reorder_keys; ++key)
    for (bool increasing : {true, false}) {
      // Back to units 1, 2, 3 in order, then the expected order: a stable
      // sort of the values (negated when decreasing), as the index sort
      // gives for three entries.
      TearDown();
      SetUp();
      std::vector<float> v;
      for (int32_t k = 1; k <= 3; ++k) v.push_back(increasing ? value_of(key, k) : -value_of(key, k));
      EXPECT_FALSE(v[0] == v[1] && v[1] == v[2]) << "key " << key << " must tell the units apart";
      std::vector<int32_t> idx = {0, 1, 2};
      std::stable_sort(idx.begin(), idx.end(), [&](int32_t a, int32_t b) { return v[size_t(a)] < v[size_t(b)]; });
      std::vector<std::string> expected;
      for (int32_t i : idx) expected.push_back("u" + std::to_string(i + 1));
      current_cluster = 3;
      clear_message_log();
      EXPECT_EQ(reorder_clusters_by_key(key, increasing), ReorderResult::renumbered) << key;
      EXPECT_EQ(order_of_units(), expected) << "key " << key << (increasing ? " increasing" : " decreasing");
      EXPECT_EQ(current_cluster, 1);
      const std::vector<std::string> log = message_log_snapshot();
      if (key == 9)
        EXPECT_TRUE(log.empty() || log.back().find("renumbered") == std::string::npos);
      else
        EXPECT_TRUE(message_log_contains(lines[key])) << key;
      const auto run = platform::run_log_lines();
      ASSERT_FALSE(run.empty());
      EXPECT_EQ(run.back(), "Finished re-ordering cluster numbering");
    }
}

TEST_F(ReorderTest, RefusalsChangeNothing) {
  continuous_recording = false;
  EXPECT_EQ(reorder_clusters_by_key(5, true), ReorderResult::event_based_snr);
  EXPECT_EQ(order_of_units(), (std::vector<std::string>{"u1", "u2", "u3"}));
  continuous_recording = true;
  remove_all_subcluster_labels();
  current_cluster = 2;
  EXPECT_EQ(reorder_clusters_by_key(9, true), ReorderResult::no_marked_events);
  EXPECT_EQ(current_cluster, 2);
  // Marked but unclustered events do not count.
  sub_cluster_assignments[n_events] = 1;
  event_cluster[n_events] = 0;
  EXPECT_EQ(reorder_clusters_by_key(9, true), ReorderResult::no_marked_events);
  EXPECT_EQ(reorder_clusters_by_key(11, true), ReorderResult::unknown_key);
  EXPECT_EQ(order_of_units(), (std::vector<std::string>{"u1", "u2", "u3"}));
  EXPECT_EQ(current_cluster, 1);
}

TEST_F(ReorderTest, DeletingBelowTheLimitWalksConsecutiveClustersAndSkipsUnknownSnr) {
  struct Case {
    int32_t criterion;
    int32_t limit_events;
    float snr_limit;
    std::vector<float> snr;           // set after the refresh (criterion 1)
    std::vector<std::string> remaining;
  };
  const Case cases[] = {
      {2, 25, 0, {}, {"u1"}},                         // 10 and 20 events: both, one after the other
      {2, 5, 0, {}, {"u1", "u2", "u3"}},
      {1, 0, 3.0f, {2.0f, -1.0f, 1.0f}, {"u2"}},      // -1: S/N unknown, kept
      {1, 0, 3.0f, {4.0f, 3.0f, 2.9f}, {"u1", "u2"}}, // equal to the limit is not below it
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    post_delete_limit = c.limit_events;
    snr_threshold = c.snr_limit;
    for (size_t k = 0; k < c.snr.size(); ++k) cluster_snr[int32_t(k + 1)] = c.snr[k];
    current_cluster = 3;
    const int32_t deleted = delete_clusters_below_limit(c.criterion);
    EXPECT_EQ(deleted, 3 - int32_t(c.remaining.size()));
    EXPECT_EQ(order_of_units(), c.remaining);
    EXPECT_EQ(current_cluster, std::min(3, n_clusters));
  }
  post_delete_limit = 1000;
  EXPECT_EQ(count_clusters_below_delete_limit(2), n_clusters);
  delete_clusters_below_limit(2);
  EXPECT_EQ(n_clusters, 0);
  EXPECT_EQ(current_cluster, 0);
}

// What changed below the event limit names each cluster's count whole,
// however many events it holds (more than six characters, more than a
// single-precision number counts exactly): cluster 1 of 16,777,217 events,
// below a limit of 20,000,000 now though the count showed no cluster.
TEST(ClustersBelowTheLimit, ACountTooLongForItsFieldIsSaidWhole) {
  ClustersBelowLimit shown;
  shown.criterion = 2;
  shown.events_limit = 100;
  shown.events = {0, 16777217, 5};
  shown.measure = {0.0f, 16777217.0f, 5.0f};
  shown.identity = {0, 41, 42};
  shown.below = {2};
  ClustersBelowLimit now = shown;
  now.events_limit = 20000000;
  now.below = {1, 2};
  EXPECT_EQ(clusters_below_limit_change(shown, now), "cluster   1 as it is now is below it (16777217 events)");
  EXPECT_EQ(delete_limit_words(now), "fewer than 20000000 events");
  // Within six characters, right-justified as before.
  now.events[1] = 120;
  EXPECT_EQ(clusters_below_limit_change(shown, now), "cluster   1 as it is now is below it (   120 events)");
}

TEST_F(ReorderTest, LabelStepsClearAllLabelsOrTakeLabelledEventsOut) {
  // Units 2 and 3 carry 3 and 1 labelled events; an unclustered event's
  // label counts for neither step but is cleared by the removal.
  event_cluster[n_events] = 0;
  sub_cluster_assignments[n_events] = 5;
  EXPECT_EQ(count_labelled_clustered_events(), 4);
  const int32_t clustered_before = n_events - 1;
  EXPECT_EQ(delete_labelled_events(), 4);
  EXPECT_EQ(count_cluster_events(1) + count_cluster_events(2) + count_cluster_events(3), clustered_before - 4);
  EXPECT_EQ(n_clusters, 3) << "no cluster is deleted";
  EXPECT_EQ(sub_cluster_assignments[n_events], 5);
  remove_all_subcluster_labels();
  EXPECT_EQ(sub_cluster_assignments[n_events], 0);
}

// Duplicates: events in one cluster at given times and channels on a line
// 25 µm apart, the cluster centred on channel 1.
class DuplicatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cluster_test::make_line_recording(4, 10000, 25.0f, 0.0f);
    n_clusters = 2;
    cluster_position[1] = {0.0f, 0.0f};
    cluster_position[2] = {0.0f, 75.0f};
    duplicate_event_window = 0.2f;  // 6 samples at 30 kHz
  }
  void TearDown() override { cluster_test::close_all(); }
};

TEST_F(DuplicatesTest, ThreeCloseEventsMakeThreePairsAndTwoEventsLeave) {
  // The first lies farthest from the centre: it loses both its pairs.
  const int32_t a = cluster_test::add_event(1000, 0.0f, 3, 1);
  const int32_t b = cluster_test::add_event(1002, 0.0f, 1, 1);
  const int32_t c = cluster_test::add_event(1004, 0.0f, 2, 1);
  initial_event_time[a] = 990;
  initial_event_time[c] = 0;  // no detection time: keeps its time
  cluster_test::add_event(5000, 0.0f, 4, 2);
  sub_cluster_assignments[b] = 4;
  EXPECT_EQ(mark_duplicate_events(), 3);
  EXPECT_EQ(sub_cluster_assignments[a], 1);
  EXPECT_EQ(sub_cluster_assignments[b], 0) << "every label is cleared first";
  EXPECT_EQ(sub_cluster_assignments[c], 1);
  EXPECT_EQ(event_cluster[a], 1);

  clear_message_log();
  EXPECT_EQ(remove_duplicates_and_empty_clusters(), 2) << "the count is the events taken out";
  EXPECT_TRUE(message_log_contains("Post-processing:       2 duplicate events removed from clusters"));
  EXPECT_EQ(event_cluster[a], 0);
  EXPECT_EQ(event_time[a], 990);
  EXPECT_EQ(event_cluster[b], 1);
  EXPECT_EQ(event_cluster[c], 0);
  EXPECT_EQ(event_time[c], 1004);
  EXPECT_EQ(n_clusters, 2);
}

TEST_F(DuplicatesTest, EmptyClustersGoOnlyWhenDuplicatesWereRemoved) {
  n_clusters = 3;  // cluster 3 has no events
  cluster_position[3] = {0.0f, 50.0f};
  cluster_test::add_event(1000, 0.0f, 1, 1);
  cluster_test::add_event(1100, 0.0f, 1, 1);
  cluster_test::add_event(3000, 0.0f, 4, 2);
  EXPECT_EQ(remove_duplicates_and_empty_clusters(), 0);
  EXPECT_EQ(n_clusters, 3) << "no duplicates: even an empty cluster stays";
  // Cluster 2's only events are a duplicate pair: after the removal it keeps
  // one; cluster 3 (empty) goes.
  cluster_test::add_event(3003, 0.0f, 3, 2);
  EXPECT_EQ(remove_duplicates_and_empty_clusters(), 1);
  EXPECT_EQ(n_clusters, 2);
}

TEST_F(DuplicatesTest, RelocationNeedsDetectionTimes) {
  cluster_test::add_event(1000, 0.0f, 1, 1);
  cluster_test::add_event(1003, 0.0f, 2, 1);
  initial_event_time[1] = 0;
  initial_event_time[2] = 0;
  int32_t n = -1;
  EXPECT_FALSE(relocate_events(n));
  EXPECT_EQ(n, 0);
  EXPECT_EQ(event_time[1], 1000);
}

// Events that moved from their detection time by more than the
// realignment window (0.5 ms: 15 samples at 30 kHz): cluster 1 holds one
// moved 10 samples (stays), one moved 20 (goes) and one without a
// detection time (stays); cluster 2 holds only one moved 16 (goes, and the
// cluster with it); cluster 3 one unmoved; an unclustered event moved 100
// counts for nothing.
class ShiftedEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_front_end(&fe_);
    platform::run_log_clear();
    cluster_test::make_line_recording(4, 10000, 25.0f, 0.0f);
    realignment_window_ms = 0.5f;
    n_clusters = 3;
    const int32_t events[][3] = {{1000, 990, 1}, {2000, 2020, 1}, {3000, 3016, 2},
                                 {4000, 0, 1},   {5000, 5100, 0}, {6000, 6000, 3}};
    for (const auto& e : events) {
      const int32_t i = cluster_test::add_event(e[0], 0.0f, 1, e[2]);
      initial_event_time[i] = e[1];
    }
    sub_cluster_assignments[5] = 7;
  }
  void TearDown() override {
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    platform::set_front_end(nullptr);
    cluster_test::close_all();
  }
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(ShiftedEventsTest, MarkingLabelsTheMovedClusteredEvents) {
  EXPECT_EQ(mark_shifted_events(), 2);
  const int16_t labels[] = {0, 1, 1, 0, 7, 0};
  for (int32_t i = 1; i <= 6; ++i) EXPECT_EQ(sub_cluster_assignments[i], labels[i - 1]) << i;
  EXPECT_EQ(platform::run_log_lines(),
            (std::vector<std::string>{"Above list shows shifts of events in clusters > rms alignment window = 15 "
                                      "sample points",
                                      "Events have been marked as subcluster 1 in each cluster"}));
  platform::run_log_clear();
  realignment_window_ms = 1.0f;  // 30 samples: nothing moved that far
  EXPECT_EQ(mark_shifted_events(), 0);
  EXPECT_EQ(sub_cluster_assignments[2], 0);
  EXPECT_EQ(platform::run_log_lines(), (std::vector<std::string>{"No events showed large shifts"}));
}

TEST_F(ShiftedEventsTest, DeletingTakesTheMovedEventsOutAndTheClustersLeftEmpty) {
  const std::string question =
      "This will delete events that have shifted in time since they were detected. These are usually small and noisy.";
  responder_.expect_message_box(platform::answer_no, question);
  EXPECT_EQ(delete_shifted_events(), 0);
  EXPECT_EQ(event_cluster[2], 1);
  responder_.expect_message_box(platform::answer_yes, question);
  EXPECT_EQ(delete_shifted_events(), 2);
  const int32_t clusters[] = {1, 0, 0, 1, 0, 2};  // cluster 3 became 2
  for (int32_t i = 1; i <= 6; ++i) EXPECT_EQ(event_cluster[i], clusters[i - 1]) << i;
  EXPECT_EQ(n_clusters, 2);
  EXPECT_EQ(platform::run_log_lines(),
            (std::vector<std::string>{"2 events were deleted from clusters",
                                      "Deleting cluster 2 because all the events were deleted"}));
  // Without a detection time on the last event: said, and nothing else.
  initial_event_time[6] = 0;
  event_cluster[1] = 1;
  event_time[1] = 1100;
  responder_.expect_message_box(platform::answer_ok, "Initial event times not present in data");
  EXPECT_EQ(delete_shifted_events(), 0);
  responder_.expect_message_box(platform::answer_ok, "Initial event times not present in data");
  EXPECT_EQ(mark_shifted_events(), 0);
  EXPECT_EQ(event_cluster[1], 1);
  EXPECT_EQ(sub_cluster_assignments[1], 0);
}

// Relocation on the sorted recording with lost events: an event of cluster
// 1 gets a partner two samples after it whose detection time lies on
// another sample, a lost spike of the same unit (the move is kept, label
// 1) or a noise event (the move is refused, label 2, the event back where
// it was).
class RelocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rec = lost_events_test::make_lost_events_recording();
    alignment_sd_limit = -1.0f;
  }
  void TearDown() override { cluster_test::close_all(); }

  // An event of cluster 1 with `partner` 1..50 places after it.
  static int32_t cluster_event_before(int32_t partner) {
    for (int32_t e = partner - 1; e >= std::max(1, partner - 50); --e)
      if (event_cluster[e] == 1) return e;
    return 0;
  }
  lost_events_test::Recording rec;
};

TEST_F(RelocationTest, ADriftedPartnerGoesBackToItsSpikeOrIsRefusedOnNoise) {
  struct Case {
    bool spike;  // the partner's detection time is a lost spike (else noise)
    int16_t label;
    int32_t relocated;
  };
  for (const Case& c : {Case{true, 1, 1}, Case{false, 2, 0}}) {
    TearDown();
    SetUp();
    const std::vector<int32_t>& pool = c.spike ? rec.lost : rec.noise;
    int32_t j = 0, e = 0;
    for (int32_t candidate : pool)
      if ((e = cluster_event_before(candidate)) != 0) {
        j = candidate;
        break;
      }
    ASSERT_GT(j, 0);
    const int32_t detected = event_time[j];
    const int32_t drifted = event_time[e] + 2;
    event_cluster[j] = 1;
    event_time[j] = drifted;
    initial_event_time[j] = detected;
    int32_t n = -1;
    ASSERT_TRUE(relocate_events(n));
    EXPECT_EQ(n, c.relocated) << (c.spike ? "spike" : "noise");
    EXPECT_EQ(sub_cluster_assignments[j], c.label);
    EXPECT_EQ(sub_cluster_assignments[e], 0);
    EXPECT_EQ(event_time[e], initial_event_time[e]) << "the partner that stayed is not moved";
    if (c.spike)
      EXPECT_NEAR(event_time[j], detected, 3);
    else
      EXPECT_EQ(event_time[j], drifted);
    EXPECT_EQ(event_cluster[j], 1);
  }
}

// Relocation on an event-based recording (records of 32 samples from
// sample 100 at 30 kHz, each channel numbering its own): only events that
// are one spike by their records' time stamps form a pair. Events 1 and 2
// share a slot (channel 1's record 1 and channel 2's) but lie 490 ms
// apart: event 1, drifted 3 samples from where it was read, stays. Events
// 3 and 4 are one spike (100 µs between their records, event 4 3 samples
// into its record): event 4, the one that drifted, goes back to its read
// time (no farther than the window from where it was: no label).
TEST(EventBasedRelocation, PairsAreOneSpikeByTheirRecordsTimes) {
  cluster_test::make_line_recording(2, 1000, 25.0f, 0.0f);
  {
    event_record_layout::Recording rec(
        {{1, 10.0, 1, 3}, {2, 500.0, 1}, {1, 700.0, 1}, {2, 700.1, 1, 3}}, 2, 32, 30000, true);
    int32_t n = -1;
    ASSERT_TRUE(relocate_events(n));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(std::vector<int32_t>(event_time.data() + 1, event_time.data() + 5),
              (std::vector<int32_t>{119, 116, 180, 180}));
    for (int32_t i = 1; i <= 4; ++i) EXPECT_EQ(sub_cluster_assignments[i], 0) << i;
  }
  cluster_test::close_all();
}

}  // namespace
