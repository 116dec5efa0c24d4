// Cluster templates: subsampling, length, degenerate clusters, scope,
// spreads, positions and windows at the record's ends.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "cluster_fixture.h"
#include "core/channel_neighbour_tables.h"
#include "templates/template_builds.h"

namespace {

using namespace cluster_test;

class TemplateBuilds : public ::testing::Test {
 protected:
  void SetUp() override { make_line_recording(4, 3000, 25.0f, 0.0f); }
  void TearDown() override { close_all(); }
};

TEST(TemplateSubsampling, EvenlySpreadFromTheFirstEvent) {
  max_template_events = 200;
  struct Case {
    int32_t n;
    std::vector<int32_t> first_kept;  // 1-based positions of the first kept entries
    int32_t last_kept;
  };
  for (const Case& c : {Case{200, {1, 2, 3}, 200}, Case{201, {1, 2, 3}, 200}, Case{400, {1, 3, 5}, 399}}) {
    std::vector<int32_t> list(size_t(c.n));
    std::iota(list.begin(), list.end(), 1);
    int32_t m = subsample_template_events(list.data(), c.n);
    ASSERT_EQ(m, 200) << c.n;
    for (size_t j = 0; j < c.first_kept.size(); ++j) EXPECT_EQ(list[j], c.first_kept[j]) << c.n;
    EXPECT_EQ(list[199], c.last_kept) << c.n;
  }
}

TEST(TemplateLength, TruncatedWindowEndsClampedTo3And151) {
  struct Case {
    int32_t fs;
    float start, end;
    int32_t points, first;
  } cases[] = {
      {20000, -0.8f, 0.8f, 33, -16},   // b = -16, a = 16
      {30000, -0.8f, 0.8f, 49, -24},
      {20000, -0.835f, 0.8f, 33, -16}, // -16.7 samples truncates toward zero
      {30000, -0.01f, 0.01f, 3, 0},    // raised to 3
      {30000, -5.0f, 5.0f, 151, -150}, // cut to 151
  };
  for (const auto& c : cases) {
    sampling_frequency = c.fs;
    template_window_start_ms = c.start;
    template_window_end_ms = c.end;
    set_template_length();
    EXPECT_EQ(n_template_points, c.points) << c.fs << " " << c.start;
    EXPECT_EQ(template_window_first_offset(), c.first) << c.fs << " " << c.start;
  }
  template_window_start_ms = -0.8f;
  template_window_end_ms = 0.8f;
}

TEST_F(TemplateBuilds, EmptyClusterKeepsEverythingOneEventGivesItsSamples) {
  uv_per_bit = 2.0f;
  for (int32_t p = 1; p <= 49; ++p) voltage_data(1000 - 24 + p - 1, 3) = int16_t(p * 3 - 60);
  cluster_templates.at(1, 3, 5) = 77.0f;
  n_clusters = 2;
  template_channels(1, 1) = 4;
  n_template_channels[1] = 1;
  make_cluster_template(1);  // no events: untouched, no channel choice
  EXPECT_EQ(cluster_templates(1, 3, 5), 77.0f);
  EXPECT_EQ(template_channels(1, 1), 4);
  add_event(1000, 0.0f, 3, 2);
  make_cluster_template(2);
  for (int32_t p = 1; p <= 49; ++p) {
    EXPECT_EQ(cluster_templates(2, 3, p), float(p * 3 - 60)) << p;
    EXPECT_EQ(template_sd(2, 3, p), 4.0f) << p;  // 8 µV at 2 µV per bit
  }
  EXPECT_EQ(template_channels(2, 1), 3);  // the only channel with a waveform
}

TEST_F(TemplateBuilds, SubSampleStepIsTruncatedDepthTimesOffset) {
  detection_test::fill_gaussian(2, 30.0f, 3);
  n_clusters = 2;
  add_event(1500, 0.05f, 2, 1);   // d = 0: plain samples
  add_event(1700, -0.37f, 2, 2);  // d = -3
  make_cluster_template(1);
  make_cluster_template(2);
  for (int32_t p = 1; p <= 49; p += 6) {
    EXPECT_EQ(cluster_templates(1, 2, p), float(voltage_data(1500 - 24 + p - 1, 2)));
    EXPECT_NEAR(cluster_templates(2, 2, p), sinc_interpolate(1700 - 24 + p - 1, 2, -3), 1e-3f);
  }
}

TEST_F(TemplateBuilds, GroupedModeZeroesOtherGroupsAndSpreadsStayFinite) {
  electrode_type = 4;
  channel_group[1] = channel_group[2] = 1;
  channel_group[3] = channel_group[4] = 2;
  n_clusters = 1;
  // Large, nearly constant events: spreads must stay finite and not negative.
  for (int32_t e = 0; e < 150; ++e) {
    int32_t t = 100 + 15 * e;
    for (int32_t c = 1; c <= 4; ++c)
      for (int32_t s = t - 30; s <= t + 30; ++s) voltage_data(s, c) = int16_t(2000 + (e % 2));
    add_event(t, 0.25f, 1 + e % 2, 1);
  }
  make_cluster_template(1);
  make_cluster_template_raw(1);
  for (int32_t p = 1; p <= 49; ++p) {
    EXPECT_EQ(cluster_templates(1, 3, p), 0.0f);
    EXPECT_EQ(template_sd(1, 4, p), 0.0f);
    EXPECT_NEAR(cluster_templates(1, 1, p), 2000.5f, 0.6f);
    EXPECT_TRUE(std::isfinite(template_sd(1, 2, p)) && template_sd(1, 2, p) > 0.0f);
  }
}

TEST_F(TemplateBuilds, ScopeFollowsTheRecordingsLayout) {
  // A waveform on every channel at the event's place. In an event-based
  // recording the other rows hold other channels' own waveforms there, so
  // only the event's channel (or, for tetrodes, its group) is built.
  electrode_type = 10;
  for (int32_t c = 1; c <= 4; ++c)
    for (int32_t s = 1000 - 24; s <= 1000 + 24; ++s) voltage_data(s, c) = int16_t(c * 100 * (s == 1000 ? -1 : 0));
  struct Case {
    bool continuous;
    int32_t electrode;
    std::vector<int32_t> built;  // channels with a template, in order
  } cases[] = {
      {true, 10, {1, 2, 3, 4}},
      {false, 10, {2}},  // event-based polytrode (slots per channel)
      {false, 1, {2}},   // event-based Utah array
      {false, 4, {1, 2}},
  };
  for (const Case& c : cases) {
    continuous_recording = c.continuous;
    electrode_type = c.electrode;
    for (int32_t ch = 1; ch <= 4; ++ch) channel_group[ch] = (ch - 1) / 2 + 1;
    reset_sorting_state();
    electrode_type = c.electrode;
    n_clusters = 1;
    add_event(1000, 0.0f, 2, 1);
    make_cluster_template(1);
    std::vector<int32_t> built;
    for (int32_t ch = 1; ch <= 4; ++ch)
      if (cluster_templates(1, ch, 25) != 0.0f) built.push_back(ch);
    EXPECT_EQ(built, c.built) << c.continuous << " " << c.electrode;
  }
  continuous_recording = true;
}

TEST_F(TemplateBuilds, ChannelScopeOfAListByItsSecondEvent) {
  // Events on channels 1 (first) and 3 (second, the reference); groups
  // {1, 2} and {3, 4}.
  for (int32_t ch = 1; ch <= 4; ++ch) channel_group[ch] = (ch - 1) / 2 + 1;
  const int32_t first = add_event(1000, 0.0f, 1, 1), second = add_event(2000, 0.0f, 3, 1);
  const std::vector<int32_t> list{first, second}, one{first};
  struct Case {
    bool continuous;
    int32_t electrode;
    std::vector<int32_t> in_scope;  // of channels 1..4
  } cases[] = {{true, 10, {1, 2, 3, 4}}, {false, 1, {3}}, {false, 4, {3, 4}}, {true, 4, {3, 4}}};
  for (const Case& c : cases) {
    continuous_recording = c.continuous;
    electrode_type = c.electrode;
    std::vector<int32_t> got;
    for (int32_t ch = 1; ch <= 4; ++ch)
      if (channel_in_cluster_scope(ch, list)) got.push_back(ch);
    EXPECT_EQ(got, c.in_scope) << c.continuous << " " << c.electrode;
  }
  // A list of one event: that event is the reference.
  EXPECT_TRUE(channel_in_cluster_scope(2, one));
  EXPECT_FALSE(channel_in_cluster_scope(3, one));
  continuous_recording = true;
  electrode_type = 10;
}

// A fresh slot is left zero on the channels out of scope; a slot built
// before gets those channels zeroed, so nothing of the earlier build stays.
TEST_F(TemplateBuilds, RebuildOnAnotherChannelLeavesNothingOfTheEarlierOne) {
  continuous_recording = false;
  electrode_type = 10;
  for (int32_t c = 1; c <= 4; ++c)
    for (int32_t s = 1000 - 24; s <= 1000 + 24; ++s) voltage_data(s, c) = int16_t(c * 100 * (s == 1000 ? -1 : 0));
  n_clusters = 1;
  add_event(1000, 0.0f, 2, 1);
  for (auto build : {+[](int32_t k) { make_cluster_template(k); }, +[](int32_t k) { make_cluster_template_raw(k); }}) {
    event_channel[1] = 2;
    build(1);
    EXPECT_EQ(cluster_templates(1, 2, 25), -200.0f);
    event_channel[1] = 3;
    build(1);
    for (int32_t p = 1; p <= 49; ++p) {
      EXPECT_EQ(cluster_templates(1, 2, p), 0.0f) << p;
      EXPECT_EQ(template_sd(1, 2, p), 0.0f) << p;
    }
    EXPECT_EQ(cluster_templates(1, 3, 25), -300.0f);
  }
  continuous_recording = true;
}

// A cluster's rows take memory 64 channels at a time, where a build writes:
// a rebuild on the same channels takes no more, and a rebuild elsewhere
// zeroes what the earlier build wrote without taking the groups between.
TEST(TemplateBuildMemory, RowsTakeMemoryOnlyInTheGroupsOfChannelsBuilt) {
  make_line_recording(200, 3000, 25.0f, 0.0f);
  continuous_recording = false;
  electrode_type = 10;
  for (int32_t c : {2, 150}) voltage_data(1000, c) = int16_t(-c);
  n_clusters = 1;
  add_event(1000, 0.0f, 2, 1);
  const int64_t group = int64_t(64) * 151 * 4;
  for (auto build : {+[](int32_t k) { make_cluster_template(k); }, +[](int32_t k) { make_cluster_template_raw(k); }}) {
    cluster_templates.reset(200);
    template_sd.reset(200);
    event_channel[1] = 2;
    build(1);
    ASSERT_EQ(cluster_templates(1, 2, 25), -2.0f);
    EXPECT_EQ(cluster_templates.bytes_held(), group);  // channels 1..64
    EXPECT_EQ(template_sd.bytes_held(), group);
    build(1);
    EXPECT_EQ(cluster_templates.bytes_held(), group);
    event_channel[1] = 150;
    build(1);
    EXPECT_EQ(cluster_templates(1, 150, 25), -150.0f);
    for (int32_t c = 1; c <= 8; ++c)
      for (int32_t p = 1; p <= 49; ++p) ASSERT_EQ(cluster_templates(1, c, p), 0.0f) << c << " " << p;
    EXPECT_EQ(cluster_templates.bytes_held(), 2 * group);  // and channels 129..192
    EXPECT_EQ(template_sd.bytes_held(), 2 * group);
  }
  continuous_recording = true;
  close_all();
}

TEST_F(TemplateBuilds, FlatTemplateGivesPositionZeroAndWidth50) {
  n_clusters = 1;
  add_event(1000, 0.0f, 1, 1);
  make_cluster_template(1);
  cluster_position[1] = ClusterXY{5.0f, 5.0f};
  compute_cluster_position(1);
  EXPECT_EQ(cluster_position[1].x, 0.0f);
  EXPECT_EQ(cluster_position[1].y, 0.0f);
  EXPECT_EQ(cluster_width[1], 50.0f);
  EXPECT_EQ(n_template_channels[1], 1);  // a list is left even without a main channel
}

TEST_F(TemplateBuilds, EventsWhoseWindowLeavesTheRecordAreLeftOut) {
  n_clusters = 1;
  for (int32_t p = 1; p <= 49; ++p) voltage_data(2000 - 24 + p - 1, 1) = int16_t(-p);
  add_event(2000, 0.0f, 1, 1);
  add_event(-240, 0.0f, 1, 1);    // would read from sample -264
  add_event(3990, 0.5f, 1, 1);    // interpolation would read past the record
  make_cluster_template(1);
  for (int32_t p = 1; p <= 49; ++p) EXPECT_EQ(cluster_templates(1, 1, p), float(-p));
}

// Whatever the events and the window hold (a damaged work file, a typed
// window), a build reads only samples of the record: events whose offset is
// not within -1..1 or whose window leaves the record are left out, and a
// window of no samples builds nothing.
TEST_F(TemplateBuilds, DamagedEventsAndWindowsLeaveTheTemplateToTheGoodEvents) {
  detection_test::fill_gaussian(2, 30.0f, 5);
  n_clusters = 2;
  add_event(1500, 0.0f, 2, 1);
  add_event(1700, -0.37f, 2, 1);
  add_event(2100, 0.25f, 2, 1);
  struct Build {
    const char* name;
    void (*make)(int32_t);
  };
  const Build builds[] = {{"interpolated", [](int32_t k) { make_cluster_template(k); }},
                          {"raw", [](int32_t k) { make_cluster_template_raw(k); }}};
  // The templates of the three good events alone.
  std::vector<std::vector<float>> reference;
  for (const Build& b : builds) {
    b.make(1);
    std::vector<float> t;
    for (int32_t c = 1; c <= 4; ++c)
      for (int32_t p = 1; p <= 49; ++p) t.push_back(cluster_templates(1, c, p)), t.push_back(template_sd(1, c, p));
    reference.push_back(t);
  }
  const int32_t good = n_events;
  struct Bad {
    int32_t time;
    float offset;
  };
  // Offsets that belong to no sample, and windows that leave the record
  // (samples -250..4000 here) by a little or by far.
  const Bad bad[] = {{1600, 1.0e30f},      {1800, std::numeric_limits<float>::quiet_NaN()},
                     {1900, -5.0f},         {2000, std::numeric_limits<float>::infinity()},
                     {-240, 0.0f},          {-929693596, 0.5f},
                     {2147483647, -0.5f},   {3990, 0.0f},
                     {-2147483647 - 1, 0.0f}};
  for (const Bad& e : bad) {
    append_event(0, 0.0f, 2);  // then placed as a damaged file would
    event_time[n_events] = e.time;
    event_time_offset[n_events] = e.offset;
    event_cluster[n_events] = 1;
  }
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(builds[i].name);
    builds[i].make(1);
    size_t j = 0;
    for (int32_t c = 1; c <= 4; ++c)
      for (int32_t p = 1; p <= 49; ++p, j += 2) {
        EXPECT_EQ(cluster_templates(1, c, p), reference[i][j]) << c << "," << p;
        EXPECT_EQ(template_sd(1, c, p), reference[i][j + 1]) << c << "," << p;
      }
  }
  // Windows a damaged file held: far before the events, reversed, far
  // after the record. The templates stay as they were.
  const float windows[][2] = {{-1.2e29f, -24.0f}, {0.8f, -0.8f}, {1.0e6f, 1.000002e6f}, {-1.0e9f, 1.0e9f}};
  for (const auto& w : windows) {
    SCOPED_TRACE(std::to_string(w[0]) + " to " + std::to_string(w[1]) + " ms");
    template_window_start_ms = w[0];
    template_window_end_ms = w[1];
    for (size_t i = 0; i < 2; ++i) {
      builds[i].make(1);
      EXPECT_EQ(cluster_templates(1, 2, 25), reference[1][2 * (49 + 24)]);
    }
  }
  EXPECT_EQ(n_events, good + int32_t(std::size(bad)));
}

TEST_F(TemplateBuilds, PositionWeightsChannelsByTheirPeakToPeak) {
  n_clusters = 1;
  for (int32_t i = 0; i < 20; ++i) {
    add_unit_spike(300.0 + 120.0 * i, 0.0f, 30.0f, 200.0f);
    add_event(300 + 120 * i, 0.0f, 2, 1);
  }
  make_cluster_template(1);
  compute_cluster_position(1);
  ASSERT_GE(n_template_channels[1], 2);
  EXPECT_EQ(template_channels(1, 1), 2);  // channel 2 sits at y = 25, nearest to 30
  EXPECT_NEAR(cluster_position[1].x, 0.0f, 1e-4f);
  EXPECT_GT(cluster_position[1].y, 15.0f);
  EXPECT_LT(cluster_position[1].y, 40.0f);
}

}  // namespace
