// Template measures: interpolation at and beyond the template's ends, the
// peak time and its ties, S/N with zero spreads, the current cluster's S/N.
#include <gtest/gtest.h>

#include <cmath>

#include "cluster_fixture.h"
#include "templates/template_measures.h"
#include "core/channel_neighbour_tables.h"

namespace {

using namespace cluster_test;

class TemplateMeasures : public ::testing::Test {
 protected:
  void SetUp() override {
    make_line_recording(2, 100, 10.0f, 0.0f);
    n_clusters = 1;
    n_template_points = 20;
    template_channels(1, 1) = 1;
    n_template_channels[1] = 1;
    for (int32_t p = 1; p <= 20; ++p) cluster_templates.at(1, 1, p) = float(p);
    for (int32_t p = 21; p <= 151; ++p) cluster_templates.at(1, 1, p) = 999.0f;  // left by a longer template
    for (int32_t p = 1; p <= 20; ++p) template_sd.at(1, 1, p) = 2.0f;
  }
  void TearDown() override { close_all(); }
};

TEST_F(TemplateMeasures, InterpolationEndsAndStalePoints) {
  EXPECT_EQ(interpolated_template_value(1, 1, 0, 0), 1.0f);    // below 1 reads point 1
  EXPECT_EQ(interpolated_template_value(1, 1, 25, 0), 20.0f);  // beyond the end reads the last point
  // Near the end only points 1..20 count: the stale 999s never enter.
  float near_end = interpolated_template_value(1, 1, 20, 3);
  EXPECT_LT(near_end, 40.0f);
  EXPECT_GT(near_end, 5.0f);
  EXPECT_EQ(template_channel_peak_to_peak(1, 1), 19.0f);
  EXPECT_EQ(template_channel_max(1, 1), 20.0f);
  EXPECT_EQ(template_channel_min(1, 1), 1.0f);
  EXPECT_EQ(template_peak_to_peak(1), 19.0f);
}

TEST_F(TemplateMeasures, PeakTimeAtTheEndsAndOnTies) {
  EXPECT_EQ(template_peak_time(1), 20.0f);  // largest value at the last point
  for (int32_t p = 1; p <= 20; ++p) cluster_templates.at(1, 1, p) = float(21 - p);
  EXPECT_EQ(template_peak_time(1), 1.0f);
  // A symmetric peak at point 10: the interpolated maximum is at the point itself.
  for (int32_t p = 1; p <= 20; ++p) cluster_templates.at(1, 1, p) = 100.0f * std::exp(-float((p - 10) * (p - 10)) / 8.0f);
  EXPECT_NEAR(template_peak_time(1), 10.0f, 1e-6f);
  // A flat top between 10 and 11: equal values at ±0.5 would go to the more negative offset.
  cluster_templates.at(1, 1, 11) = 100.0f;
  float t = template_peak_time(1);
  EXPECT_GE(t, 10.0f);
  EXPECT_LE(t, 10.6f);
}

TEST_F(TemplateMeasures, SignalToNoise) {
  EXPECT_NEAR(template_channel_snr(1, 1), 19.0f / 2.0f, 1e-5f);
  template_sd.at(1, 1, 20) = 0.0f;  // spread at the peak is 0
  EXPECT_EQ(template_channel_snr(1, 1), 0.0f);
  // current_cluster_snr: a fall from point 1 to a trough, then a rise to a
  // peak above point 1; point 1 is the maximum until the peak passes it and
  // is never the trough.
  for (int32_t p = 1; p <= 20; ++p) {
    cluster_templates.at(1, 1, p) = p <= 8 ? 10.0f - 5.0f * p : -30.0f + 8.0f * (p - 8);
    template_sd.at(1, 1, p) = 3.0f;
  }
  current_cluster = 1;
  float s = 0.0f;
  current_cluster_snr(s);
  const float hi = -30.0f + 8.0f * 12.0f, lo = -30.0f;
  EXPECT_NEAR(s, (hi - lo) * 0.70710677f / std::sqrt(18.0f), 1e-4f);
}

// Two templates on four channels, 20 points: a = p and b = 3p on every
// channel, spreads 2 and 4. a's main channel 1 has neighbour 2; b's main
// channel 3 has neighbours 2 and 4, and 4 is masked: the neighbourhood set
// is {1, 2, 3}. Both template channel lists together are {1, 2, 3}.
TEST(TemplateComparisons, SlopeNormalisedAndPerSpreadDifferences) {
  make_line_recording(4, 100, 10.0f, 0.0f);
  n_clusters = 2;
  n_template_points = 20;
  uv_per_bit = 1.0f;
  for (int32_t c = 1; c <= 4; ++c)
    for (int32_t p = 1; p <= 20; ++p) {
      cluster_templates.at(1, c, p) = float(p);
      cluster_templates.at(2, c, p) = float(3 * p);
      template_sd.at(1, c, p) = 2.0f;
      template_sd.at(2, c, p) = 4.0f;
    }
  template_channels(1, 1) = 1, template_channels(1, 2) = 2, n_template_channels[1] = 2;
  template_channels(2, 1) = 3, template_channels(2, 2) = 2, n_template_channels[2] = 2;
  channel_neighbours[1] = {1, 2, 0, 0, 0, 0, 0};
  channel_neighbours[3] = {2, 2, 4, 0, 0, 0, 0};
  channel_masked[4] = true;
  // Slopes 1 and 3 everywhere.
  EXPECT_NEAR(template_slope_difference(1, 2), 2.0f, 1e-6f);
  // S = 3 channels x sum of (2p)² = 3 x 4 x 2870, N = 60, p-p 19 and 57.
  EXPECT_NEAR(normalised_template_difference(1, 2), std::sqrt(3.0 * 4.0 * 2870.0 / (60.0 * std::sqrt(19.0 + 57.0))),
              1e-4);
  // (2p)² / (2 x 4) = p²/2: mean 2870 / 20 / 2; a point without spread is left out.
  EXPECT_NEAR(template_difference_per_spread(1, 2), 2870.0 / 40.0, 1e-3);
  template_sd.at(1, 1, 5) = 0.0f;
  EXPECT_NEAR(template_difference_per_spread(1, 2), (3.0 * 2870.0 / 2.0 - 12.5) / 59.0, 1e-3);
  // b's main channel the same as a's: only a's neighbourhood, {1, 2}.
  template_channels(2, 1) = 1;
  for (int32_t p = 1; p <= 20; ++p) cluster_templates.at(2, 3, p) = 0.0f;  // would count if channel 3 entered
  EXPECT_NEAR(template_slope_difference(1, 2), 2.0f, 1e-6f);
  channel_neighbours[1] = {};
  channel_neighbours[3] = {};
  channel_masked[4] = false;
  close_all();
}

}  // namespace
