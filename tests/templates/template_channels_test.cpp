// Template channel sets: the three tests at their boundaries, the main
// channel's tie rule, list order, radius 0, grouped sharing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "cluster_fixture.h"
#include "core/cluster_events.h"
#include "core/channel_neighbour_tables.h"
#include "templates/template_channels.h"

namespace {

using namespace cluster_test;

class TemplateChannels : public ::testing::Test {
 protected:
  void SetUp() override {
    make_line_recording(6, 100, 10.0f, 0.0f);
    n_clusters = 2;
  }
  void TearDown() override { close_all(); }
  // Template of cluster k on channel c: +h/2 at point 10, -h/2 at point 20,
  // spreads sd at both.
  void shape(int32_t k, int32_t c, float h, float sd) {
    for (int32_t p = 1; p <= n_template_points; ++p) template_sd.at(k, c, p) = 1.0f;
    cluster_templates.at(k, c, 10) = h / 2;
    cluster_templates.at(k, c, 20) = -h / 2;
    template_sd.at(k, c, 10) = sd;
    template_sd.at(k, c, 20) = sd;
  }
  void distance(int32_t a, int32_t b, float d) { channel_distance_matrix(a, b) = channel_distance_matrix(b, a) = d; }
};

TEST_F(TemplateChannels, EachTestAtItsBoundary) {
  shape(1, 3, 100.0f, 1.0f);  // main channel
  shape(1, 1, 20.0f, 1.0f);   // ratio exactly threshold 1: joins
  shape(1, 2, 19.9f, 1.0f);   // ratio just below: out
  shape(1, 4, 30.0f, 15.0f);  // S/N exactly threshold 2: out
  shape(1, 5, 50.0f, 1.0f);   // exactly the radius away: joins
  shape(1, 6, 50.0f, 1.0f);   // just beyond the radius: out
  for (int32_t c = 1; c <= 6; ++c) distance(3, c, c == 3 ? 0.0f : 10.0f);
  distance(3, 5, 250.0f);
  distance(3, 6, 250.5f);
  get_template_channels(1);
  ASSERT_EQ(n_template_channels[1], 3);
  EXPECT_EQ(template_channels(1, 1), 3);
  EXPECT_EQ(template_channels(1, 2), 1);  // further channels in increasing number
  EXPECT_EQ(template_channels(1, 3), 5);
  channel_inclusion_radius = 0.0f;  // single-channel sorting
  get_template_channels(1);
  EXPECT_EQ(n_template_channels[1], 1);
  channel_inclusion_radius = 250.0f;
  channel_masked[1] = channel_masked[5] = true;  // every other candidate masked
  get_template_channels(1);
  EXPECT_EQ(n_template_channels[1], 1);
}

TEST_F(TemplateChannels, TieGoesToTheLowerChannelAndMaskedChannelsNeverLead) {
  shape(1, 5, 80.0f, 1.0f);
  shape(1, 2, 80.0f, 1.0f);
  shape(1, 1, 90.0f, 1.0f);
  channel_masked[1] = true;
  get_template_channels(1);
  EXPECT_EQ(template_channels(1, 1), 2);
}

TEST_F(TemplateChannels, ListOperationsAndGroupedSharing) {
  template_channels(1, 1) = 3, template_channels(1, 2) = 1, template_channels(1, 3) = 4;
  n_template_channels[1] = 3;
  template_channels(2, 1) = 4, template_channels(2, 2) = 5;
  n_template_channels[2] = 2;
  EXPECT_EQ(count_shared_template_channels(1, 2), 1);
  EXPECT_EQ(count_shared_template_channels(2, 1), 1);
  EXPECT_EQ(count_union_template_channels(1, 2), 4);
  EXPECT_EQ(count_union_template_channels(1, 1), 3);
  EXPECT_EQ(count_paired_channels(1, 2), 4);
  std::vector<int32_t> common;
  common_template_channels(1, 2, common);
  EXPECT_EQ(common, std::vector<int32_t>{4});
  EXPECT_TRUE(clusters_share_channels(1, 2));
  n_template_channels[2] = 1;
  template_channels(2, 1) = 6;
  EXPECT_FALSE(clusters_share_channels(1, 2));
  electrode_type = 4;  // same group of main channels is enough
  channel_group[3] = channel_group[6] = 2;
  EXPECT_TRUE(clusters_share_channels(1, 2));
}

TEST_F(TemplateChannels, CountsOfSharedAndUnitedChannelsMatchTheListsTheyCount) {
  // Lists with repeated and missing entries: the union count is the length
  // of the union list, the shared count the number of equal entry pairs.
  const std::vector<std::vector<int32_t>> lists = {{3, 1, 4}, {4, 5}, {}, {2, 2, 6}, {6, 2, 6, 2}, {1}};
  n_clusters = int32_t(lists.size());
  for (size_t k = 0; k < lists.size(); ++k) {
    for (size_t j = 0; j < lists[k].size(); ++j) template_channels(int32_t(k + 1), int32_t(j + 1)) = lists[k][j];
    n_template_channels[k + 1] = int32_t(lists[k].size());
  }
  for (int32_t a = 1; a <= n_clusters; ++a)
    for (int32_t b = 1; b <= n_clusters; ++b) {
      std::vector<int32_t> u;
      union_template_channels(a, b, u);
      int32_t shared = 0;
      for (int32_t x : lists[size_t(a - 1)])
        for (int32_t y : lists[size_t(b - 1)]) shared += x == y;
      EXPECT_EQ(count_union_template_channels(a, b), int32_t(u.size())) << a << "," << b;
      EXPECT_EQ(count_shared_template_channels(a, b), shared) << a << "," << b;
    }
  EXPECT_EQ(count_union_template_channels(4, 5), 3);  // 2, 2, 6, then nothing new
  EXPECT_EQ(count_union_template_channels(5, 4), 4);
  EXPECT_EQ(count_shared_template_channels(4, 5), 6);
}

TEST_F(TemplateChannels, ChannelSetsCountAsTheListsDoForEveryList) {
  // The counts of a pass over many pairs against the counts taken from the
  // definition, entry by entry: random lists of distinct channels in any
  // order, lists with repeats, empty lists, channel 0, channels past the
  // recording and past the tables, negative entries, and one long list of
  // every channel of a wide probe.
  std::vector<std::vector<int32_t>> lists = {{}, {0}, {3, 1, 4}, {4, 5}, {2, 2, 6}, {6, 2, 6, 2}, {1},
                                             {max_channels}, {max_channels + 1, 3}, {-1, 4}, {4, 4}, {}};
  std::vector<int32_t> wide(384);
  for (int32_t c = 0; c < 384; ++c) wide[size_t(c)] = 384 - c;
  lists.push_back(wide);
  uint32_t r = 12345;
  auto next = [&r](uint32_t m) {
    r = r * 1664525u + 1013904223u;
    return (r >> 8) % m;
  };
  for (int i = 0; i < 60; ++i) {
    std::vector<int32_t> l;
    const bool repeats = i % 3 == 0;
    const uint32_t highest = i % 2 == 0 ? 8 : 200;
    const uint32_t length = std::min(next(i % 5 == 0 ? 40 : 8), repeats ? 40u : highest + 1);
    while (l.size() < length) {
      const int32_t c = int32_t(next(highest + 1));
      if (repeats || std::find(l.begin(), l.end(), c) == l.end()) l.push_back(c);
    }
    lists.push_back(l);
  }
  n_clusters = int32_t(lists.size());
  for (size_t k = 0; k < lists.size(); ++k) {
    for (size_t j = 0; j < lists[k].size(); ++j) template_channels(int32_t(k + 1), int32_t(j + 1)) = lists[k][j];
    n_template_channels[k + 1] = int32_t(lists[k].size());
  }
  const TemplateChannelSets sets(n_clusters);
  for (int32_t a = 1; a <= n_clusters; ++a)
    for (int32_t b = 1; b <= n_clusters; ++b) {
      const std::vector<int32_t>& la = lists[size_t(a - 1)];
      const std::vector<int32_t>& lb = lists[size_t(b - 1)];
      int32_t shared = 0, united = int32_t(la.size());
      for (int32_t x : la)
        for (int32_t y : lb) shared += x == y;
      for (size_t j = 0; j < lb.size(); ++j)
        if (std::find(la.begin(), la.end(), lb[j]) == la.end() &&
            std::find(lb.begin(), lb.begin() + std::ptrdiff_t(j), lb[j]) == lb.begin() + std::ptrdiff_t(j))
          ++united;
      ASSERT_EQ(sets.shared(a, b), shared) << a << "," << b;
      ASSERT_EQ(sets.united(a, b), united) << a << "," << b;
      int32_t both_shared = -1, both_united = -1;
      sets.counts(a, b, both_shared, both_united);
      ASSERT_EQ(both_shared, shared) << a << "," << b;
      ASSERT_EQ(both_united, united) << a << "," << b;
      ASSERT_EQ(count_shared_template_channels(a, b), shared) << a << "," << b;
      ASSERT_EQ(count_union_template_channels(a, b), united) << a << "," << b;
    }
  // Worked examples: repeats on both sides count every equal pair, the
  // union counts a repeated channel of b once.
  EXPECT_EQ(sets.shared(5, 6), 6);
  EXPECT_EQ(sets.united(5, 6), 3);
  EXPECT_EQ(sets.united(6, 5), 4);
  EXPECT_EQ(sets.shared(3, 13), 3);
  EXPECT_EQ(sets.united(3, 13), 384);
  EXPECT_EQ(sets.united(1, 13), 384);
}

TEST_F(TemplateChannels, EventCountModeLeadsWithTheChannelOfMostEvents) {
  // (events of cluster 1 per channel, main channel): ties go to the lower
  // channel; events on a channel past the recording's six still count, and
  // the list then starts at its last channel; no events: channel 1.
  struct Case {
    std::vector<std::pair<int32_t, int32_t>> events;
    int32_t main;
  };
  const Case cases[] = {{{{2, 3}, {4, 5}, {5, 5}}, 4}, {{{1, 2}, {9, 7}}, 6}, {{}, 1}, {{{6, 1}}, 6}};
  template_channel_option = true;
  for (const Case& c : cases)
    for (bool indexed : {false, true}) {
      clear_event_list();
      for (auto [channel, count] : c.events)
        for (int32_t i = 0; i < count; ++i) add_event(10 + i, 0.0f, channel, 1);
      for (int32_t i = 0; i < 4; ++i) add_event(50 + i, 0.0f, 3, 2);  // another cluster's events
      std::optional<ScopedClusterEventIndex> index;
      if (indexed) index.emplace(n_clusters);
      get_template_channels(1);
      EXPECT_EQ(template_channels(1, 1), c.main) << c.main << (indexed ? " indexed" : "");
    }
}

TEST_F(TemplateChannels, MajorityCheckMovesTheMainChannelOnlyWhenItsEventsLieFar) {
  // Largest p-p on channel 3 (100); channel 4 (40) and channel 6 (60) pass
  // the ratio test against it; the events sit on channel 6.
  shape(1, 3, 100.0f, 1.0f);
  shape(1, 4, 40.0f, 1.0f);
  shape(1, 6, 60.0f, 1.0f);
  for (int32_t a = 1; a <= 6; ++a)
    for (int32_t b = 1; b <= 6; ++b) distance(a, b, 10.0f * float(std::abs(a - b)));
  for (int32_t i = 0; i < 5; ++i) add_event(10 + i, 0.0f, 6, 1);
  // Channel 6 lies 30 µm from 3: within the radius, the largest p-p leads.
  get_template_channels_majority_check(1);
  EXPECT_EQ(std::vector<int32_t>(template_channels.list(1), template_channels.list(1) + n_template_channels[1]),
            (std::vector<int32_t>{3, 4, 6}));
  // With a radius of 20 µm channel 6 lies too far: it leads, and the
  // channels within 20 µm of it whose p-p is 20% of the largest (100) join.
  channel_inclusion_radius = 20.0f;
  get_template_channels_majority_check(1);
  EXPECT_EQ(std::vector<int32_t>(template_channels.list(1), template_channels.list(1) + n_template_channels[1]),
            (std::vector<int32_t>{6, 4}));
  // A slot above n_clusters counts no events: the largest p-p leads.
  for (int32_t c : {3, 4, 6}) shape(5, c, c == 3 ? 100.0f : 40.0f, 1.0f);
  get_template_channels_majority_check(5);
  EXPECT_EQ(template_channels(5, 1), 3);
  channel_inclusion_radius = 250.0f;
}

TEST_F(TemplateChannels, EventBasedFormByRecordingKindAndElectrode) {
  shape(1, 2, 100.0f, 1.0f);
  shape(1, 3, 50.0f, 1.0f);
  for (int32_t i = 0; i < 3; ++i) add_event(10 + i, 0.0f, 5, 1);
  for (int32_t c = 1; c <= 6; ++c) channel_group[c] = (c - 1) / 3 + 1;  // {1, 2, 3}, {4, 5, 6}
  channel_masked[6] = true;
  treat_event_based_as_continuous = false;
  struct Case {
    bool continuous;
    int32_t electrode;
    std::vector<int32_t> list;
  } cases[] = {
      {false, 10, {5}},     // the channel of most events, alone
      {false, 4, {5, 4}},   // with the unmasked channels of its group
      {true, 1, {2}},       // Utah array: the largest p-p alone
      {true, 10, {2, 3}},   // the three tests, distances from the positions (10 µm)
  };
  for (const Case& c : cases) {
    continuous_recording = c.continuous;
    electrode_type = c.electrode;
    get_template_channels_event_based(1);
    EXPECT_EQ(std::vector<int32_t>(template_channels.list(1), template_channels.list(1) + n_template_channels[1]),
              c.list)
        << c.continuous << " " << c.electrode;
  }
  continuous_recording = true;
  electrode_type = 10;
  channel_masked[6] = false;
}

}  // namespace
