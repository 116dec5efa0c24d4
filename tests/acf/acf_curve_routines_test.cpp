// Kernel smoothing, peak fit quality, covariance and sorted eigenvectors.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "acf/acf_curve_routines.h"
#include "acf/acf_settings.h"

namespace {

// A weighted average whose weights sum to one returns a constant unchanged, even near the ends
// where the kernel is cut off. All three smoothers are held to this with the same curve.
TEST(AcfCurveRoutines, ConstantCurvesStayConstant) {
  const int32_t n = 30, nout = 120;
  std::vector<float> x(n), y(n, 2.5f), xout(nout), yout(nout), widths(nout);
  std::vector<int32_t> counts(n, 40);
  // Positions are evenly spaced in the logarithm, from 1 up to 10^2.9, about 794.
  for (int32_t i = 0; i < n; ++i) x[std::size_t(i)] = std::pow(10.0f, 0.1f * float(i));
  std::vector<float> g = y;
  gaussian_smooth(g.data(), n, 3.0f);
  for (float v : g) EXPECT_NEAR(v, 2.5f, 1e-5f);
  log_kernel_smooth(x.data(), y.data(), n, xout.data(), yout.data(), nout, 0.2f);
  for (float v : yout) EXPECT_NEAR(v, 2.5f, 1e-5f);
  EXPECT_NEAR(xout.front(), x.front(), 1e-5f);
  // The tolerance is relative because neighbouring floats near 794 already lie about 6e-5 apart,
  // more than the absolute 1e-5 used at the front.
  EXPECT_NEAR(xout.back(), x.back(), x.back() * 1e-5f);
  // The call below takes no smoothing width, so the state is reset to keep the expected widths
  // independent of earlier tests.
  reset_acf_state();
  adaptive_log_smooth(x.data(), y.data(), n, xout.data(), yout.data(), widths.data(), nout, counts.data());
  for (float v : yout) EXPECT_NEAR(v, 2.5f, 1e-5f);
  // Largest count 40: M = 5 - log10 40; widths from 10 M down to 10 x 0.5.
  EXPECT_NEAR(widths.front(), 10.0f * (5.0f - std::log10(40.0f)), 1e-4f);
  EXPECT_NEAR(widths.back(), 5.0f, 1e-5f);
  // A smoothed step is monotone and keeps its ends' levels near the ends.
  std::vector<float> step(n);
  for (int32_t i = 0; i < n; ++i) step[std::size_t(i)] = i < n / 2 ? 0.0f : 1.0f;
  gaussian_smooth(step.data(), n, 2.0f);
  // Only the order of neighbours is checked: averaging must not overshoot on either side of the
  // step between points 15 and 16.
  for (int32_t i = 1; i < n; ++i) EXPECT_GE(step[std::size_t(i)], step[std::size_t(i - 1)]);
}

TEST(AcfCurveRoutines, PeakFitQuality) {
  std::vector<float> y(12), curve(120);
  for (int32_t j = 0; j < 120; ++j) curve[std::size_t(j)] = 1.0f + float(j % 7);
  // The curve is ten times finer than the data: data point i, counted from 1, lies at curve index
  // 10 (i - 1) + 1, so index 61 is point 7.
  for (int32_t i = 0; i < 12; ++i) y[std::size_t(i)] = curve[std::size_t(10 * i)];
  EXPECT_EQ(peak_fit_gof(y.data(), 12, curve.data(), 120, 61, 30.0f, 30.0f), 0.0f) << "the curve passes through";
  // Peak at curve index 1, widths of 30: points 1..5 only.
  y[0] += 3.0f;
  float f = 0.0f;
  // The five curve values are 1, 4, 7, 3 and 6, so f = 21. With the one error of 3 the expected
  // quality is sqrt(9 / 5) * 100 / 21, about 6.39.
  for (int32_t i = 0; i < 5; ++i) f += curve[std::size_t(10 * i)];
  EXPECT_NEAR(peak_fit_gof(y.data(), 12, curve.data(), 120, 1, 30.0f, 30.0f), std::sqrt(9.0f / 5.0f) * 100.0f / f,
              1e-4f);
  std::vector<float> zero(120, 0.0f);
  // A curve of zeros leaves nothing to divide by, which is reported as -1.
  EXPECT_EQ(peak_fit_gof(y.data(), 12, zero.data(), 120, 61, 30.0f, 30.0f), -1.0f);
}

TEST(AcfCurveRoutines, CovarianceAndSortedEigenvectors) {
  std::vector<float> data(3 * 200, 0.0f);
  data[0] = 1.0f;
  data[200] = 2.0f;
  data[400] = 3.0f;
  float cov = 0.0f;
  // One variable with three observations, 200 entries apart in the array. Around the mean 2 the
  // squares sum to 2, and the divisor is 3 rather than 2, giving 2/3.
  simple_covariance_matrix(data.data(), 1, 3, &cov);
  EXPECT_NEAR(cov, 2.0f / 3.0f, 1e-6f);
  float a[9] = {1, 0, 0, 0, -3, 0, 0, 0, 2}, v[9], d[3];
  // Starts as true so that the routine has to clear it itself.
  bool failed = true;
  jacobi_sorted_by_magnitude(a, v, d, 3, failed);
  ASSERT_FALSE(failed);
  // Sorting goes by magnitude but the sign is kept, so -3 comes before 2 and 1.
  EXPECT_EQ(d[0], -3.0f);
  EXPECT_EQ(d[1], 2.0f);
  EXPECT_EQ(d[2], 1.0f);
  const float want[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};  // columns e2, e3, e1
  // An eigenvector is defined only up to its sign, hence the magnitudes.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(std::fabs(v[i]), want[i]) << i;
}

}  // namespace
