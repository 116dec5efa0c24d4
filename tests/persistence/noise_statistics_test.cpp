// The noise measures by channel distance and lag and over the longest
// event-free stretch: exact sums against a plain loop (masked samples
// left out, the same for any thread count), the text file and the run-log
// lines.
#include <gtest/gtest.h>

#include <random>

#include "core/channel_neighbour_tables.h"
#include "core/preferences.h"
#include "detection/detection_settings.h"
#include "export_fixture.h"
#include "numerics/edit_descriptors.h"
#include "persistence/noise_statistics.h"
#include "persistence/test_noise.h"

namespace {

using namespace ext;

class NoiseStatistics : public ExportTest {
 protected:
  // Four channels at y = 0, 30, 100 and 1600 µm (the last beyond the 30
  // bins of every other channel), correlated noise, some masked samples.
  void make_noise(int32_t samples) {
    n_channels = 4;
    sampling_frequency = 10000;
    n_samples = samples;
    recording_file_path = path("rec.tsf").string();
    const int16_t ys[4] = {0, 30, 100, 1600};
    for (int32_t c = 1; c <= 4; ++c) channel_xy[c] = {0, ys[c - 1]};
    ASSERT_TRUE(make_channel_neighbours());
    ASSERT_TRUE(voltage_data.allocate({-250, 1}, {int64_t(samples) + 5000, 5}));
    max_vd_samples = samples + 5000;
    std::mt19937 gen(3);
    std::normal_distribution<float> g(0.0f, 40.0f);
    float common = 0;
    for (int32_t i = 1; i <= samples; ++i) {
      common = 0.6f * common + g(gen);
      for (int32_t c = 1; c <= 4; ++c) voltage_data(i, c) = int16_t(std::lround(common / float(c) + g(gen) * 0.3f));
    }
    for (int32_t i = 200; i < 260; ++i) voltage_data(i, 2) = masked_sample;
    for (int32_t i = 700; i < 705; ++i) voltage_data(i, 1) = masked_sample;  // channel 1 masked: the sample is skipped
  }
};

TEST_F(NoiseStatistics, DistanceLagTableEqualsAPlainLoopForAnyThreadCount) {
  make_noise(3000);
  // Bins of 50 µm: 1 holds the four channels with themselves and the pair
  // 1-2 (30 µm), 2 the pair 2-3 (70 µm), 3 the pair 1-3 (100 µm); channel
  // 4 is paired only with itself.
  std::array<std::array<double, st_lags>, st_distance_bins> sum{};
  std::array<std::array<int64_t, st_lags>, st_distance_bins> count{};
  for (int32_t i = 1; i <= n_samples; ++i) {
    if (voltage_data(i, 1) == masked_sample) continue;
    for (int32_t a = 1; a <= 4; ++a)
      for (int32_t b = a; b <= 4; ++b) {
        const double d = std::abs(channel_xy[a].y - channel_xy[b].y);
        const int32_t j = int32_t(d / 50.0 + 1.0);
        if (j > st_distance_bins || voltage_data(i, a) == masked_sample) continue;
        for (int32_t k = 0; k < st_lags && i + k <= n_samples; ++k) {
          if (voltage_data(i + k, b) == masked_sample) continue;
          sum[size_t(j - 1)][size_t(k)] += double(voltage_data(i, a)) * voltage_data(i + k, b);
          ++count[size_t(j - 1)][size_t(k)];
        }
      }
  }
  const double zero = sum[0][0] / double(count[0][0]);
  SpatiotemporalCorrelation serial, threaded;
  std::string why;
  multi_threaded = false;
  ASSERT_TRUE(spatiotemporal_correlation(serial, why)) << why;
  multi_threaded = true;
  ASSERT_TRUE(spatiotemporal_correlation(threaded, why)) << why;
  EXPECT_EQ(serial.n_bins, 3);
  EXPECT_DOUBLE_EQ(serial.value[0][0], 100.0);
  for (int32_t j = 0; j < st_distance_bins; ++j)
    for (int32_t k = 0; k < st_lags; ++k) {
      ASSERT_EQ(serial.count[size_t(j)][size_t(k)], count[size_t(j)][size_t(k)]) << j << " " << k;
      const double want = count[size_t(j)][size_t(k)] ? sum[size_t(j)][size_t(k)] / double(count[size_t(j)][size_t(k)]) * 100.0 / zero : 0.0;
      ASSERT_NEAR(serial.value[size_t(j)][size_t(k)], want, 1e-9 * std::max(1.0, std::fabs(want))) << j << " " << k;
      ASSERT_EQ(threaded.value[size_t(j)][size_t(k)], serial.value[size_t(j)][size_t(k)]);
      ASSERT_EQ(threaded.count[size_t(j)][size_t(k)], serial.count[size_t(j)][size_t(k)]);
    }

  // The command: a table on the run log, the file, the graph.
  platform::run_log_clear();
  EXPECT_TRUE(spatiotemporal_noise_autocorrelation());
  const std::string file = read_all(path("ST-autocorrelation.txt"));
  std::string expected;
  for (int32_t j = 0; j < 3; ++j) {
    for (double x : serial.value[size_t(j)]) expected += format_f(x, 8, 2);
    expected += "\r\n";
  }
  EXPECT_EQ(file, expected);
  auto log = platform::run_log_lines();
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[0], "     0    100.00  " + format_f(serial.value[0][1], 8, 2) + "  " + format_i(count[0][0], 12) +
                        format_i(count[0][1], 12));
  EXPECT_EQ(log[3], "Data saved in file " + path("ST-autocorrelation.txt").string());

  // Nothing to measure: a message, no file, no NaN.
  for (int32_t c = 1; c <= 4; ++c)
    for (int32_t i = 1; i <= n_samples; ++i) voltage_data(i, c) = 0;
  fs::remove(path("ST-autocorrelation.txt"));
  responder_.expect_message_box(1, "all zero");
  EXPECT_FALSE(spatiotemporal_noise_autocorrelation());
  EXPECT_FALSE(fs::exists(path("ST-autocorrelation.txt")));
}

TEST_F(NoiseStatistics, LongestEventFreeStretch) {
  make_noise(3000);
  set_events({{1300, 1, 0}, {100, 1, 0}, {1400, 2, 0}, {300, 1, 0}, {2400, 1, 0}});  // gaps 200, 1000, 100, 1000
  const EventFreeInterval gap = find_longest_event_free_interval();
  EXPECT_EQ(gap.start, 300) << "the first of the longest gaps";
  EXPECT_EQ(gap.end, 1300);
  current_channel = 3;
  platform::run_log_clear();
  EXPECT_DOUBLE_EQ(longest_event_free_interval(), 0.1);
  EXPECT_EQ(current_channel, 1);
  auto log = platform::run_log_lines();
  ASSERT_EQ(log.size(), 1u + 30u + 30u);
  EXPECT_NE(log[0].find("t free="), std::string::npos);
  EXPECT_EQ(log[1], "   0    100.00");
  // Lag 1 of channel 1 inside the gap, from a plain sum.
  double s0 = 0, s1 = 0;
  for (int32_t i = 300; i <= 1300; ++i) {
    if (voltage_data(i, 1) == masked_sample) continue;
    s0 += double(voltage_data(i, 1)) * voltage_data(i, 1);
    if (i + 1 <= 1300 && voltage_data(i + 1, 1) != masked_sample) s1 += double(voltage_data(i, 1)) * voltage_data(i + 1, 1);
  }
  EXPECT_EQ(log[2], "   1" + format_f(s1 * 100.0 / s0, 10, 2));
  EXPECT_EQ(log[31].substr(0, 16), "     0    100.00");
  // Bin 1: the four channels with themselves and the pair 1-2 over the
  // 1001 samples, less channel 1's five masked ones (twice).
  EXPECT_EQ(log[31].substr(16), format_i(4 * 1001 + 1001 - 5 - 5, 12));

  // A gap that starts within the first 50 samples is only measured.
  set_events({{20, 1, 0}, {2020, 1, 0}});
  platform::run_log_clear();
  EXPECT_DOUBLE_EQ(longest_event_free_interval(), 0.2);
  EXPECT_TRUE(platform::run_log_lines().empty());
  set_events({{20, 1, 0}});
  EXPECT_EQ(longest_event_free_interval(), 0.0);
}

}  // namespace
