// Savitzky-Golay coefficients and smoothing, LU decomposition, the cubic
// spline and the resampling of errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "acf/acf_smoothing.h"
#include "platform/run_log.h"

namespace {

int count_lines(const std::string& text) {
  int n = 0;
  for (const auto& l : platform::run_log_lines()) n += l == text;
  return n;
}

TEST(Savgol, FivePointQuadraticIsTheClassicTable) {
  std::vector<float> c;
  ASSERT_TRUE(savgol(c, 5, 2, 2, 0, 2));
  const float want[] = {17.0f / 35, 12.0f / 35, -3.0f / 35, -3.0f / 35, 12.0f / 35};
  ASSERT_EQ(c.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(c[std::size_t(i)], want[i], 2e-7f) << i;
  EXPECT_FLOAT_EQ(savgol_weight(c, -2), -3.0f / 35);
  EXPECT_FLOAT_EQ(savgol_weight(c, 1), 12.0f / 35);
}

TEST(Savgol, DialogDefaultsAreSymmetricAndSumToOne) {
  std::vector<float> c;
  ASSERT_TRUE(savgol(c, 15, 7, 7, 0, 6));
  EXPECT_NEAR(std::accumulate(c.begin(), c.end(), 0.0f), 1.0f, 1e-5f);
  for (int k = 1; k <= 7; ++k) EXPECT_NEAR(c[std::size_t(k)], c[std::size_t(15 - k)], 1e-5f) << k;
  // A polynomial of the filter's order passes unchanged.
  std::vector<float> y(40), out(40);
  for (int i = 0; i < 40; ++i) {
    const float t = float(i - 20) / 10.0f;
    y[std::size_t(i)] = 1.0f + t - 0.5f * t * t + 0.2f * t * t * t;
  }
  smooth_acf_points(y.data(), 40, c, out.data());
  for (int i = 7; i < 33; ++i) EXPECT_NEAR(out[std::size_t(i)], y[std::size_t(i)], 2e-4f) << i;
}

TEST(Savgol, RefusedArgumentsLeaveTheCoefficients) {
  struct Case {
    int np, nl, nr, ld, m;
  } cases[] = {{15, 7, 7, 0, 7}, {3, 1, 1, 0, 3}, {5, 2, 3, 0, 2}, {5, -1, 2, 0, 2}, {5, 2, 2, 3, 2}};
  for (const Case& k : cases) {
    platform::run_log_clear();
    std::vector<float> c = {42.0f};
    EXPECT_FALSE(savgol(c, k.np, k.nl, k.nr, k.ld, k.m)) << k.np << " " << k.m;
    EXPECT_EQ(c, std::vector<float>{42.0f});
    EXPECT_EQ(count_lines("invalid parameters for savgol"), 1);
  }
}

TEST(Savgol, ThreePointQuadraticAndEndsRenormalised) {
  std::vector<float> c;
  ASSERT_TRUE(savgol(c, 3, 1, 1, 0, 2));
  const std::vector<float> y = {3.0f, -1.0f, 4.0f, 1.0f, 5.0f};
  std::vector<float> out(5);
  smooth_acf_points(y.data(), 5, c, out.data());
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(out[std::size_t(i)], y[std::size_t(i)], 1e-5f) << "a quadratic through 3";
  // Five-point weights at the first point: offsets 0..+2 only, by their sum.
  ASSERT_TRUE(savgol(c, 5, 2, 2, 0, 2));
  smooth_acf_points(y.data(), 5, c, out.data());
  const float w0 = 17.0f / 35, w1 = 12.0f / 35, w2 = -3.0f / 35;
  EXPECT_NEAR(out[0], (w0 * 3.0f + w1 * -1.0f + w2 * 4.0f) / (w0 + w1 + w2), 1e-5f);
}

TEST(Ludcmp, SolvesAndReportsAZeroRow) {
  float a[9] = {2, 1, 0, 1, 3, 1, 0, 1, 4};  // column-major, symmetric
  int32_t indx[3];
  float d = 0;
  ASSERT_TRUE(ludcmp(a, 3, 3, indx, d));
  float b[3] = {3, 5, 5};  // solution (1, 1, 1)
  lu_back_substitute(a, 3, 3, indx, b);
  for (float v : b) EXPECT_NEAR(v, 1.0f, 1e-6f);
  platform::run_log_clear();
  float z[4] = {1, 0, 1, 0};  // second row all zero
  EXPECT_FALSE(ludcmp(z, 2, 2, indx, d));
  EXPECT_EQ(count_lines("singular matrix in ludcmp"), 1);
}

TEST(Spline, Cases) {
  {  // two knots: a straight line
    const float xa[] = {1, 2}, ya[] = {3, 5};
    float xo[20], yo[20];
    spline(xa, ya, xo, yo, 2, 20);
    EXPECT_EQ(xo[0], 1.0f);
    EXPECT_EQ(xo[19], 2.0f);
    for (int j = 0; j < 20; ++j) EXPECT_NEAR(yo[j], 3.0f + 2.0f * (xo[j] - 1.0f), 1e-5f);
  }
  {  // knots 1..n, ten outputs per knot; knots reproduced, a line stays a line
    const int n = 8;
    float xa[n], ya[n], yb[n];
    for (int i = 0; i < n; ++i) {
      xa[i] = float(i + 1);
      ya[i] = std::sin(float(i));
      yb[i] = 2.0f * xa[i] - 1.0f;
    }
    std::vector<float> xo(10 * n), yo(10 * n);
    spline(xa, ya, xo.data(), yo.data(), n, 10 * n);
    EXPECT_NEAR(xo[1] - xo[0], float(n - 1) / float(10 * n - 1), 1e-6f);
    EXPECT_EQ(xo.back(), float(n));
    EXPECT_NEAR(yo.back(), ya[n - 1], 1e-5f);
    EXPECT_NEAR(yo[0], ya[0], 1e-6f);
    spline(xa, yb, xo.data(), yo.data(), n, 10 * n);
    for (int j = 0; j < 10 * n; ++j) EXPECT_NEAR(yo[std::size_t(j)], 2.0f * xo[std::size_t(j)] - 1.0f, 1e-4f);
    // spline_value with the natural second derivatives of a line (0).
    float y2[n] = {}, y = -1;
    spline_value(xa, yb, y2, 3.5f, y, n);
    EXPECT_NEAR(y, 6.0f, 1e-5f);
  }
  {  // one knot: every output reports and takes 0
    platform::run_log_clear();
    const float xa[] = {4}, ya[] = {9};
    float xo[3], yo[3];
    spline(xa, ya, xo, yo, 1, 3);
    EXPECT_EQ(count_lines("Error in spline routine"), 3);
    EXPECT_EQ(xo[2], 4.0f);
    EXPECT_EQ(yo[2], 0.0f);
  }
}

// Counted from 1, fine point k weighs coarse point j by
// exp(-((k + 1) - (j - 1)(M - 1)/(N - 1))^2 / 800): the error profile lies
// two fine points to the left of the curve. Two coarse errors 0 and 1 on
// three fine points, worked from those weights.
TEST(ResampleErrors, ProfileTwoFinePointsLeftOfTheCurve) {
  const float e[] = {0.0f, 1.0f};
  float e2[3];
  resample_acf_errors(e, 2, e2, 3);
  // Fine point k sits (k + 1) from coarse point 1 and (k + 1) - 2 from
  // coarse point 2.
  for (int k = 1; k <= 3; ++k) {
    const double w1 = std::exp(-double((k + 1) * (k + 1)) / 800.0);
    const double w2 = std::exp(-double((k - 1) * (k - 1)) / 800.0);
    EXPECT_NEAR(e2[k - 1], w2 / (w1 + w2), 1e-6) << "fine point " << k;
  }
  EXPECT_NEAR(e2[0], 1.0 / (1.0 + std::exp(-0.005)), 1e-6) << "0.50125: tipped toward the second error";
  // A single large error among small ones: its bump peaks two fine points
  // before its coarse point's place on the fine grid.
  const int N = 20, M = 200;
  std::vector<float> big(N, 1.0f), out(M);
  big[7] = 10.0f;
  resample_acf_errors(big.data(), N, out.data(), M);
  const double place = 7.0 * (M - 1) / (N - 1);  // 73.3
  const auto top = std::max_element(out.begin(), out.end()) - out.begin();
  EXPECT_NEAR(double(top), place - 2.0, 0.75);
  std::vector<float> flat(N, 0.3f);
  resample_acf_errors(flat.data(), N, out.data(), M);
  for (float v : out) EXPECT_NEAR(v, 0.3f, 1e-6f);
}

}  // namespace
