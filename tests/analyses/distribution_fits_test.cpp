// Distribution tests and fits of the amplitude tool: the bin rule and bin
// centres, Kolmogorov-Smirnov probabilities and the normality test,
// Levene's W on hand-made heights and its grouping, the noise Gaussian, the
// double Gaussian and the linear flank slope on generated histograms.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../templates/cluster_fixture.h"
#include "amplitude_test_helpers.h"
#include "analyses/ampdist_state.h"
#include "analyses/analysis_services.h"
#include "analyses/distribution_tests.h"
#include "analyses/double_gaussian_fit.h"
#include "analyses/linear_flank_fits.h"
#include "analyses/noise_gaussian_fits.h"
#include "numerics/random_numbers.h"
#include "platform/run_log.h"

using namespace cluster_test;

namespace {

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

// One-way analysis of variance over the same ten groups: every group holds
// the pattern -2, -1, 0, 1, 2 twice around a mean of 100 (even groups) or
// 101 (odd groups). S_b = 100 x 0.5² = 25, S_w = 10 x 20 = 200, so
// F = (25 / 9) / (200 / 90) = 1.25 and P(F(9, 90) > 1.25) = 27.54 %
// (the regularised incomplete beta function I_x(45, 4.5) at
// x = 90 / 101.25, computed independently).
TEST_F(LeveneUnit, AnalysisOfVarianceWorkedExample) {
  const int32_t pattern[10] = {-2, -1, 0, 1, 2, -2, -1, 0, 1, 2};
  std::vector<int32_t> h;
  for (int32_t g = 1; g <= 10; ++g)
    for (int32_t v : pattern) h.push_back(100 + g % 2 + v);
  heights(h);
  platform::run_log_clear();
  float p = 0.0f;
  anova_f_test(p, 1, 10);
  EXPECT_NEAR(p, 27.539f, 0.01f);
  bool f_seen = false, check = false;
  for (const auto& l : platform::run_log_lines()) {
    if (l.rfind(" ANOVA, F, p=", 0) == 0) f_seen = std::fabs(std::stof(l.substr(13)) - 1.25f) < 1e-4f;
    if (l.rfind(" pcheck2=", 0) == 0) check = std::fabs(std::stof(l.substr(9)) - 1.0f) < 0.01f;
  }
  EXPECT_TRUE(f_seen) << "F = 1.25";
  EXPECT_TRUE(check) << "the 1 % point of F(3, 10) at 6.55";
  // Too few events for ten groups, or more than 50 groups: not computed.
  anova_f_test(p, 1, 51);
  EXPECT_EQ(p, -1.0f);
  close_all();
  SetUp();
  heights(std::vector<int32_t>(99, 100));
  anova_f_test(p, 1, 10);
  EXPECT_EQ(p, -1.0f);
}

// The self-test draws its 2000 values (a normal deviate of mean 10 and
// s.d. 1, then a uniform one, in turn) from ks_test_seed, -787778 at
// start-up. Such a mixture, drawn here, lies so far from a normal
// distribution that its lambda makes the probability 0 in single
// precision.
TEST(KolmogorovSmirnov, SelfTestOnTheMixture) {
  int32_t seed = -787778;
  std::vector<double> v;
  for (int i = 0; i < 1000; ++i) {
    float g = 0.0f;
    gaussian_random(seed, 10.0f, 1.0f, g);
    v.push_back(g);
    v.push_back(uniform_random(seed));
  }
  double mean = 0.0, ss = 0.0;
  for (double x : v) mean += x / double(v.size());
  for (double x : v) ss += (x - mean) * (x - mean);
  const double sd = std::sqrt(ss / double(v.size()));
  std::sort(v.begin(), v.end());
  double d = 0.0;
  for (size_t i = 0; i < v.size(); ++i) {
    const double phi = 0.5 * (1.0 + std::erf((v[i] - mean) / (sd * std::sqrt(2.0))));
    d = std::max({d, std::fabs(double(i) / 2000.0 - phi), std::fabs(double(i + 1) / 2000.0 - phi)});
  }
  const double lambda = (std::sqrt(2000.0) + 0.12 + 0.11 / std::sqrt(2000.0)) * d;
  ASSERT_GT(lambda, 7.0) << "2 exp(-2 lambda²) is below the smallest single-precision value";

  ks_test_seed = -787778;
  platform::run_log_clear();
  EXPECT_EQ(ks_self_test(), 0.0f);
  EXPECT_EQ(platform::run_log_lines(), std::vector<std::string>{" KS prob = 0"});
  EXPECT_NE(ks_test_seed, -787778) << "the draws move the seed on";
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

// Exponential flank fits: on the right, counts 5000 exp(-0.1 x) from the
// shoulder (bin 20) to the histogram's last bin (80); on the left, counts
// 10 exp(0.08 x') from the histogram's first bin (-80, x' = 0) to the
// shoulder (-20, x' = 60), x' counted from the first bin. Both are found
// from a decay of -0.02, and the noise Gaussian stays as it was.
TEST_F(HistogramFits, ExponentialFlankFits) {
  for (int32_t j = 20; j <= 80; ++j) amplitude_histogram[j] = int32_t(std::lround(5000.0 * std::exp(-0.1 * j)));
  for (int32_t j = -80; j <= -20; ++j)
    amplitude_histogram[j] = int32_t(std::lround(10.0 * std::exp(0.08 * double(j + 80))));
  right_shoulder_bin = 20;
  histogram_high_bin = 80;
  left_shoulder_bin = -20;
  histogram_low_bin = -80;
  gauss_fit_parameters.fill(0.0f);
  gauss_fit_amplitude() = 1000.0f;
  gauss_fit_mean() = 0.5f;
  gauss_fit_sigma() = 6.0f;
  const auto kept = gauss_fit_parameters;
  platform::run_log_clear();
  float amplitude = 0.0f, decay = 0.0f;
  fit_right_flank_exponential(1.0f, amplitude, decay);
  EXPECT_NEAR(decay, 0.1f, 0.001f);
  EXPECT_NEAR(amplitude, 5000.0f, 50.0f);
  EXPECT_TRUE(log_has("Fit values ="));
  EXPECT_FALSE(log_has("LM error"));
  EXPECT_EQ(gauss_fit_parameters, kept);
  platform::run_log_clear();
  fit_left_flank_exponential(1.0f, amplitude, decay);
  EXPECT_NEAR(decay, -0.08f, 0.001f);
  EXPECT_NEAR(amplitude, 10.0f, 0.2f);
  EXPECT_EQ(gauss_fit_parameters, kept);
  const auto lines = platform::run_log_lines();
  int32_t points = 0;
  for (const auto& l : lines) points += l.rfind(" fit ", 0) == 0;
  EXPECT_EQ(points, 61) << "every bin of -80..-20 listed";
  EXPECT_TRUE(log_has("bin limits are  -80 -20"));
}

// Tails in excess of a narrow noise Gaussian (peak 10000, width 10 µV)
// shaped as the skewed bell 1500 (1 + erf(0.02 x)) exp(-x² / (2·40²)): the
// bins where the Gaussian has fallen to 1 % of its peak (|x| >= 31 µV)
// carry the bell, and the fit finds its three parameters.
TEST_F(HistogramFits, SkewedTailFit) {
  auto bell = [](double x) { return 1500.0 * (1.0 + std::erf(0.02 * x)) * std::exp(-x * x / (2.0 * 40.0 * 40.0)); };
  auto noise = [](double x) { return 10000.0 * std::exp(-x * x / 200.0); };
  for (int32_t j = -300; j <= 300; ++j) amplitude_histogram[j] = int32_t(std::lround(noise(j) + bell(j)));
  histogram_low_bin = -300;
  histogram_high_bin = 300;
  gauss_fit_parameters.fill(0.0f);
  gauss_fit_amplitude() = 10000.0f;
  gauss_fit_sigma() = 10.0f;
  platform::run_log_clear();
  std::array<float, 21> p{};
  ASSERT_TRUE(fit_skewed_tails(1.0f, p));
  EXPECT_NEAR(p[1], 1500.0f, 5.0f);
  EXPECT_NEAR(p[2], 0.02f, 0.0002f);
  EXPECT_NEAR(std::fabs(p[3]), 40.0f, 0.1f);
  EXPECT_LT(p[20], 0.5f) << "root mean square residual of whole counts";
  EXPECT_GT(p[20], 0.0f) << "the residual is handed back";
  EXPECT_TRUE(log_has("Doing skewed fit"));
  EXPECT_TRUE(log_has("Skewed fit values ="));
}

// Parabolic fits of both flanks: counts of a noise Gaussian (peak 1e6,
// width 5 µV) plus an excess 10^(5 - 0.001 x²) beyond |x| = 20 µV; each
// flank's excess is log10(c - g) = 5 - 0.001 x².
TEST_F(HistogramFits, ParabolicFitsOfBothFlanks) {
  fill_gaussian_with_parabolic_flanks();
  float bl = 0, al = 0, br = 0, ar = 0, el = 0, er = 0;
  fit_both_flanks(1.0f, bl, al, br, ar, el, er);
  for (float b : {bl, br}) EXPECT_NEAR(b, -0.001f, 1e-5f);
  for (float a : {al, ar}) EXPECT_NEAR(a, 5.0f, 0.005f);
  for (float e : {el, er}) EXPECT_LT(e, 0.5f) << "hundredths of a decade";
  EXPECT_TRUE(flank_fit_parabolic);
  // A flank of nine bins above the Gaussian: the failure value.
  right_flank_end_bin = 28;
  fit_both_flanks(1.0f, bl, al, br, ar, el, er);
  EXPECT_EQ(std::bit_cast<uint32_t>(br), std::bit_cast<uint32_t>(fit_failure_value()));
  EXPECT_NEAR(bl, -0.001f, 1e-5f);
}

TEST(LeastSquaresParabola, ExactAndTooFewPoints) {
  // Points on y = 3 - 2x + 0.5x² at x = -3..3 give it back.
  std::vector<float> x, y;
  for (int32_t i = -3; i <= 3; ++i) {
    x.push_back(float(i));
    y.push_back(3.0f - 2.0f * float(i) + 0.5f * float(i * i));
  }
  float c2 = 0, c1 = 0, c0 = 0;
  ASSERT_TRUE(fit_parabola_least_squares(x.data(), y.data(), 7, c2, c1, c0));
  EXPECT_NEAR(c2, 0.5f, 1e-4f);
  EXPECT_NEAR(c1, -2.0f, 1e-4f);
  EXPECT_NEAR(c0, 3.0f, 1e-4f);
  // y = x³ at x = -2..2: by symmetry c2 = c0 = 0, and c1 = Σx⁴ / Σx² =
  // 34 / 10.
  const float cx[] = {-2, -1, 0, 1, 2}, cy[] = {-8, -1, 0, 1, 8};
  ASSERT_TRUE(fit_parabola_least_squares(cx, cy, 5, c2, c1, c0));
  EXPECT_NEAR(c2, 0.0f, 1e-5f);
  EXPECT_NEAR(c1, 3.4f, 1e-5f);
  EXPECT_NEAR(c0, 0.0f, 1e-5f);
  // Two points do not fix a parabola.
  platform::run_log_clear();
  EXPECT_FALSE(fit_parabola_least_squares(x.data(), y.data(), 2, c2, c1, c0));
  EXPECT_EQ(c2, 0.0f);
  EXPECT_TRUE(log_has("Parabola fit"));
}

TEST(Factorial, ExactUpToTwenty) {
  const std::pair<int32_t, int64_t> cases[] = {{-3, 1},           {0, 1},
                                               {1, 1},            {5, 120},
                                               {12, 479001600},   {13, 6227020800},
                                               {20, 2432902008176640000}, {21, -1}};
  for (auto [n, f] : cases) EXPECT_EQ(factorial(n), f) << n;
}

}  // namespace
