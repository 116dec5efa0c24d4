// Distribution tests and fits of the amplitude tool: the bin rule and bin
// centres, Kolmogorov-Smirnov probabilities and the normality test,
// Levene's W on hand-made heights and its grouping, the noise Gaussian, the
// double Gaussian and the linear flank slope on generated histograms.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../templates/cluster_fixture.h"
#include "analyses/ampdist_state.h"
#include "analyses/distribution_tests.h"
#include "analyses/double_gaussian_fit.h"
#include "analyses/linear_flank_fits.h"
#include "analyses/noise_gaussian_fits.h"
#include "platform/run_log.h"

using namespace cluster_test;

namespace {

bool log_has(const std::string& text) {
  for (const auto& l : platform::run_log_lines())
    if (l.find(text) != std::string::npos) return true;
  return false;
}

TEST(AmplitudeBins, RuleAndCentres) {
  struct Case {
    int32_t value, width, bin;
    float centre;  // of that bin
  } cases[] = {
      {0, 1, 0, 0.0f},    {-7, 1, -7, -7.0f},  {7, 3, 2, 6.0f},     {-7, 3, -2, -6.0f},
      {4, 3, 1, 3.0f},    {5, 2, 2, 4.5f},     {-1, 2, -1, -1.5f},  {-2, 2, -1, -1.5f},
      {-3, 2, -2, -3.5f}, {9, 4, 2, 9.5f},     {-4, 4, -1, -2.5f},  {1, 2, 0, 0.5f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(histogram_bin_of(c.value, c.width), c.bin) << c.value << " width " << c.width;
    EXPECT_FLOAT_EQ(bin_position(c.bin, c.width), c.centre) << c.value << " width " << c.width;
  }
  EXPECT_FLOAT_EQ(bin_position(-3, 4), -10.5f);
  EXPECT_FLOAT_EQ(bin_position(-3, 5), -15.0f);
  EXPECT_FLOAT_EQ(bin_position(2, 6), 14.5f) << "the centre of 12..17";
  // Every value of an even bin lies within half a width of its centre.
  for (int32_t v = -20; v <= 20; ++v)
    EXPECT_LE(std::fabs(float(v) - bin_position(histogram_bin_of(v, 4), 4)), 1.5f) << v;
}

TEST(KolmogorovSmirnov, ProbabilityTextbookValues) {
  struct Case {
    float lambda, q, tolerance;
  } cases[] = {{0.0f, 1.0f, 0.0f},         {1.0f, 0.2700f, 5e-5f},      {1.358f, 0.0500f, 5e-5f},
               {3.0f, 3.05e-8f, 0.01e-8f}, {0.5f, 0.9639f, 5e-5f},       {40.0f, 0.0f, 0.0f}};
  for (const Case& c : cases) EXPECT_NEAR(ks_probability(c.lambda), c.q, c.tolerance) << c.lambda;
}

TEST(KolmogorovSmirnov, NormalityTest) {
  // Normal quantiles at (i − 0.5)/n: as normal as n values can be.
  const int32_t n = 400;
  std::vector<float> v(n);
  for (int32_t i = 0; i < n; ++i) {
    double u = (i + 0.5) / n;
    // Inverse of the normal distribution by bisection on erf.
    double lo = -10, hi = 10;
    for (int it = 0; it < 100; ++it) {
      double mid = 0.5 * (lo + hi);
      (0.5 * (1 + std::erf(mid / std::sqrt(2.0))) < u ? lo : hi) = mid;
    }
    v[size_t((i * 7919) % n)] = float(50.0 + 10.0 * lo);  // shuffled
  }
  float p = 0.0f;
  ks_normal_test(v.data(), n, p);
  EXPECT_GT(p, 0.99f);
  EXPECT_TRUE(std::is_sorted(v.begin(), v.end())) << "the values are left sorted";
  // 2000 uniform values: far from normal at this size.
  std::vector<float> u(2000);
  for (size_t i = 0; i < u.size(); ++i) u[i] = float((i * 37) % 100);
  ks_normal_test(u.data(), int32_t(u.size()), p);
  EXPECT_LT(p, 0.01f);
  // No spread, or too few values: not computed.
  std::vector<float> flat(10, 3.0f);
  ks_normal_test(flat.data(), 10, p);
  EXPECT_EQ(p, -1.0f);
  ks_normal_test(flat.data(), 1, p);
  EXPECT_EQ(p, -1.0f);
}

TEST(Levene, Grouping) {
  for (int32_t j = 1; j <= 100; ++j) EXPECT_EQ(levene_group(j, 100, 10), (j - 1) / 10 + 1) << j;
  std::vector<int32_t> size(11, 0);
  for (int32_t j = 1; j <= 105; ++j) ++size[size_t(levene_group(j, 105, 10))];
  EXPECT_EQ(levene_group(11, 105, 10), 1);
  EXPECT_EQ(levene_group(12, 105, 10), 2);
  for (int32_t g = 1; g <= 10; ++g) EXPECT_TRUE(size[size_t(g)] == 10 || size[size_t(g)] == 11) << g;
}

// Events of unit 1 on channel 1 whose peak-to-peak heights are given: a
// trough of -(h - 20) and a peak of +20 six samples later on a silent
// record.
class LeveneUnit : public ::testing::Test {
 protected:
  void SetUp() override {
    make_line_recording(1, 200000, 40.0f, 0.0f);
    ensure_template_channels();
    template_channels(1, 1) = 1;
    n_template_channels[1] = 1;
  }
  void TearDown() override { close_all(); }
  void heights(const std::vector<int32_t>& h) {
    int32_t t = 200;
    for (int32_t v : h) {
      voltage_data(t, 1) = int16_t(-(v - 20));
      voltage_data(t + 6, 1) = 20;
      add_event(t, 0.0f, 1, 1);
      t += 1000;
    }
    n_clusters = 1;
  }
};

TEST_F(LeveneUnit, WorkedExample) {
  const int32_t pattern[10] = {-2, -1, 0, 1, 2, -2, -1, 0, 1, 2};
  std::vector<int32_t> h;
  for (int32_t g = 1; g <= 10; ++g)
    for (int32_t v : pattern) h.push_back(100 + g * v);
  heights(h);
  platform::run_log_clear();
  float p = 0.0f;
  levene_w_test(p, 1, 10);
  EXPECT_NEAR(p, 5.07e-4f, 0.01e-4f);
  ASSERT_TRUE(log_has("Levene's W, prob.="));
  bool w_seen = false;
  for (const auto& l : platform::run_log_lines())
    if (l.find("Levene's W") != std::string::npos) w_seen = l.find("5.510") != std::string::npos;
  EXPECT_TRUE(w_seen) << "W = 5.5102";
  // The fixed check of the incomplete beta function: F = 6.55 with 3 and
  // 10 degrees of freedom lies at the 1 % point.
  bool check = false;
  for (const auto& l : platform::run_log_lines())
    if (l.rfind(" pcheck1=", 0) == 0) check = std::fabs(std::stof(l.substr(9)) - 1.0f) < 0.01f;
  EXPECT_TRUE(check);
}

TEST_F(LeveneUnit, TooFewEventsOrGroups) {
  heights(std::vector<int32_t>(99, 100));
  float p = 0.0f;
  levene_w_test(p, 1, 10);
  EXPECT_EQ(p, -1.0f) << "99 events in 10 groups";
  levene_w_test(p, 1, 51);
  EXPECT_EQ(p, -1.0f);
}

// Histograms of generated values, bin width 1, 1 µV per A/D unit.
class HistogramFits : public ::testing::Test {
 protected:
  void SetUp() override {
    amplitude_histogram.fill(0);
    ampdist_bin_width = 1;
  }
  void TearDown() override {
    amplitude_histogram.fill(0);
    gauss_fit_parameters.fill(0.0f);
  }
  void draw(std::mt19937& gen, int32_t n, float sigma) {
    std::normal_distribution<float> nd(0.0f, sigma);
    for (int32_t i = 0; i < n; ++i) {
      int32_t v = int32_t(std::nearbyint(nd(gen)));
      if (v >= -2000 && v <= 2000) ++amplitude_histogram[v];
    }
  }
};

TEST_F(HistogramFits, NoiseGaussianWithinOnePercent) {
  std::mt19937 gen(11);
  draw(gen, 1000000, 10.0f);
  fit_amplitude_gaussian(1.0f);
  EXPECT_NEAR(gauss_fit_sigma(), 10.0f, 0.1f);
  EXPECT_NEAR(gauss_fit_mean(), 0.0f, 0.1f);
  // At 2 µV per A/D unit the width doubles.
  fit_amplitude_gaussian(2.0f);
  EXPECT_NEAR(gauss_fit_sigma(), 20.0f, 0.2f);
}

TEST_F(HistogramFits, DoubleGaussianRecoversBothWidths) {
  std::mt19937 gen(5);
  draw(gen, 900000, 8.0f);
  draw(gen, 100000, 30.0f);
  fit_double_gaussian(1.0f);
  const auto& a = gauss_fit_parameters;
  float narrow = std::min(std::fabs(a[3]), std::fabs(a[5])), wide = std::max(std::fabs(a[3]), std::fabs(a[5]));
  EXPECT_NEAR(narrow, 8.0f, 0.4f);
  EXPECT_NEAR(wide, 30.0f, 1.5f);
}

// Counts halving from bin to bin outward: log10 of the counts falls by
// log10(2) per bin, so the slope is log10(2) / (w·s) per µV.
TEST_F(HistogramFits, LinearFlankSlope) {
  struct Case {
    int32_t width;
    float scale;
  } cases[] = {{1, 1.0f}, {2, 0.5f}, {3, 2.0f}};
  for (const Case& c : cases) {
    amplitude_histogram.fill(0);
    ampdist_bin_width = c.width;
    for (int32_t j = 0; j <= 15; ++j) amplitude_histogram[20 + j] = 1 << (20 - j);
    right_shoulder_bin = 20;
    right_flank_end_bin = 35;
    float slope = 0, intercept = 0, r = 0, error = 0;
    fit_right_flank_linear(c.scale, slope, intercept, r, error);
    EXPECT_NEAR(slope, std::log10(2.0f) / (float(c.width) * c.scale), 1e-4f) << c.width;
    EXPECT_NEAR(error, 0.0f, 0.01f);
  }
  // Fewer than 10 occupied bins: the failure value in every output.
  amplitude_histogram.fill(0);
  for (int32_t j = 0; j < 5; ++j) amplitude_histogram[20 + j] = 100;
  float slope = 0, intercept = 0, r = 0, error = 0;
  fit_right_flank_linear(1.0f, slope, intercept, r, error);
  EXPECT_EQ(std::bit_cast<uint32_t>(slope), std::bit_cast<uint32_t>(fit_failure_value()));
}

}  // namespace
