// Curve and matrix routines of the autocorrelation tool, offered beside
// the ones its buttons use: Gaussian smoothing in place, kernel smoothing
// onto a grid even in the logarithm of the abscissa (with a fixed width in
// decades, or a width that narrows along the curve and widens for sparse
// curves), the goodness of fit of a peak, a covariance matrix of up to 200
// variables and eigenvectors ordered by decreasing eigenvalue magnitude.
// Arrays are 0-based here; matrices column-major.
#pragma once

#include <cstdint>

// y[i] = sum_j w t[j] / sum_j w, w = exp(-(i - j)^2 / (2 sigma^2)), t the
// unsmoothed values. A width of 0 leaves y as it is.
void gaussian_smooth(float* y, int32_t n, float sigma);
// The nout grid abscissae 10^u, u even from log10 x[0] to log10 x[n-1];
// nout = 1 gives x[0]. False (nothing written) for n < 1, nout < 1 or a
// non-positive end abscissa.
bool acf_log_grid(const float* x, int32_t n, float* xout, int32_t nout);
// Kernel smoothing onto the log grid with a width of sigma decades (0: the
// nearest input point's value).
void log_kernel_smooth(const float* x, const float* y, int32_t n, float* xout, float* yout, int32_t nout, float sigma);
// Kernel smoothing onto the log grid with widths (grid points) falling from
// 10 acf_sigma M at the first point to 10 acf_sigma sigma_lower at the last,
// M = max(1, 5 - log10 of the largest count); all counts 0 count as 1.
void adaptive_log_smooth(const float* x, const float* y, int32_t n, float* xout, float* yout, float* widths,
                         int32_t nout, const int32_t* counts);
// 100 x rms(y - curve) / sum(curve) over the histogram points around the
// peak (curve index `peak`, 1-based, ten curve points per histogram point),
// half-width max(4, min(w1, w2) / 10); -1 when no point or a sum <= 0.
float peak_fit_gof(const float* y, int32_t n, const float* curve, int32_t n_curve, int32_t peak, float width1,
                   float width2);
// cov (nvar x nvar) of nobs observations of up to 200 variables (rows of
// 200 values), divisor nobs; all 0 when nobs < 1.
void simple_covariance_matrix(const float* data, int32_t nvar, int32_t nobs, float* cov);
// Eigenvalues d and eigenvectors (columns of v) of the symmetric a (n x n,
// destroyed), ordered by decreasing |d| (first largest on ties); failed
// when the eigen routine did not converge (then unsorted).
void jacobi_sorted_by_magnitude(float* a, float* v, float* d, int32_t n, bool& failed);
