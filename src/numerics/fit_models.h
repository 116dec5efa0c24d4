// Fit models: the catalogue of model functions that lm_fit fits, chosen by
// an integer code, with their derivatives by the parameters, and lm_model,
// which forms the normal equations of a fit over all points of fit_data.
// Parameters a1, a2, ... are a[0], a[1], ... of a 20-element array.
//
//  code  model                                        compared with
//   1    a1·exp(−((x−a2)² + (y−a3)²)/(2·a4²))          fit_z
//   2    a1·exp(−r/a4), r = √((x−a2)² + (y−a3)²)       fit_z
//   3    a1·exp(−x²/(2·a2²))                           fit_z
//   4    a1·exp(−(x−a2)²/(2·a3²))                      fit_y
//   5    a1·(1 + erf(a2·x))·exp(−x²/(2·a3²))           fit_y
//   6    Gaussian a1,a2,a3 + tails a4·exp(−(x−a2)·k), k = a5 right, a6 left
//   7    two Gaussians with one centre a1,a2,a3 and a4,a5
//   8    a1·exp(−a2·x)                                 fit_y
//  10    a1·exp(−((x−a10)² + (y−a11)²)/(2·a2²))        fit_z (a10, a11 held)
//  14    as 4, only points with |x| <= 1.5·a3 count    fit_y
// 100    a1 + a2·x^a3                                  fit_y
// 101    a1·exp(−x²/(2·a2²))                           fit_y
// 102    (1 + a1·a2·p)/(1 + a2·p), p = x^a3            fit_y
#pragma once

#include <cstdint>

constexpr int32_t max_fit_parameters = 20;

// True for a code of the catalogue.
bool is_fit_model(int32_t code);
// Number of parameters the model differentiates (dyda[0 .. n-1] written).
int32_t fit_model_parameter_count(int32_t code);

// Value and derivatives of model code at one point. For codes 1, 2, 3 and
// 10 the value goes into z (y is the point's second coordinate for 1, 2,
// 10); for the others into y. dyda needs 20 entries; entries past the
// model's differentiated parameters are left as they were.
void lm_model_2(float x, float& y, const float* a, float& z, float* dyda, int32_t code);

// Normal equations of the model fit_data.fit_model over the points of
// fit_data at parameters a: alpha (20 × 20, the mfit × mfit corner),
// beta (mfit) and the mean squared residual chisq.
void lm_model(const float* a, const int32_t* ia, int32_t ma, float alpha[][max_fit_parameters], float* beta,
              float& chisq);
// The same over the points of a caller's own fit record.
struct FitData;
void lm_model(const FitData& data, const float* a, const int32_t* ia, int32_t ma,
              float alpha[][max_fit_parameters], float* beta, float& chisq);

// Code 6: its value by the difference-quotient rule, and the six
// difference quotients (relative step 0.0001).
float gauss_exp_value(const float* a, float x);
void gauss_exp_derivatives(const float* a, float x, float* dyda);
