// Template measures: interpolation at and beyond the template's ends, the
// peak time and its ties, S/N with zero spreads, the current cluster's S/N.
#include <gtest/gtest.h>

#include "cluster_fixture.h"
#include "templates/template_measures.h"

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

}  // namespace
