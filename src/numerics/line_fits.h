// Straight-line fits y = a + b·x with a goodness-of-fit probability:
// fit_line (least squares, errors in y), fitexy (errors in both
// coordinates, chi-square minimised over the angle of the line), the
// incomplete gamma function Q behind their probabilities, and a sample's
// mean and variance.
#pragma once

#include <cstdint>

constexpr int32_t max_fitexy_points = 1000;

// The store of fitexy and its chi-square function (per thread).
struct FitexyWork {
  float x[max_fitexy_points];
  float y[max_fitexy_points];      // ordinates × the fit's scale factor
  float sigx[max_fitexy_points];
  float sigy[max_fitexy_points];   // errors of the ordinates × the scale factor
  float weight[max_fitexy_points]; // weights at the last slope tried
  float intercept;                 // left by the last chi-square evaluation
  float chi2_offset;               // subtracted from every chi-square returned
  int32_t count;                   // points in use, 0..1000
};
extern thread_local FitexyWork fitexy_work;

// Least squares with errors sig in y (mwt != 0: weights 1/sig²; mwt = 0:
// sig ignored, parameter errors scaled by the scatter about the line).
void fit_line(const float* x, const float* y, int32_t n, const float* sig, int32_t mwt, float& a, float& b,
              float& siga, float& sigb, float& chi2, float& q);

// Fit with errors sigx, sigy in both coordinates. Returns false and writes
// none of its outputs for fewer than 3 or more than 1000 points.
bool fitexy(const float* x, const float* y, int32_t n, const float* sigx, const float* sigy, float& a, float& b,
            float& siga, float& sigb, float& chi2, float& q);
// Chi-square of fitexy_work about the line of slope tan(angle), minus
// chi2_offset; leaves the weights and the intercept in the store.
float fitexy_chi2(float angle);

// Q(a, x) = 1 − P(a, x). x < 0 or a < 0: "Bad argument to routine gammq"
// and 0; −1 when the continued fraction does not converge.
float gammq(float a, float x);
// The same without a message: −1 for a <= 0 or x < 0.
float gammq_quiet(float a, float x);
void gamma_series(float& result, float a, float x, float& lng);
void gamma_cont_fraction(float& result, float a, float x, float& lng);

void mean_and_variance(const float* data, int32_t n, float& mean, float& variance);
