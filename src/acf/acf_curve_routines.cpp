// Kernel smoothing, peak fit quality, covariance and sorted eigenvectors.
#include "acf/acf_curve_routines.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "acf/acf_settings.h"
#include "templates/eigen_vectors.h"

// Smooths curves with Gaussian kernels, rates a peak fit, and computes covariances and ordered
// eigenvectors. The routines work on the caller's arrays; only adaptive_log_smooth also reads tool
// settings, acf_sigma and sigma_lower. Each smoother divides by the sum of its weights, so a
// kernel cut off at an end does not pull the curve down. The two logarithmic smoothers first let
// acf_log_grid fill xout, and leave their outputs untouched when it refuses the input.
void gaussian_smooth(float* y, int32_t n, float sigma) {
  if (n < 1 || !(sigma != 0.0f)) return;
  // The smoothing is in place, so it must read from a copy; otherwise later points would use
  // values already smoothed.
  const std::vector<float> t(y, y + n);
  for (int32_t i = 0; i < n; ++i) {
    float num = 0.0f, den = 0.0f;
    for (int32_t j = 0; j < n; ++j) {
      const float d = float(i - j);
      const float w = std::exp(-d * d / (2.0f * sigma * sigma));
      num += w * t[std::size_t(j)];
      den += w;
    }
    y[i] = den > 0.0f ? num / den : t[std::size_t(i)];
  }
}

bool acf_log_grid(const float* x, int32_t n, float* xout, int32_t nout) {
  if (n < 1 || nout < 1 || !(x[0] > 0.0f) || !(x[n - 1] > 0.0f)) return false;
  const float a = std::log10(x[0]), b = std::log10(x[n - 1]);
  // Equal steps in the exponent: x from 1 to 100 with nout = 3 gives 1, 10, 100. A single output
  // point takes x[0], which avoids dividing by 0.
  for (int32_t j = 0; j < nout; ++j)
    xout[j] = std::pow(10.0f, nout > 1 ? a + float(j) * (b - a) / float(nout - 1) : a);
  return true;
}

void log_kernel_smooth(const float* x, const float* y, int32_t n, float* xout, float* yout, int32_t nout,
                       float sigma) {
  if (!acf_log_grid(x, n, xout, nout)) return;
  for (int32_t j = 0; j < nout; ++j) {
    const float u = std::log10(xout[j]);
    float num = 0.0f, den = 0.0f, nearest = 1.0e30f;
    for (int32_t i = 0; i < n; ++i) {
      // A point without a logarithm is put so far away that its weight is 0, and the nearest-point
      // search below cannot pick it.
      const float d = x[i] > 0.0f ? std::log10(x[i]) - u : 1.0e30f;
      // A zero sigma means no smoothing: take the nearest input on the log axis, the earlier one
      // on a tie.
      if (sigma == 0.0f) {
        if (std::fabs(d) < nearest) {
          nearest = std::fabs(d);
          num = y[i];
          den = 1.0f;
        }
        continue;
      }
      const float w = std::exp(-d * d / (2.0f * sigma * sigma));
      num += w * y[i];
      den += w;
    }
    yout[j] = den > 0.0f ? num / den : 0.0f;
  }
}

void adaptive_log_smooth(const float* x, const float* y, int32_t n, float* xout, float* yout, float* widths,
                         int32_t nout, const int32_t* counts) {
  if (!acf_log_grid(x, n, xout, nout)) return;
  int32_t most = 0;
  for (int32_t i = 0; i < n; ++i) most = std::max(most, counts[i]);
  const float m = std::max(1.0f, float(most));
  // Fewer counts give a wider start: a largest count of 1 gives 5, 1000 gives 2, and 10,000 or
  // more gives 1.
  const float start = std::max(1.0f, 5.0f - std::log10(m));
  // Widths, in output points, run linearly from the start value at the first point to sigma_lower
  // at the last, all times 10 x acf_sigma.
  for (int32_t j = 1; j <= nout; ++j)
    widths[j - 1] = 10.0f * acf_sigma *
                    (sigma_lower + float(nout - j) * (start - sigma_lower) / float(std::max(nout - 1, 1)));
  std::vector<int32_t> k(static_cast<std::size_t>(n));
  // Inputs are placed by index, not by their x: with n = 11 and nout = 101, input 2 lands on
  // output point 11. This fits x values evenly spaced in the logarithm.
  for (int32_t i = 1; i <= n; ++i)
    k[std::size_t(i - 1)] = n > 1 ? int32_t(float(i - 1) * float(nout - 1) / float(n - 1) + 1.0f) : 1;
  for (int32_t j = 1; j <= nout; ++j) {
    float num = 0.0f, den = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t ki = k[std::size_t(i)];
      // The width belongs to the input point, so each input spreads by its own amount over the
      // outputs.
      const float s = widths[ki - 1];
      const float d = float(j - ki);
      const float w = s != 0.0f ? std::exp(-d * d / (2.0f * s * s)) : (d == 0.0f ? 1.0f : 0.0f);
      num += w * y[i];
      den += w;
    }
    yout[j - 1] = den > 0.0f ? num / den : 0.0f;
  }
}

float peak_fit_gof(const float* y, int32_t n, const float* curve, int32_t n_curve, int32_t peak, float width1,
                   float width2) {
  const int32_t h = std::max(4, std::min(int32_t(width2 / 10.0f), int32_t(width1 / 10.0f)));
  // The curve has ten points per data point. A peak at curve point 251 gives c = 25, so the window
  // centres on data point 26, whose curve index is again 251.
  const int32_t c = (peak - 1) / 10;
  float f_sum = 0.0f, q = 0.0f;
  int32_t used = 0;
  for (int32_t i = c + 1 - h; i <= c + 1 + h; ++i) {
    if (i < 1 || i > n) continue;
    const int32_t ci = 10 * (i - 1) + 1;
    if (ci > n_curve) continue;
    const float f = curve[ci - 1];
    f_sum += f;
    q += (y[i - 1] - f) * (y[i - 1] - f);
    ++used;
  }
  if (used < 1 || !(f_sum > 0.0f)) return -1.0f;
  // The root mean square difference as a per cent of the curve's sum, not its mean: differences of
  // 1 at 9 points with a sum of 90 give 1.11.
  return std::sqrt(q / float(used)) * 100.0f / f_sum;
}

void simple_covariance_matrix(const float* data, int32_t nvar, int32_t nobs, float* cov) {
  // Observations lie 200 floats apart whatever nvar is, whereas cov is packed nvar by nvar.
  constexpr int32_t row = 200;
  nvar = std::clamp(nvar, 0, row);
  auto X = [&](int32_t k, int32_t j) { return data[std::size_t(k) * row + std::size_t(j)]; };
  for (int32_t i = 0; i < nvar; ++i)
    for (int32_t j = i; j < nvar; ++j) {
      float si = 0.0f, sj = 0.0f, sij = 0.0f;
      for (int32_t k = 0; k < nobs; ++k) {
        si += X(k, i);
        sj += X(k, j);
        sij += X(k, i) * X(k, j);
      }
      // Divides by nobs, not nobs - 1: observations 1 and 3 give (10 - 16 / 2) / 2 = 1.
      const float v = nobs > 0 ? (sij - si * sj / float(nobs)) / float(nobs) : 0.0f;
      cov[std::size_t(i) * std::size_t(nvar) + std::size_t(j)] = v;
      cov[std::size_t(j) * std::size_t(nvar) + std::size_t(i)] = v;
    }
}

void jacobi_sorted_by_magnitude(float* a, float* v, float* d, int32_t n, bool& failed) {
  int32_t rotations = 0, status = 0;
  jacobi_unsorted(a, n, d, v, rotations, status);
  failed = status != 0;
  // After a failure d and v stay unsorted, so the caller must check failed first.
  if (failed) return;
  for (int32_t i = 0; i + 1 < n; ++i) {
    int32_t best = i;
    for (int32_t j = i + 1; j < n; ++j)
      if (std::fabs(d[j]) > std::fabs(d[best])) best = j;
    if (best == i) continue;
    std::swap(d[i], d[best]);
    // Vector i occupies v[i * n] onwards and must move with its eigenvalue, or the pairs would no
    // longer match.
    for (int32_t r = 0; r < n; ++r)
      std::swap(v[std::size_t(i) * std::size_t(n) + std::size_t(r)], v[std::size_t(best) * std::size_t(n) + std::size_t(r)]);
  }
}
