// Re-matching lost events in batches: the batch size, which candidates
// join a batch and which are passed over, what comes back at each
// selectivity, the labels of the final check, and the run-log lines.
#include "review/rematch_lost_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/cluster_events.h"
#include "lost_events_fixture.h"
#include "platform/run_log.h"

namespace {

using lost_events_test::capture_events;
using lost_events_test::EventState;
using lost_events_test::make_lost_events_recording;
using lost_events_test::restore_events;

TEST(RematchBatchSize, TenthOfTheClusterUpToAThousand) {
  const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {9, 0}, {10, 1}, {99, 9}, {160, 16}, {10000, 1000}, {50000, 1000}};
  for (auto [n, b] : cases) EXPECT_EQ(rematch_batch_size(n), b) << n;
}

class RematchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rec = make_lost_events_recording();
    platform::run_log_clear();
  }
  void TearDown() override { cluster_test::close_all(); }

  static std::vector<std::string> log_lines_starting(const std::string& start) {
    std::vector<std::string> out;
    for (const std::string& l : platform::run_log_lines())
      if (l.rfind(start, 0) == 0) out.push_back(l);
    return out;
  }
  // The candidates of cluster 1 in scan order: unclustered events on one of
  // its template channels (every event of the fixture lies within the
  // radius of its own unit).
  static std::vector<int32_t> candidates_of_1() {
    std::vector<int32_t> out;
    for (int32_t i = 1; i <= n_events; ++i) {
      if (event_cluster[i] != 0) continue;
      for (int32_t s = 1; s <= n_template_channels[1]; ++s)
        if (template_channels(1, s) == event_channel[i]) {
          out.push_back(i);
          break;
        }
    }
    return out;
  }

  lost_events_test::Recording rec;
};

TEST_F(RematchTest, LostSpikesComeBackInBatchesAndEveryBatchEndPassesOneOver) {
  const int32_t members = count_cluster_events(1);
  ASSERT_EQ(members, 160);
  const std::vector<int32_t> candidates = candidates_of_1();
  ASSERT_EQ(candidates.size(), rec.lost.size() + rec.noise.size());
  const EventState before = capture_events();

  const int32_t restored = rematch_lost_events(1, 0);

  EXPECT_EQ(log_lines_starting(" max potential matches in one cycle ="),
            std::vector<std::string>{" max potential matches in one cycle = 16"});
  std::set<int32_t> back;
  for (int32_t i = 1; i <= n_events; ++i)
    if (event_cluster[i] == 1 && sub_cluster_assignments[i] != 0) back.insert(i);
  EXPECT_EQ(restored, int32_t(back.size()));
  EXPECT_EQ(log_lines_starting("restoring event ").size(), back.size());
  for (int32_t e : back) EXPECT_TRUE(std::count(rec.lost.begin(), rec.lost.end(), e)) << "event " << e << " is no lost spike";
  // Batches of 16: the 17th, 34th, ... candidate ends a full batch and is
  // passed over untouched; the lost spikes among the others come back.
  std::set<int32_t> passed_over;
  for (size_t j = 16; j < candidates.size(); j += 17) passed_over.insert(candidates[j]);
  for (int32_t e : passed_over) {
    EXPECT_EQ(event_cluster[e], 0) << e;
    EXPECT_EQ(event_time[e], before.time[size_t(e - 1)]) << e;
    EXPECT_EQ(event_time_offset[e], before.offset[size_t(e - 1)]) << e;
  }
  int32_t lost_considered = 0;
  for (int32_t e : rec.lost) lost_considered += passed_over.count(e) == 0 ? 1 : 0;
  EXPECT_GE(restored, lost_considered * 8 / 10) << "selectivity 0 takes any candidate in an occupied cell";
  int32_t noise_back = 0;
  for (int32_t e : rec.noise) noise_back += event_cluster[e] == 1 ? 1 : 0;
  EXPECT_EQ(noise_back, 0) << "events without a spike lie away from the cluster";
  // Unit B and the cluster's own events are untouched.
  for (int32_t i = 1; i <= n_events; ++i)
    EXPECT_TRUE(before.cluster[size_t(i - 1)] == 0 || event_cluster[i] == before.cluster[size_t(i - 1)]) << i;
  EXPECT_EQ(log_lines_starting(" n relabelled on final check=").size(), 1u);
}

TEST_F(RematchTest, HigherSelectivityRestoresNoMoreAndTenRestoresNothing) {
  const EventState start = capture_events();
  int32_t previous = 1 << 30;
  for (int32_t selectivity : {0, 3, 7, 10}) {
    SCOPED_TRACE(selectivity);
    restore_events(start);
    for (int32_t k = 1; k <= 2; ++k) rebuild_cluster_template(k);
    const int32_t restored = rematch_lost_events(1, selectivity);
    EXPECT_LE(restored, previous);
    previous = restored;
    if (selectivity == 10) {
      EXPECT_EQ(restored, 0) << "no cell holds more than the fullest";
    }
  }
}

// The final check examines every label-1 event of the cluster, including
// those labelled before the call: at selectivity 10 each one whose cell
// lies in the grid of the label-0 events is marked 2 (no cell holds more
// than the fullest); one whose cell lies outside the grid keeps label 1.
TEST_F(RematchTest, FinalCheckLabelsEarlierRestoredEventsAndKeepsThoseOffTheGrid) {
  std::vector<int32_t> own;
  for (int32_t i = 1; i <= n_events && own.size() < 10; ++i)
    if (event_cluster[i] == 1) own.push_back(i);
  for (int32_t e : own) sub_cluster_assignments[e] = 1;
  const int32_t far = rec.unit_b[0];  // unit B's spike, far from cluster 1
  event_cluster[far] = 1;
  sub_cluster_assignments[far] = 1;
  EXPECT_EQ(rematch_lost_events(1, 10), 0);
  for (int32_t e : own) EXPECT_EQ(sub_cluster_assignments[e], 2) << e;
  EXPECT_EQ(sub_cluster_assignments[far], 1);
  EXPECT_EQ(log_lines_starting(" n relabelled on final check="),
            std::vector<std::string>{" n relabelled on final check= 10"});
}

TEST_F(RematchTest, SmallClusterRestoresNothingButStillChecks) {
  // Nine events left in cluster 1: batch size 0, every candidate ends an
  // empty batch, nothing is realigned or restored; the final check runs.
  int32_t kept = 0;
  for (int32_t i = 1; i <= n_events; ++i)
    if (event_cluster[i] == 1 && ++kept > 9) event_cluster[i] = 2;
  const EventState before = capture_events();
  EXPECT_EQ(rematch_lost_events(1, 0), 0);
  EXPECT_TRUE(capture_events() == before);
  EXPECT_EQ(log_lines_starting(" max potential matches in one cycle = 0").size(), 1u);
  EXPECT_EQ(log_lines_starting(" n relabelled on final check=").size(), 1u);

  // No candidate at all: the final check is skipped.
  for (int32_t i = 1; i <= n_events; ++i)
    if (event_cluster[i] == 0) event_cluster[i] = 2;
  platform::run_log_clear();
  EXPECT_EQ(rematch_lost_events(1, 0), 0);
  EXPECT_TRUE(log_lines_starting(" n relabelled on final check=").empty());
  EXPECT_EQ(rematch_lost_events(3, 0), 0) << "no cluster 3";
}

}  // namespace
