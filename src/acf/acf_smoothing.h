// Smoothing numerics of the autocorrelation tool: Savitzky-Golay filter
// coefficients (least-squares polynomial of order at most 6 over a window
// of points, solved by LU decomposition with partial pivoting), the
// windowed convolution that renormalises the taps left near the ends, the
// natural cubic spline resampled at evenly spaced abscissae, and the
// Gaussian resampling of per-point errors onto a finer grid. Arithmetic is
// single precision throughout, as the curves they feed are drawn and
// compared in single precision. Bad arguments are reported with one
// run-log line in the routine's own words.
#pragma once

#include <cstdint>
#include <vector>

// Coefficients c[0..np-1] in wrap-around order: c[0] weighs the point
// itself, c[1..nl] offsets -1..-nl, c[np-1] down to c[np-nr] offsets
// +1..+nr (offset k at index (np - k) mod np). ld is the derivative order
// (0 = smoothing), m the polynomial order. False, with the run-log line
// "invalid parameters for savgol" and c untouched, unless nl + nr < np,
// nl >= 0, nr >= 0, ld <= m, m <= 6 and nl + nr >= m.
bool savgol(std::vector<float>& c, int32_t np, int32_t nl, int32_t nr, int32_t ld, int32_t m);

// LU decomposition (Crout, implicit pivoting) of the leading n x n of the
// column-major matrix a with leading dimension np; indx[j-1] the row
// exchanged with row j at step j, d the parity. False, with the run-log
// line "singular matrix in ludcmp", on an all-zero row.
bool ludcmp(float* a, int32_t n, int32_t np, int32_t* indx, float& d);
// Solves with the factors of ludcmp; b holds the right-hand side on entry
// and the solution on return.
void lu_back_substitute(const float* a, int32_t n, int32_t np, const int32_t* indx, float* b);

// The weight of data offset k in a coefficient array of savgol.
float savgol_weight(const std::vector<float>& c, int32_t k);

// out[i] = sum of w(m) y[i+m] / sum of w(m) over the offsets m = -s..s
// with i + m inside 0..n-1, w(m) = savgol_weight(c, -m) (the coefficient
// array's np = 2s + 1). A zero weight sum leaves the point unsmoothed.
void smooth_acf_points(const float* y, int32_t n, const std::vector<float>& c, float* out);

// Natural cubic spline through (xa[i], ya[i]), i = 0..n-1 (increasing
// abscissae), evaluated at nout abscissae evenly spaced from xa[0] to
// xa[n-1]. Two equal bracketing abscissae write "Error in spline routine"
// and repeat the previous value (0 for the first). nout = 1 gives the
// first knot.
void spline(const float* xa, const float* ya, float* xout, float* yout, int32_t n, int32_t nout);
// The spline value at x from knots and second derivatives y2a; y is left
// unchanged, with the run-log line, when the bracket has zero width.
void spline_value(const float* xa, const float* ya, const float* y2a, float x, float& y, int32_t n);

// e2[k] (k = 0..M-1) = Gaussian-weighted mean of e[0..N-1], the weight of
// e[j] exp(-((k + 2) - j (M - 1) / (N - 1))^2 / 800): a standard deviation
// of 20 fine points, each coarse point's bump centred two fine points
// before its place on the fine grid, so the error profile lies two fine
// points to the left of the curve. N = 1 gives e[0] everywhere.
void resample_acf_errors(const float* e, int32_t N, float* e2, int32_t M);
