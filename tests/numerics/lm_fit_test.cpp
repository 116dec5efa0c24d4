// Levenberg-Marquardt fitting and its models: recovery of known parameters
// from synthetic data, the status rules, and the models' special points.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "numerics/fit_models.h"
#include "numerics/lm_fit.h"
#include "platform/run_log.h"

namespace {

// Fills fit_data with n points of model code at parameters truth, x from
// x0 in steps dx, plus a small deterministic ripple as noise.
void make_gaussian_data(int32_t n, float height, float centre, float width, float noise) {
  // Model 4 reads its points from fit_x and fit_y and takes height, centre and width as a[0] to
  // a[2].
  fit_data.fit_model = 4;
  fit_data.fit_n_points = n;
  for (int32_t i = 0; i < n; ++i) {
    // The n points span -10 to 10 with both ends included, so n must be at least 2; n = 1 would
    // divide by zero.
    const float x = -10.0f + 20.0f * float(i) / float(n - 1);
    fit_data.fit_x[i] = x;
    // The ripple is a sine of the index rather than random noise, so each run fits the same data;
    // with noise 0 the points lie on the curve itself.
    fit_data.fit_y[i] = height * std::exp(-(x - centre) * (x - centre) / (2 * width * width)) +
                        noise * std::sin(7.3f * float(i));
  }
}

TEST(LmFit, RecoversAGaussian) {
  make_gaussian_data(200, 50.0f, 1.5f, 2.0f, 0.5f);
  // Three parameters are fitted, but the array needs 20 elements because lm_fit leaves the
  // residual in a[19].
  float a[20] = {40.0f, 0.0f, 3.0f};
  const int32_t ia[3] = {1, 1, 1};
  int32_t niter = 0;
  // Status is true for failure, so it starts as true and the fit has to clear it.
  bool status = true;
  lm_fit(a, ia, 3, 500, niter, status);
  EXPECT_FALSE(status);
  EXPECT_NEAR(a[0], 50.0f, 0.3f);
  EXPECT_NEAR(a[1], 1.5f, 0.02f);
  // The width enters the model only as a square, so the fit may end on either sign.
  EXPECT_NEAR(std::fabs(a[2]), 2.0f, 0.02f);
  // A sine of amplitude 0.5 has a root mean square of 0.5/√2, about 0.354.
  EXPECT_NEAR(a[19], 0.5f / std::sqrt(2.0f), 0.05f);  // rms of the ripple
}

TEST(LmFit, RecoversAGaussianOnThePlane) {
  fit_data.fit_model = 1;
  int32_t n = 0;
  // An 11 by 11 grid from -100 to 100 in steps of 20, 121 points in all. The true centre (13, -7)
  // lies between grid points, so no sample gives it away.
  for (int gx = -5; gx <= 5; ++gx) {
    for (int gy = -5; gy <= 5; ++gy) {
      const float x = 20.0f * float(gx), y = 20.0f * float(gy);
      fit_data.fit_x[n] = x;
      fit_data.fit_y[n] = y;
      fit_data.fit_z[n] = 300.0f * std::exp(-((x - 13) * (x - 13) + (y + 7) * (y + 7)) / (2 * 35.0f * 35.0f));
      ++n;
    }
  }
  // Model 1 uses fit_x and fit_y as coordinates and fit_z as the value; the count is set once the
  // points are filled.
  fit_data.fit_n_points = n;
  float a[20] = {200.0f, 0.0f, 0.0f, 50.0f};
  const int32_t ia[4] = {1, 1, 1, 1};
  int32_t niter = 0;
  bool status = true;
  lm_fit(a, ia, 4, 500, niter, status);
  EXPECT_FALSE(status);
  EXPECT_NEAR(a[0], 300.0f, 0.5f);
  EXPECT_NEAR(a[1], 13.0f, 0.05f);
  EXPECT_NEAR(a[2], -7.0f, 0.05f);
  EXPECT_NEAR(std::fabs(a[3]), 35.0f, 0.05f);
}

TEST(LmFit, HeldParameterKeepsItsStartingValue) {
  make_gaussian_data(100, 20.0f, 0.0f, 1.0f, 0.0f);
  float a[20] = {15.0f, 0.25f, 1.5f};
  // A 0 in ia holds the parameter at its start. The centre is held 0.25 off the true one, so the
  // height cannot be expected to reach 20 exactly, and the test asks only that it rose from 15.
  const int32_t ia[3] = {1, 0, 1};
  int32_t niter = 0;
  bool status = true;
  lm_fit(a, ia, 3, 500, niter, status);
  // Exact equality is meant: a held parameter must not pick up even a rounding error.
  EXPECT_EQ(a[1], 0.25f);
  EXPECT_GT(a[0], 15.0f);
}

TEST(LmFit, StatusRules) {
  const int32_t all_free[3] = {1, 1, 1};
  const int32_t none_free[3] = {0, 0, 0};
  struct Case {
    const char* what;
    bool exact_start;
    const int32_t* ia;
    int32_t itmax;
    int32_t n_points;
    bool status;
    int32_t niter;  // -1: not checked
  };
  // Even a perfect start takes 25 iterations before convergence is declared, so limits of 1 and 24
  // use up all their iterations and report failure. Refusals and a singular system end at
  // iteration 0.
  const Case cases[] = {
      {"exact start converges after 25", true, all_free, 500, 100, false, 25},
      {"itmax 0 fails at once", false, all_free, 0, 100, true, 0},
      {"itmax 1 cannot converge", false, all_free, 1, 100, true, 1},
      {"itmax 24 cannot converge", false, all_free, 24, 100, true, 24},
      {"no free parameter converges at 26", false, none_free, 500, 100, false, 26},
      {"no free parameter, exact start: 25", true, none_free, 500, 100, false, 25},
      {"no points: singular", false, all_free, 500, 0, true, 0},
      {"too many points refused", false, all_free, 500, 10001, true, 0},
  };
  for (const auto& c : cases) {
    make_gaussian_data(100, 20.0f, 0.0f, 1.0f, 0.0f);
    // Set after make_gaussian_data, which would overwrite it. The count 10001 is never filled with
    // points: the fit must refuse it before reading any.
    fit_data.fit_n_points = c.n_points;
    float a[20] = {20.0f, 0.0f, 1.0f};
    if (!c.exact_start) a[0] = 25.0f, a[1] = 0.5f;
    // A residual is never negative, so -1 shows whether a[19] was written.
    a[19] = -1.0f;
    float start[20];
    std::copy(a, a + 20, start);
    int32_t niter = -5;
    // Starting from the opposite of the expected status proves that lm_fit sets it in each case.
    bool status = !c.status;
    lm_fit(a, c.ia, 3, c.itmax, niter, status);
    EXPECT_EQ(status, c.status) << c.what;
    if (c.niter >= 0) {
      EXPECT_EQ(niter, c.niter) << c.what;
    }
    // The parameters must keep their exact bits when there is nothing to improve, nothing free to
    // move, or no iteration done.
    if (c.exact_start || c.ia == none_free || niter == 0) {
      for (int j = 0; j < 3; ++j) EXPECT_EQ(a[j], start[j]) << c.what;
    }
    // Data without ripple and the true parameters leave a residual of exactly zero.
    if (c.exact_start) {
      EXPECT_EQ(a[19], 0.0f) << c.what;
    }
    // A fit that stops before its first iteration leaves a[19] alone, so the caller cannot read a
    // residual from it.
    if (niter == 0) {
      EXPECT_EQ(a[19], -1.0f) << c.what;
    }
  }
}

TEST(LmFit, UnknownModelIsRefused) {
  make_gaussian_data(50, 20.0f, 0.0f, 1.0f, 0.0f);
  // Replaces the valid model number set by the helper. An unknown number must end with status
  // true, no iterations and the parameters untouched.
  fit_data.fit_model = 9;
  float a[20] = {1, 2, 3};
  const int32_t ia[3] = {1, 1, 1};
  int32_t niter = -1;
  bool status = false;
  lm_fit(a, ia, 3, 500, niter, status);
  EXPECT_TRUE(status);
  EXPECT_EQ(niter, 0);
  EXPECT_EQ(a[0], 1.0f);
}

TEST(LmFit, SameInputSameResultAndEachThreadHasItsOwnRecord) {
  auto fit_once = [] {
    // The data are filled inside the lambda so that a call depends on nothing set earlier, on this
    // thread or on a new one.
    make_gaussian_data(150, 30.0f, -2.0f, 1.5f, 0.2f);
    float a[20] = {25.0f, -1.0f, 2.0f};
    const int32_t ia[3] = {1, 1, 1};
    int32_t niter = 0;
    bool status = true;
    lm_fit(a, ia, 3, 500, niter, status);
    return std::vector<float>(a, a + 3);
  };
  const std::vector<float> first = fit_once();
  EXPECT_EQ(fit_once(), first);
  std::vector<float> in_thread;
  // The join puts the thread's write to in_thread before the comparison. Results must agree
  // exactly, not just closely.
  std::thread([&] { in_thread = fit_once(); }).join();
  EXPECT_EQ(in_thread, first);
}

TEST(LmFit, TwentyParametersLeaveTheResidualInTheLast) {
  make_gaussian_data(60, 20.0f, 0.0f, 1.0f, 0.0f);
  float a[20] = {22.0f, 0.1f, 1.1f};
  // Elements not listed are 0, so parameters 4 to 20 are held.
  int32_t ia[20] = {1, 1, 1};
  a[19] = 123.0f;
  int32_t niter = 0;
  bool status = true;
  // With 20 parameters a[19] is both the last parameter and the place of the residual. The
  // residual wins: 123 is overwritten although that parameter is held.
  lm_fit(a, ia, 20, 500, niter, status);
  EXPECT_NE(a[19], 123.0f);
  EXPECT_NEAR(a[19], 0.0f, 0.01f);
}

TEST(GaussJordan, SolvesAndInverts) {
  float m[9] = {2, 1, 0, 1, 3, 1, 0, 1, 4};
  float b[3] = {3, 5, 5};
  // Both arguments are overwritten: b becomes the solution and m its own inverse. The solution is
  // (1, 1, 1), since the rows add up to 3, 5 and 5.
  gauss_jordan(m, 3, 3, b);
  EXPECT_FALSE(gauss_jordan_singular);
  EXPECT_NEAR(b[0], 1.0f, 1e-5f);
  EXPECT_NEAR(b[1], 1.0f, 1e-5f);
  EXPECT_NEAR(b[2], 1.0f, 1e-5f);
  // m·m⁻¹ = I for the original matrix.
  const float original[9] = {2, 1, 0, 1, 3, 1, 0, 1, 4};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      float s = 0;
      // m now holds the inverse, so the product needs a second copy of the input matrix.
      for (int k = 0; k < 3; ++k) s += original[r * 3 + k] * m[k * 3 + c];
      EXPECT_NEAR(s, r == c ? 1.0f : 0.0f, 1e-5f);
    }
  // The second row is twice the first, so the determinant is 1·4 - 2·2 = 0.
  float singular[4] = {1, 2, 2, 4};
  float rhs[2] = {1, 1};
  gauss_jordan(singular, 2, 2, rhs);
  EXPECT_TRUE(gauss_jordan_singular);
  // NaN compares false with everything, so such a matrix must end up flagged instead of passing as
  // solved.
  float with_nan[4] = {NAN, NAN, NAN, NAN};
  gauss_jordan(with_nan, 2, 2, rhs);
  EXPECT_TRUE(gauss_jordan_singular);
  float two_rhs_m[4] = {4, 0, 0, 2};
  float two_rhs[4] = {8, 4, 2, 6};  // rows: (8, 4), (2, 6)
  // Two right-hand sides are stored row by row. Row one divides by 4, giving (2, 1), and row two
  // by 2, giving (1, 3).
  gauss_jordan_2(two_rhs_m, 2, 2, two_rhs, 2);
  EXPECT_FLOAT_EQ(two_rhs[0], 2);
  EXPECT_FLOAT_EQ(two_rhs[1], 1);
  EXPECT_FLOAT_EQ(two_rhs[2], 1);
  EXPECT_FLOAT_EQ(two_rhs[3], 3);
}

TEST(CovarianceSort, SpreadsTheFreeBlock) {
  // Two free parameters out of three (the middle one held).
  float c[9] = {1, 2, 0, 2, 5, 0, 0, 0, 0};
  const int32_t ia[3] = {1, 0, 1};
  // On entry the 2 by 2 block of the free parameters is packed into the top left corner. It is
  // spread to rows and columns 0 and 2, and those of the held parameter become zero.
  covariance_sort(c, 3, 3, ia, 2);
  const float expected[9] = {1, 0, 2, 0, 0, 0, 2, 0, 5};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(c[i], expected[i]) << i;
}

TEST(LmStep, StepsLowerTheMeanSquare) {
  make_gaussian_data(80, 10.0f, 0.0f, 2.0f, 0.0f);
  float a[20] = {8.0f, 0.5f, 2.5f};
  const int32_t ia[3] = {1, 1, 1};
  float alpha[20][20];
  float chisq = 0, lambda = -1;
  // A negative lambda marks the first call, which sets up chisq. Later calls go on from the same
  // alpha, chisq and lambda, so these must be kept between steps.
  lm_step(a, ia, 3, alpha, chisq, lambda);
  float previous = chisq;
  for (int i = 0; i < 20; ++i) {
    lm_step(a, ia, 3, alpha, chisq, lambda);
    // Equality is allowed, because a step that brings no improvement must leave chisq as it was.
    EXPECT_LE(chisq, previous);
    previous = chisq;
  }
  EXPECT_NEAR(a[0], 10.0f, 0.01f);
}

TEST(FitModels, SpecialPoints) {
  float a[20] = {};
  float dyda[20];
  float y = 0, z = 0;
  // Code 2 exactly on the source.
  a[0] = 7;
  a[1] = 3;
  a[2] = 4;
  a[3] = 10;
  y = 4;
  // For this model y is an input coordinate and z the result; codes 4, 100 and 102 below return
  // their value in y.
  lm_model_2(3, y, a, z, dyda, 2);
  EXPECT_EQ(z, 7.0f);
  // At zero distance the derivatives by the centre coordinates must be clean zeros, not the NaN of
  // a division by zero.
  EXPECT_EQ(dyda[1], 0.0f);
  EXPECT_EQ(dyda[2], 0.0f);
  // Code 102 at x = 0 with a3 > 0.
  a[0] = 0.2f;
  a[1] = 3;
  a[2] = 1.5f;
  lm_model_2(0, y, a, z, dyda, 102);
  EXPECT_EQ(y, 1.0f);
  // Code 4 value and derivatives against a difference quotient.
  a[0] = 5;
  a[1] = 1;
  a[2] = 2;
  lm_model_2(2.0f, y, a, z, dyda, 4);
  EXPECT_FLOAT_EQ(y, 5.0f * std::exp(-1.0f / 8.0f));
  float shifted[20] = {5, 1.001f, 2};
  float y2 = 0;
  float d2[20];
  lm_model_2(2.0f, y2, shifted, z, d2, 4);
  // Moving the centre by 0.001 gives a slope of about 1.10. Subtracting two nearly equal floats
  // loses digits, hence the wide tolerance.
  EXPECT_NEAR((y2 - y) / 0.001f, dyda[1], 1e-2f);
  // Code 100: a1 + a2·x^a3.
  float p[20] = {1, 2, 3};
  lm_model_2(2.0f, y, p, z, dyda, 100);
  EXPECT_FLOAT_EQ(y, 17.0f);
  // The derivative by the exponent is a2·x^a3·ln x, here 16·ln 2.
  EXPECT_FLOAT_EQ(dyda[2], 2.0f * 8.0f * std::log(2.0f));
}

TEST(FitModels, CodeSixTailConstants) {
  // a5 < 0 right of the centre: value with k = 10000, quotients with k = 1000.
  const float a[20] = {1, 0, 1, 1, -1, -1};
  float dyda[20] = {};
  float y = 0, z = 0;
  lm_model_2(0.001f, y, a, z, dyda, 6);
  // The tail is exp(-10), about 0.00005, in lm_model_2 but exp(-1), about 0.37, in
  // gauss_exp_value. The two differ on purpose in this test, so using one constant for both would
  // break it.
  EXPECT_NEAR(y, std::exp(-0.0000005f) + std::exp(-10.0f), 1e-6f);
  EXPECT_NEAR(gauss_exp_value(a, 0.001f), std::exp(-0.0000005f) + std::exp(-1.0f), 1e-6f);
  // a6 > 0 left of the centre: k = -10000 in both.
  const float b[20] = {1, 0, 1, 1, 1, 1};
  lm_model_2(-0.001f, y, b, z, dyda, 6);
  EXPECT_NEAR(y, gauss_exp_value(b, -0.001f), 1e-6f);
}

TEST(FitModels, CodeSixDiagnosticLine) {
  // Lines logged by earlier tests would upset the count of one below.
  platform::run_log_clear();
  const float a[20] = {1, 0, 1, 2e8f, 1, 1};
  float dyda[20];
  float y = 0, z = 0;
  lm_model_2(0.0f, y, a, z, dyda, 6);
  EXPECT_GT(y, 1e8f);
  ASSERT_EQ(platform::run_log_lines().size(), 1u);
  EXPECT_EQ(platform::run_log_lines()[0], "1 1 1 0 1");
}

TEST(FitModels, CodeFourteenWindow) {
  // A point at |x| = 1.5·a3 counts with residual y − f; one outside adds nothing.
  fit_data.fit_model = 14;
  fit_data.fit_n_points = 2;
  // The edge itself belongs to the window: 1.5·2 = 3.
  fit_data.fit_x[0] = 3.0f;  // a3 = 2: on the window's edge
  fit_data.fit_y[0] = 5.0f;
  fit_data.fit_x[1] = 30.0f;  // outside
  // If this far point counted, its residual near 100 would swamp chisq.
  fit_data.fit_y[1] = 100.0f;
  const float a[20] = {1, 0, 2};
  const int32_t ia[3] = {1, 1, 1};
  float alpha[20][20], beta[20], chisq = 0;
  lm_model(a, ia, 3, alpha, beta, chisq);
  const float f = std::exp(-9.0f / 8.0f);
  // The divisor 2 equals the number of points set, not the single one inside the window. With f
  // about 0.325, chisq is about 10.9.
  EXPECT_NEAR(chisq, (5.0f - f) * (5.0f - f) / 2.0f, 1e-4f);
  // With a height of 1 the derivative by the height is f itself; beta, unlike chisq, is not
  // divided by 2.
  EXPECT_NEAR(beta[0], (5.0f - f) * f, 1e-5f);
}

}  // namespace
