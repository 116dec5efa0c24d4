// Conversion of channels to clusters: small channels dropped with their
// run-log line, numbering without gaps, masks and tetrodes, far events,
// the closing message, clusters made without an earlier sort's window
// marks and ellipses.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../cluster_marks.h"
#include "../core/lock_holder.h"
#include "../templates/cluster_fixture.h"
#include "core/cluster_events.h"
#include "clustering/channel_conversion.h"
#include "core/pair_lists.h"
#include "core/split_settings.h"
#include "core/program_state.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/run_log.h"
#include "templates/cluster_refresh.h"

namespace {

using namespace cluster_test;

bool log_has(const std::string& line) {
  auto lines = platform::run_log_lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class ChannelConversion : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_front_end(&fe_);
    platform::run_log_clear();
    saved_min_ = min_cluster_size;
    min_cluster_size = 50;
  }
  void TearDown() override {
    min_cluster_size = saved_min_;
    platform::set_front_end(nullptr);
    close_all();
  }
  // `channels` sites 40 µm apart; events[c] spikes under channel c (a unit
  // right at the site), each detected on c.
  void recording(int32_t channels, const std::vector<int32_t>& events) {
    make_line_recording(channels, 90000, 40.0f, 4.0f);
    int32_t t = 200;
    for (int32_t c = 1; c <= channels; ++c)
      for (int32_t e = 0; e < events[size_t(c - 1)]; ++e, t += 60) {
        add_unit_spike(t, 0.0f, float(channel_xy[c].y), 150.0f);
        add_event(t, 0.0f, c, 0);
      }
    ASSERT_LT(t, 89000);
  }
  int32_t saved_min_ = 50;
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(ChannelConversion, SmallChannelDroppedWithItsLineAndNoGap) {
  std::vector<int32_t> events(32, 0);
  for (int32_t c : {1, 2, 3, 4, 6, 7, 8}) events[size_t(c - 1)] = 52;
  events[4] = 12;  // channel 5
  recording(32, events);
  channel_masked[8] = true;  // its events stay unclustered
  responder_.expect_message_box(platform::answer_ok, "Events clustered by channel,    6 clusters found.");
  convert_channels_to_clusters();
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  EXPECT_TRUE(log_has("  Deleting subthreshold sized cluster on channel    5 with   12 events"));
  EXPECT_TRUE(log_has("Forming clusters based on initial channel assignments of events"));
  EXPECT_TRUE(log_has("# of events far from their template channel =0"));
  EXPECT_FALSE(log_has("deleting these events"));
  ASSERT_EQ(n_clusters, 6);
  EXPECT_EQ(current_cluster, 1);
  const int32_t channel_of[] = {0, 1, 2, 3, 4, 6, 7};  // channel 6 takes number 5
  for (int32_t k = 1; k <= 6; ++k) {
    EXPECT_EQ(template_channels(k, 1), channel_of[k]) << k;
    EXPECT_EQ(count_cluster_events(k), 52) << k;
    EXPECT_NEAR(cluster_position[k].y, float(channel_xy[channel_of[k]].y), 15.0f) << k;
  }
  EXPECT_EQ(count_cluster_events(0), 12 + 52);
}

TEST_F(ChannelConversion, QuestionsAndTheOneClusterMessage) {
  std::vector<int32_t> events{60, 0, 0, 0};
  recording(4, events);
  responder_.expect_message_box(platform::answer_ok, "Events clustered by channel,    1 cluster found.");
  convert_channels_to_clusters();  // no clusters yet: no question
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  responder_.expect_message_box(platform::answer_no, "will overwrite all current cluster assignments!");
  sub_cluster_assignments[1] = 3;
  convert_channels_to_clusters();  // refused: nothing changes
  EXPECT_EQ(sub_cluster_assignments[1], 3);
  EXPECT_EQ(n_clusters, 1);
  for (int32_t c = 1; c <= 4; ++c) channel_masked[c] = true;
  responder_.expect_message_box(platform::answer_yes, "Are you sure?");
  responder_.expect_message_box(platform::answer_ok, "Events clustered by channel,    0 clusters found.");
  convert_channels_to_clusters();
  EXPECT_EQ(n_clusters, 0);
  EXPECT_EQ(sub_cluster_assignments[1], 0);
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
}

// While another thread keeps the sorting state (an autosave writing it),
// the conversion is refused with its reason once the user has agreed, and
// the clusters, their events and the labels stay as they were.
TEST_F(ChannelConversion, RefusedWhileRunningWorkKeepsTheState) {
  std::vector<int32_t> events{60, 60, 0, 0};
  recording(4, events);
  // Two clusters of an earlier sort: each event in the other channel's.
  n_clusters = 2;
  for (int32_t i = 1; i <= n_events; ++i) {
    event_cluster[i] = event_channel[i] == 1 ? 2 : 1;
    sub_cluster_assignments[i] = 3;
  }
  {
    HeldSortingState held;
    responder_.expect_message_box(platform::answer_yes, "will overwrite all current cluster assignments!");
    responder_.expect_message_box(
        platform::answer_ok,
        "Running work is changing the sorting state; convert the channels to clusters when it has finished");
    convert_channels_to_clusters();
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    EXPECT_EQ(n_clusters, 2);
    for (int32_t i = 1; i <= n_events; ++i) {
      ASSERT_EQ(event_cluster[i], event_channel[i] == 1 ? 2 : 1) << i;
      ASSERT_EQ(sub_cluster_assignments[i], 3) << i;
    }
  }
  responder_.expect_message_box(platform::answer_yes, "Are you sure?");
  responder_.expect_message_box(platform::answer_ok, "Events clustered by channel,    2 clusters found.");
  convert_channels_to_clusters();
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  EXPECT_EQ(event_cluster[1], 1) << "converted once the state is free";
}

TEST_F(ChannelConversion, StopsAtTheClusterLimit) {
  std::vector<int32_t> events{55, 55, 55, 55};
  recording(4, events);
  const int32_t saved = max_clusters;
  max_clusters = 2;
  responder_.expect_message_box(platform::answer_ok, "Stopping conversion as maximum number of clusters has been reached");
  convert_channels_to_clusters_auto();
  max_clusters = saved;
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  EXPECT_EQ(n_clusters, 2);
  EXPECT_EQ(count_cluster_events(0), 110);  // channels 3 and 4 not converted
}

TEST_F(ChannelConversion, TetrodesOneClusterPerGroupWhenAsked) {
  std::vector<int32_t> events{30, 30, 30, 30, 60, 0, 0, 0};
  recording(8, events);
  electrode_type = 4;
  n_tetrodes = 2;
  for (int32_t c = 1; c <= 8; ++c) channel_group[c] = (c - 1) / 4 + 1;
  channel_masked[2] = true;  // joins its tetrode all the same
  force_one_cluster_per_tetrode = true;
  convert_channels_to_clusters_auto();
  EXPECT_EQ(n_clusters, 2);
  force_one_cluster_per_tetrode = false;
  convert_channels_to_clusters_auto();
  EXPECT_EQ(n_clusters, 1);  // only channel 5 has 50 events
}

TEST_F(ChannelConversion, FarEventsLeaveAndSmallClustersAreDeletedInTurn) {
  // Channels 3 and 4 detect only spikes of units sitting at channels 7 and
  // 8, 160 µm away: their clusters' templates centre there, every event is
  // far from its template channels, both clusters empty and go, the second
  // after taking the first one's number.
  make_line_recording(8, 90000, 40.0f, 4.0f);
  int32_t t = 200;
  auto spikes = [&](int32_t n, int32_t unit_channel, int32_t detected_on) {
    for (int32_t e = 0; e < n; ++e, t += 60) {
      add_unit_spike(t, 0.0f, float(channel_xy[unit_channel].y), 150.0f);
      add_event(t, 0.0f, detected_on, 0);
    }
  };
  spikes(55, 1, 1);
  spikes(50, 7, 3);
  spikes(60, 8, 4);
  spikes(80, 6, 6);
  // Pair entries of an earlier sort (lists of 4 clusters, a 7-sample shift).
  ASSERT_TRUE(ensure_pair_capacity(6));
  n_bw_pairs = 6;
  for (int32_t k = 1; k <= 6; ++k) rms_template_shift[k] = 7.0f, n_shift_template[k] = 3, pair_examined[k] = true;
  convert_channels_to_clusters_auto();
  EXPECT_EQ(n_bw_pairs, 0);
  for (int32_t k = 1; k <= 6; ++k) {
    EXPECT_EQ(rms_template_shift[k], 0.0f) << k;
    EXPECT_EQ(n_shift_template[k], 0) << k;
    EXPECT_FALSE(pair_examined[k]) << k;
  }
  EXPECT_TRUE(log_has("# of events far from their template channel =110"));
  EXPECT_TRUE(log_has("deleting these events"));
  EXPECT_TRUE(log_has("2 subthreshold sized clusters deleted as a result"));
  ASSERT_EQ(n_clusters, 2);
  EXPECT_EQ(template_channels(1, 1), 1);
  EXPECT_EQ(template_channels(2, 1), 6);
  EXPECT_EQ(count_cluster_events(2), 80);
  EXPECT_EQ(current_cluster, 1);
}

// A cluster that loses its far events gets the template, channel list and
// position of the events it kept, as Recalculate templates makes them: one
// group of eight sites (280 µm end to end) holds the spikes of a unit at
// site 1, detected there, and of a unit at site 8, detected there; the
// group's template centres on site 1, site 8 lies beyond the inclusion
// radius, and its 20 events leave the cluster. With the alignment stopped
// too (the templates then made without it).
TEST_F(ChannelConversion, AClusterThatLostFarEventsHasTheTemplateOfTheEventsItKept) {
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "alignment stopped" : "alignment whole");
    platform::run_log_clear();
    make_line_recording(8, 90000, 40.0f, 3.0f);
    electrode_type = 4;
    n_tetrodes = 1;
    for (int32_t c = 1; c <= 8; ++c) channel_group[c] = 1;
    force_one_cluster_per_tetrode = true;
    int32_t t = 200;
    for (int32_t e = 0; e < 80; ++e, t += 90) {
      const int32_t site = e % 4 == 3 ? 8 : 1;
      add_unit_spike(t, 0.0f, float(channel_xy[site].y), site == 1 ? 200.0f : 120.0f);
      add_event(t, 0.0f, site, 0);
    }
    convert_channels_to_clusters_auto([stopped] { return stopped; });
    force_one_cluster_per_tetrode = false;
    ASSERT_TRUE(log_has("# of events far from their template channel =20"));
    ASSERT_EQ(n_clusters, 1);
    ASSERT_EQ(count_cluster_events(1), 60);
    ASSERT_EQ(template_channels(1, 1), 1);
    // What the conversion left, then every template built afresh.
    auto dump = [] {
      std::vector<float> v{float(n_template_channels[1]), cluster_position[1].x, cluster_position[1].y};
      for (int32_t j = 1; j <= n_template_channels[1]; ++j) v.push_back(float(template_channels(1, j)));
      for (int32_t c = 1; c <= n_channels; ++c)
        for (int32_t p = 1; p <= n_template_points; ++p) {
          v.push_back(cluster_templates(1, c, p));
          v.push_back(template_sd(1, c, p));
        }
      return v;
    };
    const std::vector<float> converted = dump();
    ASSERT_TRUE(make_all_templates());
    EXPECT_EQ(converted, dump());
    electrode_type = 10;
  }
}

// The clusters are made afresh: window marks and ellipses drawn on an
// earlier sort's clusters (and left in slots above them) stay on none of
// them.
TEST_F(ChannelConversion, NewClustersCarryNoMarksOfTheSortTheyReplace) {
  cluster_marks::ClearedAtEnd cleared;
  recording(3, {60, 60, 60});
  for (int32_t k = 1; k <= 5; ++k) cluster_marks::give(k, k);
  n_clusters = 2;
  convert_channels_to_clusters_auto();
  ASSERT_EQ(n_clusters, 3);
  for (int32_t k = 1; k <= 5; ++k) EXPECT_EQ(cluster_marks::tag_of(k), 0) << "slot " << k;
}

}  // namespace
