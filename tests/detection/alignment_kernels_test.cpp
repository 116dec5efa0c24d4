// Alignment kernels on hand-made waveforms: extremum aligners with their
// sinc refinement, zero-crossing and slope finders, centres of gravity,
// the "Align to" dispatcher, the parabolic interpolator and the offset
// arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "detection/alignment_kernels.h"
#include "detection_fixture.h"
#include "numerics/sinc_interpolation.h"
#include "core/channel_neighbour_tables.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "platform/run_log.h"

using namespace detection_test;

namespace {

class Kernels : public ::testing::Test {
 protected:
  void SetUp() override {
    default_detection_settings();
    make_recording(3, 2000);
    interpolation_depth = 10;
    interpolation_width = 6;
    make_sinc_kernel();
    for (int c = 1; c <= 3; ++c) channel_neighbours[c] = {};
  }
  void TearDown() override {
    close_recording_for_test();
    for (int c = 1; c <= 3; ++c) channel_neighbours[c] = {};
  }
  // A smooth pulse of height h centred at sample centre (fractional).
  void pulse(int c, double centre, double h) {
    for (int64_t s = 1; s <= n_samples; ++s) {
      double d = double(s) - centre;
      voltage_data(s, c) = int16_t(std::lround(h * std::exp(-d * d / (2.0 * 9.0))));
    }
  }
};

TEST_F(Kernels, ExtremumAlignersWithSubSampleRefinement) {
  int32_t t;
  float f;
  // No local maximum in a flat window: the time stays, fraction 0.
  align_to_positive_peak(500, 10, 1, t, f);
  EXPECT_EQ(t, 500);
  EXPECT_EQ(f, 0.0f);
  // A peak 0.3 samples before sample 1000: step -3 gives 999 + 0.7.
  pulse(1, 999.7, 1000.0);
  align_to_positive_peak(1000, 10, 1, t, f);
  EXPECT_EQ(t, 999);
  EXPECT_NEAR(f, 0.7f, 1e-6f);
  // The same as a trough: fraction -0.3, not normalised.
  pulse(2, 999.7, -1000.0);
  align_to_negative_trough(1000, 10, 2, t, f);
  EXPECT_EQ(t, 1000);
  EXPECT_NEAR(f, -0.3f, 1e-6f);
  align_to_largest_extremum(1000, 10, 2, t, f);
  EXPECT_EQ(t, 1000);
  EXPECT_NEAR(f, -0.3f, 1e-6f);
  // Two equally high maxima: the earlier one.
  for (int64_t s = 1; s <= n_samples; ++s) voltage_data(s, 3) = 0;
  set_samples(3, 500, {0, 50, 0, 0, 0, 50, 0});
  align_to_positive_peak(503, 10, 3, t, f);
  EXPECT_EQ(t, 501);
  // -32768 has magnitude 32768: larger than a peak of 32767.
  set_samples(3, 600, {0, 32767, 0, -32768, 0});
  align_to_largest_extremum(602, 5, 3, t, f);
  EXPECT_EQ(t, 603);
}

TEST_F(Kernels, SincOffsetsAroundAGivenSample) {
  // The refinement alone, started on a sample that is not the extremum:
  // a peak at 1000.3 seen from 1000 and from 1001 (step -7 carries back).
  pulse(1, 1000.3, 1000.0);
  struct Case {
    int32_t from, t;
    float f;
  };
  for (const Case& c : {Case{1000, 1000, 0.3f}, Case{1001, 1000, 0.3f}}) {
    int32_t t = c.from;
    float f = -1.0f;
    sinc_maximum_offset(1, t, f);
    EXPECT_EQ(t, c.t) << c.from;
    EXPECT_NEAR(f, c.f, 1e-6f) << c.from;
  }
  // A trough at 1000.3 seen from 1001: step -7, not carried.
  pulse(2, 1000.3, -1000.0);
  int32_t t = 1001;
  float f = 0.0f;
  sinc_minimum_offset(2, t, f);
  EXPECT_EQ(t, 1001);
  EXPECT_NEAR(f, -0.7f, 1e-6f);
  // At the edge of the record the sinc window does not fit: nothing moves.
  t = int32_t(voltage_data.upper(0));
  sinc_maximum_offset(2, t, f);
  EXPECT_EQ(t, int32_t(voltage_data.upper(0)));
  EXPECT_EQ(f, 0.0f);
}

TEST(TemplateZeroCrossings, SteepestCrossingPlacedBetweenPoints) {
  make_recording(2, 100);
  n_template_points = 9;
  ASSERT_TRUE(allocate_template_arrays());
  // Rising: 2 -> 3 by 3 (at 2 + 1/3) and 6 -> 7 by 2. Falling: 4 -> 5 by
  // 4 (at 4 + 2/4) and 7 -> 8 by 5 (at 7 + 1/5, the steeper).
  const float values[] = {-3.0f, -1.0f, 2.0f, 2.0f, -2.0f, -1.0f, 1.0f, -4.0f, -1.0f};
  for (int32_t p = 1; p <= 9; ++p) cluster_templates.at(1, 1, p) = values[p - 1];
  EXPECT_NEAR(template_rising_zero_crossing(1, 1), 2.0f + 1.0f / 3.0f, 1e-6f);
  platform::run_log_clear();
  EXPECT_NEAR(template_falling_zero_crossing(1, 1), 7.2f, 1e-6f);
  const std::vector<std::string> log = platform::run_log_lines();
  ASSERT_EQ(log.size(), 9u) << "one line per template point";
  EXPECT_EQ(log[0], " 1 -3");
  EXPECT_EQ(log[7], " 8 -4");
  // A template that never crosses zero (or a channel without one): 0.
  for (int32_t p = 1; p <= 9; ++p) cluster_templates.at(1, 2, p) = float(p);
  EXPECT_EQ(template_rising_zero_crossing(1, 2), 0.0f);
  EXPECT_EQ(template_falling_zero_crossing(1, 2), 0.0f);
  close_recording_for_test();
}

TEST_F(Kernels, CrossingAndSlopeFinders) {
  struct Case {
    const char* name;
    std::vector<int> samples;  // from sample 100
    int finder;                // 1 rising, 2 falling, 3 either, 4 +slope, 5 -slope
    int t;
    float f;
  };
  const std::vector<Case> cases = {
      {"rising -3 to 5", {7, 7, -3, 5, 7}, 1, 102, 3.0f / 8.0f},
      {"rising from 0 counts", {7, 7, 0, 5, 7}, 1, 102, 0.0f},
      {"rising to 0 does not", {-7, -7, -3, 0, -7}, 1, 110, 0.0f},
      {"falling 4 to -4", {-7, -7, 4, -4, -7}, 2, 102, 0.5f},
      {"either ignores zero touches", {7, 0, -7, 7, 7}, 3, 102, 0.5f},
      {"steepest rise", {1, 5, 2, 30, 31}, 4, 102, 0.5f},
      {"steepest fall", {31, 30, 2, 5, 1}, 5, 101, 0.5f},
  };
  for (const auto& tc : cases) {
    for (int64_t s = 90; s <= 130; ++s) voltage_data(s, 1) = int16_t(tc.samples.front() < 0 ? -7 : 7);
    int64_t s = 100;
    for (int v : tc.samples) voltage_data(s++, 1) = int16_t(v);
    int32_t t = 110;
    float f = -9.0f;
    switch (tc.finder) {
      case 1: alignment_point_positive_zero_crossing(1, t, 10, f); break;
      case 2: alignment_point_negative_zero_crossing(1, t, 10, f); break;
      case 3: alignment_point_zero_crossing(1, t, 10, f); break;
      case 4: alignment_point_max_positive_slope(1, t, 10, f); break;
      default: alignment_point_max_negative_slope(1, t, 10, f); break;
    }
    EXPECT_EQ(t, tc.t) << tc.name;
    EXPECT_FLOAT_EQ(f, tc.f) << tc.name;
  }
  // A constant, non-zero window: every finder keeps the time.
  for (int64_t s = 1; s <= n_samples; ++s) voltage_data(s, 2) = 9;
  int32_t t = 500, t_out = 0, s_out = 0;
  float f = 1.0f;
  alignment_point_positive_zero_crossing(2, t, 10, f);
  EXPECT_EQ(t, 500);
  EXPECT_EQ(f, 0.0f);
  alignment_point_max_negative_slope(2, t, 10, f);
  EXPECT_EQ(t, 500);
  EXPECT_EQ(f, 0.5f);
  max_positive_slope_sample(2, 500, 10, s_out);
  EXPECT_EQ(s_out, 500);
  alignment_point_centre_of_gravity(2, 500, t_out, f, 10);
  EXPECT_EQ(t_out, 500);
  EXPECT_EQ(f, 0.0f);
  // All zero: the centre of gravity of |v| keeps the time.
  for (int64_t s = 1; s <= n_samples; ++s) voltage_data(s, 3) = 0;
  alignment_point_centre_of_gravity(3, 500, t_out, f, 10);
  EXPECT_EQ(t_out, 500);
  EXPECT_EQ(f, 0.0f);
  // |v| weights at -2 and +1 with 1 and 2: c = 0, and -32768 weighs 32768.
  set_samples(3, 498, {-32768, 0, 0, 32767});
  alignment_point_centre_of_gravity(3, 500, t_out, f, 10);
  float c = float(-2.0 * 32768.0 + 1.0 * 32767.0) / float(32768.0 + 32767.0);
  float g = c + 1000.0f;
  EXPECT_EQ(t_out, 500 + int32_t(g) - 1000);
  EXPECT_FLOAT_EQ(f, g - float(int32_t(g)));
}

TEST_F(Kernels, CentreOfGravityOverNeighboursAndDispatcher) {
  for (int c = 1; c <= 3; ++c)
    for (int64_t s = 1; s <= n_samples; ++s) voltage_data(s, c) = 0;
  // v² of 9 at -3 and 1 at -2 on channel 1, 16 and 4 at -2 on its two
  // neighbours: d = (9 x -3 + 21 x -2) / 30 = -2.3.
  voltage_data(497, 1) = 3;
  voltage_data(498, 1) = 1;
  voltage_data(498, 2) = 4;
  voltage_data(498, 3) = -2;
  channel_neighbours[1] = {2, 2, 3, 0, 0, 0, 0};
  float d;
  v2_weighted_centre_of_gravity(1, 500, 5, d);
  EXPECT_NEAR(d, -2.3f, 1e-6f);
  channel_masked[3] = true;  // masked neighbours do not count
  v2_weighted_centre_of_gravity(1, 500, 5, d);
  EXPECT_NEAR(d, (-27.0f - 34.0f) / 26.0f, 1e-6f);
  channel_masked[1] = channel_masked[2] = true;
  v2_weighted_centre_of_gravity(1, 500, 5, d);
  EXPECT_EQ(d, 0.0f);
  channel_masked[1] = channel_masked[2] = channel_masked[3] = false;
  // Code 8 places the event at t + d = 497.7: sample 497, fraction 0.7.
  alignment_method = 8;
  int32_t t;
  float f;
  align_to_chosen_feature(1, 500, 5, t, f);
  EXPECT_EQ(t, 497);
  EXPECT_NEAR(f, 0.7f, 1e-6f);
  alignment_method = 9;
  align_to_chosen_feature(1, 500, 5, t, f);
  EXPECT_EQ(t, 500);
  EXPECT_EQ(f, 0.0f);
  alignment_method = 7;
  align_to_chosen_feature(1, 500, 5, t, f);
  EXPECT_EQ(f, 0.5f);
  alignment_method = 12;
  align_to_chosen_feature(1, 500, 5, t, f);
  EXPECT_EQ(t, 500);
  EXPECT_EQ(f, 0.0f);
}

// "v^2 weighted c.o.g." puts the event at t + c, c the centre of gravity:
// the sample is the largest whole sample not after t + c and the offset
// the rest, 0 <= offset < 1, whichever the sign of c.
TEST_F(Kernels, CentreOfGravityAlignmentFloorsTheEventPosition) {
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, int16_t>> samples;  // (offset from t, value) on channel 1
    int32_t t_out;
    float offset;
  };
  const std::vector<Case> cases = {
      {"c = -1.8", {{-2, 2}, {-1, 1}}, 998, 0.2f},  // (4 x -2 + 1 x -1) / 5
      {"c = +1.8", {{1, 1}, {2, 2}}, 1001, 0.8f},
      {"c = -0.2", {{-1, 1}, {0, 2}}, 999, 0.8f},
      {"c = +0.2", {{0, 2}, {1, 1}}, 1000, 0.2f},
      {"c = -2", {{-2, 3}}, 998, 0.0f},
      {"c = +2", {{2, 3}}, 1002, 0.0f},
      {"c = 0", {}, 1000, 0.0f},
  };
  alignment_method = 8;
  for (const Case& c : cases) {
    for (int64_t s = 1; s <= n_samples; ++s) voltage_data(s, 1) = 0;
    for (auto [dt, v] : c.samples) voltage_data(1000 + dt, 1) = v;
    int32_t t = 0;
    float f = -9.0f;
    align_to_chosen_feature(1, 1000, 5, t, f);
    EXPECT_EQ(t, c.t_out) << c.what;
    EXPECT_NEAR(f, c.offset, 1e-6f) << c.what;
    EXPECT_GE(f, 0.0f) << c.what;
    EXPECT_LT(f, 1.0f) << c.what;
  }
  alignment_method = 2;
}

TEST(KernelArithmetic, OffsetsAndParabola) {
  struct Case {
    int32_t t;
    float f, d;
    int32_t t_out;
    float f_out;
  };
  for (Case c : {Case{100, 0.6f, -0.3f, 100, 0.3f}, Case{100, 0.6f, 0.5f, 101, 0.1f},
                 Case{100, 0.2f, -1.5f, 98, 0.7f}}) {
    int32_t t = c.t;
    float f = c.f;
    add_fractional_offset(t, f, c.d);
    EXPECT_EQ(t, c.t_out);
    EXPECT_NEAR(f, c.f_out, 1e-4f);
  }
  std::vector<float> y(101, 0.0f);
  y[50 + 9] = 1.0f;
  y[50 + 10] = 3.0f;
  y[50 + 11] = 2.0f;
  float delta, curv;
  interpolate_peak_parabolic(y.data(), 10, delta, curv);
  EXPECT_NEAR(delta, 1.0f / 6.0f, 1e-6f);
  EXPECT_FLOAT_EQ(curv, 3.0f);
  interpolate_peak_parabolic(y.data(), 50, delta, curv);
  EXPECT_EQ(delta, 0.0f);
  EXPECT_EQ(curv, 0.0f);
}

}  // namespace
