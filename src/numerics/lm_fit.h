// Levenberg-Marquardt fitting: non-linear least squares of one of the fit
// models to the points of fit_data, iterated to convergence within one
// call. The caller fills fit_data, puts starting values into a[0..ma-1]
// and flags into ia (non-zero: free), calls lm_fit and tests its status.
#pragma once

#include <cstdint>

#include "numerics/fit_models.h"

constexpr int32_t max_fit_points = 10000;

// The record through which every fit gets its points; one per thread, so
// that fits in parallel loops (thresholds per channel) do not collide.
struct FitData {
  float fit_x[max_fit_points];
  float fit_y[max_fit_points];  // measured value, or the second coordinate (codes 1, 2, 10)
  float fit_z[max_fit_points];  // measured value of codes 1, 2, 3 and 10
  int32_t fit_n_points;         // 1 .. 10000
  int32_t fit_model;            // model code
};
extern thread_local FitData fit_data;

// Set when an elimination meets a singular matrix (per thread).
extern thread_local bool gauss_jordan_singular;

// Fits: a[0..ma-1] parameters (in/out), a[19] receives the root-mean-square
// residual after every iteration; ia[0..ma-1] flags; itmax iteration limit;
// niter iterations done. status false: converged (25 iterations in a row
// with the mean square falling by less than 1e-5); true: failed (itmax < 1,
// singular matrix, itmax reached, a point count outside 1..10000 or an
// unknown model code). a changes only when a step lowers the mean square.
void lm_fit(float* a, const int32_t* ia, int32_t ma, int32_t itmax, int32_t& niter, bool& status);
// The same on the points of a fit record of the caller's own, for fits
// that keep their points to themselves (each amplitude-tool fit has its
// own record, whatever else runs meanwhile).
void lm_fit(const FitData& data, float* a, const int32_t* ia, int32_t ma, int32_t itmax, int32_t& niter,
            bool& status);

// One iteration with the caller keeping alpha, chisq and lambda (start
// with lambda < 0).
void lm_step(float* a, const int32_t* ia, int32_t ma, float alpha[][max_fit_parameters], float& chisq,
             float& lambda);

// Gauss-Jordan elimination with full pivoting: m (n × n, leading dimension
// np, m[r * np + q] is row r, column q, 0-based) is replaced by its inverse
// and b by the solution of m·x = b. gauss_jordan_2 solves for k right-hand
// sides at once (b[r * k + c], column c of row r).
void gauss_jordan(float* m, int32_t n, int32_t np, float* b);
void gauss_jordan_2(float* m, int32_t n, int32_t np, float* b, int32_t k);

// Spreads the mfit × mfit block of c (leading dimension npc) over the
// ma × ma positions of all parameters, zeros for held ones.
void covariance_sort(float* c, int32_t npc, int32_t ma, const int32_t* ia, int32_t mfit);
