// Channel noise estimates on synthetic noise of known sigma and on small
// hand-made records, the voltage-scale normalisation and the near-channel
// lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/channel_neighbour_tables.h"
#include "detection/channel_noise.h"
#include "detection/detection_settings.h"
#include "detection_fixture.h"
#include "core/preferences.h"

using namespace detection_test;

namespace {

class ChannelNoise : public ::testing::Test {
 protected:
  void SetUp() override {
    noise_measure = 2;
    noise_window_secs = 10;
    multi_threaded = false;
    channel_noise.fill(0.0f);
  }
  void TearDown() override {
    close_recording_for_test();
    multi_threaded = false;
  }
};

TEST_F(ChannelNoise, StaticEstimatesOfKnownSigma) {
  make_recording(3, 300000);
  fill_gaussian(1, 10.0f, 1);
  fill_gaussian(2, 40.0f, 2);
  fill_gaussian(3, 100.0f, 3);
  for (int measure : {1, 2}) {
    noise_measure = measure;
    get_channel_noise();
    EXPECT_NEAR(channel_noise[1], 10.0f, 0.6f) << measure;
    EXPECT_NEAR(channel_noise[2], 40.0f, 2.0f) << measure;
    EXPECT_NEAR(channel_noise[3], 100.0f, 5.0f) << measure;
    get_channel_noise_event_based();
    EXPECT_NEAR(channel_noise[2], 40.0f, 2.0f) << measure;
  }
}

TEST_F(ChannelNoise, StandardDeviationSurvivesAnOffset) {
  make_recording(1, 100000);
  fill_gaussian(1, 5.0f, 4);
  for (int64_t i = 1; i <= n_samples; ++i) voltage_data(i, 1) = int16_t(voltage_data(i, 1) + 20000);
  noise_measure = 1;
  get_channel_noise();
  EXPECT_NEAR(channel_noise[1], 5.0f, 0.3f);
}

TEST_F(ChannelNoise, MovingWindowFollowsAChangeOfSigma) {
  // 40 s at 1 kHz: sigma 10 for the first 20 s, 50 after.
  make_recording(2, 40000, 1000);
  fill_gaussian(1, 10.0f, 5, 1, 20000);
  fill_gaussian(1, 50.0f, 6, 20001, 40000);
  fill_gaussian(2, 20.0f, 7);
  for (int measure : {1, 2}) {
    noise_measure = measure;
    noise_window_secs = 10;
    EXPECT_NEAR(local_channel_noise(1, 10000), 10.0f, 1.0f) << measure;
    EXPECT_NEAR(local_channel_noise(1, 30000), 50.0f, 4.0f) << measure;
    dynamic_noise_window = 0;
    EXPECT_TRUE(update_dynamic_noise(1));        // window 1 measured around 5000
    EXPECT_FALSE(update_dynamic_noise(9999));    // still window 1
    EXPECT_EQ(dynamic_noise_window, 1);
    EXPECT_NEAR(channel_noise[1], 10.0f, 1.0f);
    EXPECT_TRUE(update_dynamic_noise(30000));    // window 4, centre 35000
    EXPECT_EQ(dynamic_noise_window, 4);
    EXPECT_NEAR(channel_noise[1], 50.0f, 4.0f);
    EXPECT_NEAR(channel_noise[2], 20.0f, 2.0f);
  }
  // A window of 0 s is taken as 1 s instead of dividing by zero.
  noise_window_secs = 0;
  EXPECT_EQ(dynamic_noise_window_length(), 1000);
}

// The median over a window takes its samples from the part of the window
// inside the record: a window reaching far beyond the record (up to the
// largest the box takes) measures the record's noise from many samples,
// not from one. Noise of sd 10 (no sample 0, so that the static estimate
// skips none): each window's noise is that sd and the median of every
// sample of the window inside the record (a brute-force count), and a
// window covering the whole record gives exactly the static estimate,
// which samples the same positions.
TEST_F(ChannelNoise, AWindowReachingBeyondTheRecordSamplesThePartInsideIt) {
  make_recording(1, 50000, 1000);  // 50 s at 1 kHz
  fill_gaussian(1, 10.0f, 21);
  for (int64_t i = 1; i <= n_samples; ++i)
    if (voltage_data(i, 1) == 0) voltage_data(i, 1) = 1;
  noise_measure = 2;
  get_channel_noise();
  const float whole_record = channel_noise[1];
  struct Case {
    int32_t secs;
    int64_t t, first, last;  // the window inside the record
  };
  const Case cases[] = {
      {2147483000, 25000, 1, 50000}, {2147483000, 1, 1, 50000}, {2147483000, 50000, 1, 50000},
      {100, 25000, 1, 50000},        {10, 1, 1, 5001},          {10, 50000, 45000, 50000},
      {10, 25000, 20000, 30000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.secs) + " s at " + std::to_string(c.t));
    noise_window_secs = c.secs;
    const float noise = local_channel_noise(1, c.t);
    std::vector<float> all;
    for (int64_t i = c.first; i <= c.last; ++i) all.push_back(float(std::abs(int32_t(voltage_data(i, 1)))));
    const size_t rank = (all.size() + 1) / 2 - 1;
    std::nth_element(all.begin(), all.begin() + std::ptrdiff_t(rank), all.end());
    EXPECT_NEAR(noise, all[rank] / 0.6745f, 0.03f * all[rank] / 0.6745f);
    EXPECT_NEAR(noise, 10.0f, 0.8f);
    if (c.first == 1 && c.last == 50000) { EXPECT_EQ(noise, whole_record); }
  }
}

struct SmallRecordCase {
  const char* name;
  int measure;
  bool event_based;
  std::vector<int> samples;  // samples 1..n of channel 1
  bool expect_noise;
};

TEST_F(ChannelNoise, MinimumCountsAndZeroSkipping) {
  const std::vector<SmallRecordCase> cases = {
      {"5 usable samples give 0", 2, false, {3, 4, 5, 6, 7, 0, 0}, false},
      {"6 usable samples", 2, false, {3, 4, 5, 6, 7, 8, 0, 0}, true},
      {"a 0 before a non-zero sample is used", 2, false, {3, 4, 5, 6, 0, 7, 0, 0}, true},
      {"event-based needs more than 10", 2, true, {1, 2, 3, 4, 5, 0, 6, 7, 8, 9, 10}, false},
      {"event-based with 11", 2, true, {1, 2, 3, 4, 5, 0, 6, 7, 8, 9, 10, 11}, true},
      {"s.d. of one sample is 0", 1, false, {5, 0, 0}, false},
      {"s.d. of two samples", 1, false, {5, 7, 0, 0}, true},
      {"all zero", 1, true, {0, 0, 0, 0}, false},
  };
  for (const auto& tc : cases) {
    make_recording(1, int32_t(tc.samples.size()));
    for (size_t i = 0; i < tc.samples.size(); ++i) voltage_data(int64_t(i) + 1, 1) = int16_t(tc.samples[i]);
    noise_measure = tc.measure;
    if (tc.event_based)
      get_channel_noise_event_based();
    else
      get_channel_noise();
    EXPECT_EQ(channel_noise[1] != 0.0f, tc.expect_noise) << tc.name;
  }
  // The sample at 5 is 0 but the next is not: |0| enters the median of
  // {3,4,5,6,0,7} whose third smallest is 4.
  make_recording(1, 8);
  set_samples(1, 1, {3, 4, 5, 6, 0, 7, 0, 0});
  noise_measure = 2;
  get_channel_noise();
  EXPECT_FLOAT_EQ(channel_noise[1], 4.0f / 0.6745f);
  // Another measure code leaves the values alone.
  channel_noise[1] = 3.0f;
  noise_measure = 3;
  get_channel_noise();
  EXPECT_EQ(channel_noise[1], 3.0f);
}

TEST_F(ChannelNoise, SerialAndParallelAgree) {
  make_recording(16, 200000);
  for (int c = 1; c <= 16; ++c) fill_gaussian(c, 5.0f + float(c), 100 + c);
  for (int measure : {1, 2}) {
    noise_measure = measure;
    multi_threaded = false;
    get_channel_noise();
    auto serial = channel_noise;
    multi_threaded = true;
    get_channel_noise();
    for (int c = 1; c <= 16; ++c) EXPECT_EQ(serial[c], channel_noise[c]);
  }
}

TEST_F(ChannelNoise, MeanLevelAndVscaleNorm) {
  make_recording(3, 1000);
  for (int64_t i = 1; i <= 1000; ++i) voltage_data(i, 1) = int16_t(i % 2 ? 10 : 30);
  EXPECT_FLOAT_EQ(channel_mean_level(1), 20.0f);
  uv_per_bit = 2.0f;
  channel_noise.fill(0.0f);
  channel_noise[1] = 2.0f;  // 4 µV
  channel_noise[2] = 4.0f;  // 8 µV
  channel_noise[3] = 100.0f;
  channel_masked[3] = true;
  EXPECT_EQ(compute_vscale_norm(), 2);
  EXPECT_FLOAT_EQ(vscale_norm, 8.0f / 6.0f);
  continuous_recording = false;
  compute_vscale_norm();
  EXPECT_FLOAT_EQ(vscale_norm, 20.0f / 6.0f);
  channel_masked[1] = channel_masked[2] = true;
  EXPECT_EQ(compute_vscale_norm(), 0);
  EXPECT_FLOAT_EQ(vscale_norm, 1.0f);
}

TEST_F(ChannelNoise, NearChannels) {
  make_recording(4, 100);
  line_layout(50.0f);  // 0, 50, 100, 150 µm
  channel_xy[4].y = 50;  // channel 4 sits on channel 2
  for (int a = 1; a <= 4; ++a)
    for (int b = 1; b <= 4; ++b)
      channel_distance_matrix(a, b) = float(std::abs(channel_xy[a].y - channel_xy[b].y));
  lockout_distance_um = 50;
  ASSERT_TRUE(make_near_channels());
  ASSERT_EQ(near_channels(1, 0), 2);  // 50 µm is within (inclusive)
  EXPECT_EQ(near_channels(1, 1), 2);
  EXPECT_EQ(near_channels(1, 2), 4);
  ASSERT_EQ(near_channels(2, 0), 2);  // channel 4 at the same place is not near
  EXPECT_EQ(near_channels(2, 1), 1);
  EXPECT_EQ(near_channels(2, 2), 3);
  // Channel c's list takes the entries (c, j) of the matrix, whatever (j, c)
  // holds; channels beyond those the matrix holds are near none.
  channel_distance_matrix.allocate(3);
  channel_distance_matrix(1, 3) = 40.0f;
  channel_distance_matrix(3, 1) = 400.0f;
  channel_distance_matrix(2, 3) = 60.0f;
  channel_distance_matrix(3, 2) = 50.0f;
  ASSERT_TRUE(make_near_channels());
  ASSERT_EQ(near_channels(1, 0), 1);
  EXPECT_EQ(near_channels(1, 1), 3);
  EXPECT_EQ(near_channels(2, 0), 0);
  ASSERT_EQ(near_channels(3, 0), 1);
  EXPECT_EQ(near_channels(3, 1), 2);
  EXPECT_EQ(near_channels(4, 0), 0);
  electrode_type = 1;  // Utah array
  lockout_distance_um = 2499;
  make_near_channels();
  for (int c = 1; c <= 4; ++c) EXPECT_EQ(near_channel_count(c), 0);
  lockout_distance_um = 2500;
  make_near_channels();
  ASSERT_EQ(near_channel_count(3), 4);
  EXPECT_EQ(near_channels(3, 3), 3);  // itself included
  electrode_type = 10;
  lockout_distance_um = 150;
  n_channels = 12;
  default_utah_positions();
  EXPECT_EQ(channel_xy[12].x, 150);
  EXPECT_EQ(channel_xy[12].y, 150);
  EXPECT_EQ(n_site_columns, 10);
}


// The near-channel lists of a layout whose matrix is not yet computed (they
// are then found among nearby channels) against the definition worked by
// brute force, and against the lists read from the computed matrix, on
// layouts of many channels: a probe's grid with doubled sites, sites packed
// at random into a small area (many equal and zero distances), and sites
// anywhere up to the limits of the positions, at limits from none to all.
TEST_F(ChannelNoise, NearChannelsOfManyChannelsWithAndWithoutTheMatrix) {
  uint32_t seed = 777;
  auto next = [&]() { return seed = seed * 1664525u + 1013904223u; };
  make_recording(1, 10);
  electrode_type = 10;
  for (int32_t n : {1, 7, 515}) {
    for (int layout = 0; layout < 3; ++layout) {
      n_channels = n;
      for (int32_t c = 1; c <= n; ++c) {
        int x = 0, y = 0;
        if (layout == 0)
          x = (c - 1) % 4 * 20, y = (c - 1) / 4 * 20 - (next() % 5 == 0 ? 20 : 0);
        else if (layout == 1)
          x = int(next() >> 16) % 301 - 150, y = int(next() >> 16) % 301 - 150;
        else
          x = int(int32_t(next() >> 16) - 32768), y = int(int32_t(next() >> 16) - 32768);
        channel_xy[c] = {int16_t(x), int16_t(y)};
      }
      for (int32_t limit : {-5, 0, 1, 20, 28, 50, 100, 150, 1000, 70000}) {
        SCOPED_TRACE(std::to_string(n) + " channels, layout " + std::to_string(layout) + ", limit " +
                     std::to_string(limit));
        lockout_distance_um = limit;
        std::vector<std::vector<int32_t>> want(size_t(n) + 1);
        for (int32_t c = 1; c <= n; ++c)
          for (int32_t j = 1; j <= n; ++j) {
            const float dx = float(channel_xy[c].x) - float(channel_xy[j].x);
            const float dy = float(channel_xy[c].y) - float(channel_xy[j].y);
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d <= float(limit) && d != 0.0f) want[size_t(c)].push_back(j);
          }
        for (bool computed : {false, true}) {
          ASSERT_TRUE(make_channel_neighbours());
          ASSERT_TRUE(channel_distance_matrix.pending());
          if (computed) (void)channel_distance_matrix(1, 1);
          ASSERT_EQ(channel_distance_matrix.pending(), !computed);
          ASSERT_TRUE(make_near_channels());
          EXPECT_EQ(channel_distance_matrix.pending(), !computed) << "the lists alone compute the matrix";
          for (int32_t c = 1; c <= n; ++c) {
            std::vector<int32_t> got;
            for (int32_t k = 1; k <= near_channel_count(c); ++k) got.push_back(near_channels(c, k));
            ASSERT_EQ(got, want[size_t(c)]) << "channel " << c << (computed ? ", matrix" : ", cells");
          }
        }
      }
    }
  }
  channel_xy.fill(ChannelXY{});
  channel_distance_matrix.free();
  near_channels.free();
}

}  // namespace
