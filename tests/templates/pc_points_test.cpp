// Feature points of principal components by every method: ranking and the
// point limit, the 5000-candidate cap, the 200 µm channel rule, the evenly
// spread "distributed" points, the amplitude-entropy bins and the fallback
// for an unknown method.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <string>
#include <vector>

#include "pc_fixture.h"
#include "platform/run_log.h"
#include "templates/pc_points.h"

namespace {

using namespace pc_test;

class PcPoints : public ::testing::Test {
 protected:
  // 40 channels 50 µm apart at 20 kHz: template window -0.8..0.8 ms gives
  // s0 = -16, s1 = 16 and 33 points.
  void SetUp() override {
    cluster_test::make_line_recording(40, 2000, 50.0f, 0.0f, 20000);
    default_pc_settings();
    n_clusters = 1;
  }
  void TearDown() override { cluster_test::close_all(); }
};

TEST_F(PcPoints, MaxVarianceRanksTheLargestSpreadsFirst) {
  ASSERT_EQ(n_template_points, 33);
  pc_point_selection = -1;
  set_list(1, {3, 1, 2});
  for (int32_t ch = 1; ch <= 3; ++ch) set_sd(1, ch, [ch](int32_t p) { return float(ch * 100 + p); });
  FeaturePoints pts;
  select_pc_points(pts, 1);
  ASSERT_EQ(pts.count(), 50);
  // Channel 3's 33 points first (largest spreads, latest point first), then channel 2's.
  EXPECT_EQ(pts.channels[0], 3);
  EXPECT_EQ(pts.offsets[0], 16);
  EXPECT_EQ(pts.offsets[32], -16);
  EXPECT_EQ(pts.channels[33], 2);
  EXPECT_EQ(pts.offsets[33], 16);
  EXPECT_EQ(pts.offsets[49], 0);
}

TEST_F(PcPoints, CandidatesStopAtFiveThousand) {
  // 34 channels of 151 points: "max variance" stops after 17 points of the
  // 34th channel, whose later points would otherwise win.
  template_window_start_ms = -3.75f;
  template_window_end_ms = 3.75f;
  set_template_length();
  ASSERT_EQ(n_template_points, 151);
  pc_point_selection = -1;
  pc_point_limit = 100;
  ensure_template_channels();
  for (int32_t j = 1; j <= 34; ++j) template_channels(1, j) = j;
  n_template_channels[1] = 34;
  for (int32_t ch = 1; ch <= 34; ++ch) set_sd(1, ch, [](int32_t) { return 1.0f; });
  set_sd(1, 34, [](int32_t p) { return p <= 17 ? 50.0f + float(p) : 1000.0f; });
  FeaturePoints pts;
  select_pc_points(pts, 1);
  ASSERT_EQ(pts.count(), 100);
  for (int32_t i = 0; i < 17; ++i) {
    EXPECT_EQ(pts.channels[size_t(i)], 34);
    EXPECT_EQ(pts.offsets[size_t(i)], -75 + 16 - i);  // points 17, 16, ... 1
  }
  EXPECT_NE(pts.channels[17], 34);
}

TEST_F(PcPoints, GradientMethodsAndTheThreePointWindow) {
  // A window of 3 points: one point (p = 2, offset 0) per channel.
  template_window_start_ms = -0.05f;
  template_window_end_ms = 0.05f;
  set_template_length();
  ASSERT_EQ(n_template_points, 3);
  set_list(1, {5, 6});
  set_template(1, 5, [](int32_t p) { return float(p * p); });  // |9 - 1| + 0.5 x 4 = 10
  set_template(1, 6, [](int32_t p) { return float(-3 * p); });  // |-9 + 3| + 0.5 x 6 = 9
  pc_point_selection = 4;
  FeaturePoints pts;
  select_pc_points(pts, 1);
  EXPECT_EQ(pts.channels, (std::vector<int32_t>{5, 6}));
  EXPECT_EQ(pts.offsets, (std::vector<int32_t>{0, 0}));
  // "voltage gradient": channels 2..8 lie within 200 µm of channel 5.
  pc_point_selection = 3;
  select_pc_points(pts, 1);
  ASSERT_EQ(pts.count(), 7);
  EXPECT_EQ(pts.channels[0], 5);  // |9 - 1| = 8
  EXPECT_EQ(pts.channels[1], 6);  // |-9 + 3| = 6
  for (int32_t o : pts.offsets) EXPECT_EQ(o, 0);
}

TEST_F(PcPoints, NearChannelMethodsTakeChannelsCloserThan200um) {
  // Main channel 10; channels 50 µm apart: 6..14 are nearer than 200 µm,
  // 6 and 14 exactly 200 µm away are not; masked 9 is left out.
  template_window_start_ms = -0.05f;
  template_window_end_ms = 0.05f;
  set_template_length();
  set_list(1, {10});
  channel_masked[9] = true;
  for (int32_t ch = 1; ch <= 40; ++ch) set_template(1, ch, [ch](int32_t p) { return float(ch + p); });
  pc_point_limit = 100;
  for (int32_t method : {2, 3}) {
    pc_point_selection = method;
    FeaturePoints pts;
    select_pc_points(pts, 1);
    std::vector<int32_t> seen;
    for (int32_t c : pts.channels)
      if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
    std::sort(seen.begin(), seen.end());
    const std::vector<int32_t> expected = {7, 8, 10, 11, 12, 13};
    EXPECT_EQ(seen, expected) << method;
  }
  channel_masked[9] = false;
}

TEST_F(PcPoints, DistributedSpreadsPointsByPeakToPeak) {
  pc_point_selection = 0;
  pc_point_limit = 8;
  set_list(1, {4, 2});
  set_template(1, 4, [](int32_t p) { return p == 10 ? -200.0f : p == 20 ? 100.0f : 0.0f; });  // p-p 300
  set_template(1, 2, [](int32_t p) { return p == 12 ? -60.0f : p == 25 ? 40.0f : 0.0f; });    // p-p 100
  FeaturePoints pts;
  select_pc_points(pts, 1);
  const std::vector<int32_t> offsets = {-16, -11, -5, 1, 6, 12, -16, 1};
  const std::vector<int32_t> channels = {4, 4, 4, 4, 4, 4, 2, 2};
  EXPECT_EQ(pts.offsets, offsets);
  EXPECT_EQ(pts.channels, channels);

  // A flat template: each channel gives its first offset only.
  set_template(1, 4, [](int32_t) { return 5.0f; });
  set_template(1, 2, [](int32_t) { return 5.0f; });
  select_pc_points(pts, 1);
  EXPECT_EQ(pts.offsets, (std::vector<int32_t>{-16, -16}));
  // One channel: up to the limit, evenly spaced in time order.
  set_list(1, {4});
  set_template(1, 4, [](int32_t p) { return float(p); });
  select_pc_points(pts, 1);
  EXPECT_EQ(pts.offsets, (std::vector<int32_t>{-16, -12, -8, -4, 1, 5, 9, 13}));
  // No template channel: no point.
  n_template_channels[1] = 0;
  select_pc_points(pts, 1);
  EXPECT_EQ(pts.count(), 0);
}

TEST_F(PcPoints, UnknownMethodIsReportedAndFallsBackToMaxVariance) {
  platform::run_log_clear();
  pc_point_selection = 7;
  set_list(1, {1});
  set_sd(1, 1, [](int32_t p) { return float(p); });
  FeaturePoints pts;
  select_pc_points(pts, 1);
  auto lines = platform::run_log_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], " Error in pc_point_selection flag");
  EXPECT_EQ(lines.back(), " 7 -1 1 0");
  ASSERT_EQ(pts.count(), 33);
  EXPECT_EQ(pts.offsets[0], 16);
  EXPECT_EQ(pc_point_selection, 7);
}

TEST_F(PcPoints, EntropyBinsAreFiveMicrovoltsWide) {
  // 0.1 µV per bit. Two events on channel 20 sampled at their offset s0:
  // -4.9 µV and +4.9 µV share bin 0 (entropy 0); -4.9 and +5.0 fall in two
  // bins (entropy ln 2, weight 1 on the main channel).
  uv_per_bit = 0.1f;
  set_list(1, {20});
  for (float second : {49.0f, 50.0f}) {
    n_events = 0;
    cluster_test::add_event(500, 0.0f, 20, 1);
    cluster_test::add_event(900, 0.0f, 20, 1);
    voltage_data(500 - 16, 20) = -49;
    voltage_data(900 - 16, 20) = int16_t(second);
    FeaturePoints pts;
    std::vector<float> scores;
    get_pc_candidate_points(0, 0, pts, 1, false, &scores);
    ASSERT_GT(pts.count(), 0);
    if (second == 50.0f) {
      EXPECT_EQ(pts.channels[0], 20);
      EXPECT_EQ(pts.offsets[0], -16);
      EXPECT_NEAR(scores[0], std::log(2.0f), 1e-6);
    } else {
      EXPECT_EQ(scores[0], 0.0f);
    }
  }
}

TEST_F(PcPoints, EntropyWeightsChannelsByDistance) {
  // The same split of amplitudes on channel 21 (50 µm from the main channel
  // 20) scores exp(-50^2 / 80000) ln 2; channels beyond about 743 µm and
  // masked channels give no candidate.
  uv_per_bit = 1.0f;
  set_list(1, {20});
  channel_masked[19] = true;
  cluster_test::add_event(500, 0.0f, 20, 1);
  cluster_test::add_event(900, 0.0f, 20, 1);
  voltage_data(500 - 16, 21) = -100;
  voltage_data(900 - 16, 21) = 100;
  FeaturePoints pts;
  std::vector<float> scores;
  get_pc_candidate_points(0, 0, pts, 1, false, &scores);
  EXPECT_EQ(pts.channels[0], 21);
  EXPECT_NEAR(scores[0], std::exp(-2500.0f / 80000.0f) * std::log(2.0f), 1e-6);
  for (int32_t c : pts.channels) {
    EXPECT_NE(c, 19);
    EXPECT_LE(std::abs(c - 20), 14);  // 14 x 50 = 700 µm; 15 x 50 = 750 µm is beyond the cut
  }
  EXPECT_EQ(pts.count(), 33 * 28);  // channels 6..34 but 19
  channel_masked[19] = false;
}

}  // namespace
