// Incomplete beta and gamma functions, t tests, straight-line fits, root
// finding and minimisation against known values.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numerics/incomplete_beta.h"
#include "numerics/line_fits.h"
#include "numerics/root_finding.h"
#include "platform/run_log.h"

namespace {

// Compares numerical routines with closed forms and hand-worked results, and treats the run log as
// a second output: a bad argument must leave an exact line there, good ones nothing. The log
// outlives a single test, so this fixture empties it before each one and lines() then shows only
// what that test caused. Aliases of the fixture give each topic its own suite name with the same
// set-up. The fit tests do without it, since they look at return values, output arguments and the
// shared fitexy_work instead.
class WithRunLog : public ::testing::Test {
 protected:
  void SetUp() override { platform::run_log_clear(); }
  std::vector<std::string> lines() const { return platform::run_log_lines(); }
};

using IncompleteBeta = WithRunLog;

TEST_F(IncompleteBeta, LogGamma) {
  EXPECT_NEAR(log_gamma(1.0f), 0.0f, 1e-6f);
  EXPECT_NEAR(log_gamma(2.0f), 0.0f, 1e-6f);
  EXPECT_NEAR(log_gamma(0.5f), 0.5723649f, 1e-6f);
  // Γ(10) = 9! = 362880, whose logarithm is about 12.8; single-precision steps are near 1e-6
  // there, hence the wider tolerance.
  EXPECT_NEAR(log_gamma(10.0f), std::lgamma(10.0f), 1e-5f);
}

TEST_F(IncompleteBeta, KnownValues) {
  EXPECT_EQ(betai(2.0f, 3.0f, 0.0f), 0.0f);
  EXPECT_EQ(betai(2.0f, 3.0f, 1.0f), 1.0f);
  EXPECT_NEAR(betai(1.0f, 1.0f, 0.5f), 0.5f, 1e-6f);
  // I_x(2, 3) = x²(6 − 8x + 3x²) ... closed form: 6x² − 8x³ + 3x⁴.
  for (float x : {0.1f, 0.3f, 0.6f, 0.9f})
    EXPECT_NEAR(betai(2.0f, 3.0f, x), 6 * x * x - 8 * x * x * x + 3 * x * x * x * x, 2e-6f) << x;
  // Uses the symmetry I_x(a, b) = 1 − I_(1−x)(b, a), with x on both sides of the distribution's
  // mean 2.5 / 9.5 = 0.263.
  for (float x : {0.05f, 0.4f, 0.77f})
    EXPECT_NEAR(betai(2.5f, 7.0f, x), 1.0f - betai(7.0f, 2.5f, 1.0f - x), 2e-6f) << x;
  EXPECT_TRUE(lines().empty());
}

TEST_F(IncompleteBeta, ArgumentOutsideZeroToOne) {
  // Out-of-range x gives 1 on either side, so −0.1 does not give the 0 that x = 0 does; each call
  // adds one log line.
  EXPECT_EQ(betai(1.0f, 1.0f, -0.1f), 1.0f);
  EXPECT_EQ(betai(1.0f, 1.0f, 1.5f), 1.0f);
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_EQ(lines()[0], "Error in argument x to betai function");
}

TEST_F(IncompleteBeta, ContinuedFractionThatDoesNotConverge) {
  // Called directly and for its log line only: large a and b need more terms of the fraction than
  // the iteration limit allows.
  betacf(1e7f, 1e7f, 0.5f);
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0], "a or b too big,or MAXIT too small in betacf");
}

TEST_F(IncompleteBeta, TTests) {
  float p = -1, t = -1;
  // t = 1 · √10 / 1 = 3.1623. This routine gives p in percent, 1.15 rather than 0.0115, while
  // t_test_two_sample below gives a fraction from 0 to 1.
  t_test_significance(1.0f, 1.0f, 10, p, t);
  EXPECT_NEAR(t, 3.1623f, 1e-4f);
  EXPECT_FLOAT_EQ(p, 1.15f);
  t_test_significance(0.0f, 2.0f, 10, p, t);
  EXPECT_EQ(t, 0.0f);
  EXPECT_FLOAT_EQ(p, 100.0f);
  // t is about 5477 with 29 degrees of freedom, so the probability is far below what single
  // precision can hold.
  t_test_significance(1000.0f, 1.0f, 30, p, t);
  EXPECT_EQ(p, 0.0f);
  // Degenerate samples give defined values, never NaN.
  t_test_significance(1.0f, 0.0f, 10, p, t);
  EXPECT_EQ(t, 0.0f);
  EXPECT_EQ(p, 100.0f);
  t_test_significance(1.0f, 1.0f, 1, p, t);
  EXPECT_EQ(p, 100.0f);
  t_test_two_sample(3.0f, 3.0f, 1.0f, 2.0f, 10, 12, p, t);
  EXPECT_EQ(t, 0.0f);
  EXPECT_FLOAT_EQ(p, 1.0f);
  // t = (1 − 0) / √(1/10 + 1/10) = 2.2361, with 18 degrees of freedom.
  t_test_two_sample(1.0f, 0.0f, 1.0f, 1.0f, 10, 10, p, t);
  EXPECT_NEAR(t, 2.2361f, 1e-4f);
  EXPECT_NEAR(p, 0.0382f, 5e-4f);
  // One value in each sample leaves 1 + 1 − 2 = 0 degrees of freedom, so the answer is "no
  // difference shown", p = 1.
  t_test_two_sample(1.0f, 0.0f, 1.0f, 1.0f, 1, 1, p, t);
  EXPECT_EQ(p, 1.0f);
  EXPECT_TRUE(lines().empty());
}

using IncompleteGamma = WithRunLog;

TEST_F(IncompleteGamma, KnownValues) {
  // Closed forms: Q(1, x) = e^−x, so e^−2 here, and Q(1/2, x²) = erfc(x), so erfc(1) on the next
  // line.
  EXPECT_NEAR(gammq(1.0f, 2.0f), 0.1353353f, 1e-6f);
  EXPECT_NEAR(gammq(0.5f, 1.0f), 0.1572992f, 1e-6f);
  EXPECT_NEAR(gammq(3.0f, 0.0f), 1.0f, 1e-7f);
  EXPECT_NEAR(gammq(5.0f, 3.0f), 0.8152632f, 1e-6f);  // series branch
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(gammq(-1.0f, 1.0f), 0.0f);
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0], "Bad argument to routine gammq");
  // The quiet form signals a bad argument by −1, a value no probability can have, and the log must
  // stay at its one line.
  EXPECT_EQ(gammq_quiet(0.0f, 1.0f), -1.0f);
  EXPECT_EQ(lines().size(), 1u);
  EXPECT_NEAR(gammq_quiet(1.0f, 2.0f), 0.1353353f, 1e-6f);
}

TEST(MeanAndVariance, OneToFour) {
  const float data[] = {1, 2, 3, 4};
  float mean = 0, variance = 0;
  mean_and_variance(data, 4, mean, variance);
  EXPECT_FLOAT_EQ(mean, 2.5f);
  // The squared deviations sum to 5 and are divided by n − 1 = 3, not by n.
  EXPECT_FLOAT_EQ(variance, 5.0f / 3.0f);
}

TEST(FitLine, WeightedAndUnweighted) {
  const float x[] = {1, 2, 3, 4, 5}, y[] = {3.1f, 4.9f, 7.2f, 8.8f, 11.0f};
  const float sig[] = {0.2f, 0.2f, 0.2f, 0.2f, 0.2f};
  float a, b, siga, sigb, chi2, q;
  // With the flag at 0 the errors in sig are not used: q is 1 and sigb comes from the scatter,
  // √(chi2 / (5 − 2)) / √Σ(x − 3)², where the last sum is 10. The residuals 0.04, −0.13, 0.2,
  // −0.17 and 0.06 give chi2 = 0.091.
  fit_line(x, y, 5, sig, 0, a, b, siga, sigb, chi2, q);
  EXPECT_NEAR(b, 1.97f, 1e-5f);
  EXPECT_NEAR(a, 1.09f, 1e-5f);
  EXPECT_EQ(q, 1.0f);
  EXPECT_NEAR(chi2, 0.091f, 1e-5f);
  EXPECT_NEAR(sigb, std::sqrt(0.091f / 3.0f) / std::sqrt(10.0f), 1e-5f);
  // With the flag at 1 each residual is divided by its 0.2, so chi2 = 0.091 / 0.04 = 2.275, and
  // sigb follows from sig alone, whatever the scatter.
  fit_line(x, y, 5, sig, 1, a, b, siga, sigb, chi2, q);
  EXPECT_NEAR(b, 1.97f, 1e-5f);
  EXPECT_NEAR(chi2, 0.091f / 0.04f, 1e-4f);
  EXPECT_NEAR(q, gammq(1.5f, 0.5f * chi2), 1e-6f);
  EXPECT_NEAR(sigb, 0.2f / std::sqrt(10.0f), 1e-6f);
  // Two points leave no degrees of freedom, which would make the first argument of gammq 0; q has
  // to be 1 instead.
  fit_line(x, y, 2, sig, 1, a, b, siga, sigb, chi2, q);
  EXPECT_EQ(q, 1.0f);
  fit_line(x, y, 2, sig, 0, a, b, siga, sigb, chi2, q);
  EXPECT_EQ(siga, 0.0f);  // two points: no scatter to scale by
}

TEST(Fitexy, LineThroughExactPoints) {
  const float x[] = {1, 2, 3, 4, 5}, y[] = {2, 4, 6, 8, 10};
  const float err[] = {0.1f, 0.1f, 0.1f, 0.1f, 0.1f};
  // The 99s make an output that was never written fail the checks on it below.
  float a = 99, b = 99, siga = 99, sigb = 99, chi2 = 99, q = 99;
  EXPECT_TRUE(fitexy(x, y, 5, err, err, a, b, siga, sigb, chi2, q));
  EXPECT_NEAR(b, 2.0f, 1e-3f);
  EXPECT_NEAR(a, 0.0f, 1e-3f);
  EXPECT_NEAR(chi2, 0.0f, 1e-3f);
  EXPECT_NEAR(q, 1.0f, 1e-3f);
  EXPECT_GT(sigb, 0.0f);
  EXPECT_LT(sigb, 0.2f);
}

TEST(Fitexy, NoisyLineWithErrorsInBoth) {
  std::vector<float> x, y, sx, sy;
  for (int i = 0; i < 40; ++i) {
    // Sines stand in for noise, so each run sees the same data. Their amplitudes equal the stated
    // errors but their mean square is half of that, which keeps chi2 below the 38 degrees of
    // freedom and q above 0.5.
    x.push_back(float(i) + 0.3f * std::sin(1.7f * float(i)));
    y.push_back(-3.0f + 0.5f * float(i) + 0.4f * std::cos(2.3f * float(i)));
    sx.push_back(0.3f);
    sy.push_back(0.4f);
  }
  float a, b, siga, sigb, chi2, q;
  ASSERT_TRUE(fitexy(x.data(), y.data(), 40, sx.data(), sy.data(), a, b, siga, sigb, chi2, q));
  EXPECT_NEAR(b, 0.5f, 0.02f);
  EXPECT_NEAR(a, -3.0f, 0.3f);
  EXPECT_GT(q, 0.5f);
  EXPECT_LT(sigb, 0.05f);
  EXPECT_LT(siga, 0.5f);
}

TEST(Fitexy, RefusesTooManyOrTooFewPoints) {
  std::vector<float> v(1001, 1.0f);
  float a = 7, b = 7, siga = 7, sigb = 7, chi2 = 7, q = 7;
  fitexy_work.count = 3;
  EXPECT_FALSE(fitexy(v.data(), v.data(), 1001, v.data(), v.data(), a, b, siga, sigb, chi2, q));
  EXPECT_FALSE(fitexy(v.data(), v.data(), 2, v.data(), v.data(), a, b, siga, sigb, chi2, q));
  // Six outputs still at 7 add up to 42: a refused call changes neither them nor the shared work
  // area.
  EXPECT_EQ(a + b + siga + sigb + chi2 + q, 42.0f);
  EXPECT_EQ(fitexy_work.count, 3);
}

TEST(Fitexy, ZeroVarianceGetsTheLargeWeight) {
  // fitexy_chi2 takes its points from fitexy_work rather than from arguments, so the test fills
  // that in by hand.
  fitexy_work.count = 2;
  fitexy_work.chi2_offset = 0;
  fitexy_work.x[0] = 0;
  fitexy_work.y[0] = 0;
  fitexy_work.sigx[0] = 1;
  fitexy_work.sigy[0] = 0;
  fitexy_work.x[1] = 1;
  fitexy_work.y[1] = 1;
  fitexy_work.sigx[1] = 1;
  fitexy_work.sigy[1] = 1;
  // At 0 the line is flat and sigx drops out. Point 0 then has variance 0, which gets the weight
  // 1e30 in place of 1/0; point 1 has variance 1 and weight 1.
  fitexy_chi2(0.0f);
  EXPECT_EQ(fitexy_work.weight[0], 1e30f);
  EXPECT_EQ(fitexy_work.weight[1], 1.0f);
}

using RootFinding = WithRunLog;

TEST_F(RootFinding, Zbrent) {
  EXPECT_NEAR(zbrent([](float x) { return x * x - 2; }, 1.0f, 2.0f, 1e-6f), std::sqrt(2.0f), 1e-6f);
  int calls = 0;
  EXPECT_EQ(zbrent([&](float x) { ++calls; return x - 3; }, 0.0f, 3.0f, 1e-6f), 3.0f);
  // The root is an end of the interval, so evaluating the two ends must be enough.
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(lines().empty());
  float r = zbrent([](float x) { return x * x + 1; }, 0.0f, 1.0f, 1e-6f);
  EXPECT_FALSE(std::isnan(r));
  ASSERT_GE(lines().size(), 1u);
  // The numbers are the function at both ends, 1 and 2, then the ends themselves, 0 and 1.
  EXPECT_EQ(lines()[0], "root must be bracketed for zbrent 1 2 0 1");
}

TEST_F(RootFinding, BracketMinimum) {
  auto f = [](float x) { return (x - 1) * (x - 1); };
  // The second start points uphill; the search has to turn round and reach the same bracket. From
  // 0 and 0.1 it steps to 0.1 + 1.618 · 0.1 = 0.2618, the parabola through the three points puts
  // the minimum at 1, and the next step is 1 + 1.618 · (1 − 0.2618) = 2.1944.
  for (auto start : {std::pair{0.0f, 0.1f}, std::pair{0.1f, 0.0f}}) {
    float ax = start.first, bx = start.second, cx = 0, fa = 0, fb = 0, fc = 0;
    bracket_minimum(ax, bx, cx, fa, fb, fc, f);
    EXPECT_NEAR(ax, 0.2618f, 1e-3f);
    EXPECT_NEAR(bx, 1.0f, 1e-3f);
    EXPECT_NEAR(cx, 2.1944f, 1e-3f);
    EXPECT_LE(fb, fa);
    EXPECT_LE(fb, fc);
  }
  // A constant function: the walk ends after its step limit.
  float ax = 0, bx = 1, cx = 0, fa = 0, fb = 0, fc = 0;
  bracket_minimum(ax, bx, cx, fa, fb, fc, [](float) { return 5.0f; });
  EXPECT_EQ(fb, 5.0f);
}

TEST_F(RootFinding, Brent) {
  float xmin = 0;
  // The middle point must lie below both ends: f(0.5) = 0.25 against f(0) = 1 and f(3) = 4. An
  // error of 1e-3 in xmin changes the value by only 1e-6.
  float value = brent(0.0f, 0.5f, 3.0f, [](float x) { return (x - 1) * (x - 1); }, 0.001f, xmin);
  EXPECT_NEAR(xmin, 1.0f, 1e-3f);
  EXPECT_NEAR(value, 0.0f, 1e-6f);
  EXPECT_TRUE(lines().empty());
  // A tolerance far below single precision cannot be met: one line, a result all the same.
  brent(0.0f, 0.5f, 3.0f, [](float x) { return std::fabs(x - 1.0f) + std::sin(1000.0f * x) * 1e-3f; }, 1e-12f,
        xmin);
  EXPECT_FALSE(std::isnan(xmin));
}

}  // namespace
