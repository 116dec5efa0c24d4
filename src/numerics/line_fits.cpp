// Straight-line fits (numerical and utility routines), after Numerical
// Recipes (fit, fitexy, chixy, gammq, gser, gcf, avevar). fitexy rescales
// the ordinates so that both coordinates have comparable spread, brackets
// and minimises the chi-square over the line's angle, and takes the
// parameter errors from the angles where the chi-square has risen by 1.
#include "numerics/line_fits.h"

#include <cmath>
#include <utility>

#include "numerics/incomplete_beta.h"
#include "numerics/root_finding.h"
#include "platform/run_log.h"

// The minimiser and root finder pass fitexy_chi2 nothing but an angle, so the points, the offset
// and the resulting intercept travel through this store.
thread_local FitexyWork fitexy_work;

namespace {

constexpr int32_t max_iterations = 100;
constexpr float convergence = 3e-7f;
constexpr float tiny = 1e-30f;
constexpr float pi = 3.1415927f;
constexpr float big = 1e30f;

}  // namespace

// Two passes: the mean first, then the squared deviations. ep would be 0 in exact arithmetic;
// subtracting ep²/n removes the rounding error left in the mean. Needs n >= 2, since the divisor
// is n - 1.
void mean_and_variance(const float* data, int32_t n, float& mean, float& variance) {
  float sum = 0;
  for (int32_t i = 0; i < n; ++i) sum += data[i];
  mean = sum / float(n);
  float ep = 0, var = 0;
  for (int32_t i = 0; i < n; ++i) {
    const float s = data[i] - mean;
    ep += s;
    var += s * s;
  }
  variance = (var - ep * ep / float(n)) / float(n - 1);
}

// Gives P(a, x), the complement of what gamma_cont_fraction gives. Each term is the previous one
// times x / (a + n). If 100 terms do not suffice, the partial sum is used without any sign of it.
void gamma_series(float& result, float a, float x, float& lng) {
  lng = log_gamma(a);
  float ap = a;
  float del = 1 / a, sum = del;
  for (int32_t n = 0; n < max_iterations; ++n) {
    ap += 1;
    del *= x / ap;
    sum += del;
    if (std::fabs(del) < std::fabs(sum) * convergence) break;
  }
  result = sum * std::exp(-x + a * std::log(x) - lng);
}

void gamma_cont_fraction(float& result, float a, float x, float& lng) {
  lng = log_gamma(a);
  float b = x + 1 - a;
  // Stands in for the infinite starting value of the Lentz recurrence, kept finite so that an / c
  // is a negligible number.
  float c = 1 / tiny;
  float d = 1 / b;
  float h = d;
  for (int32_t i = 1; i <= max_iterations; ++i) {
    const float an = -float(i) * (float(i) - a);
    b += 2;
    d = an * d + b;
    if (std::fabs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1 / d;
    const float del = d * c;
    h *= del;
    if (std::fabs(del - 1) < convergence) {
      result = std::exp(-x + a * std::log(x) - lng) * h;
      return;
    }
  }
  // No probability can be negative, so -1 marks non-convergence; gammq_checked passes it on
  // unchanged.
  result = -1;
}

namespace {

float gammq_checked(float a, float x) {
  float result = 0, lng = 0;
  // The series converges quickly below a + 1 and the continued fraction above it; the series
  // yields P, hence the 1 - result.
  if (x < a + 1) {
    gamma_series(result, a, x, lng);
    return 1 - result;
  }
  gamma_cont_fraction(result, a, x, lng);
  return result;
}

}  // namespace

float gammq(float a, float x) {
  if (x < 0 || a < 0) {
    platform::run_log_write("Bad argument to routine gammq");
    return 0;
  }
  return gammq_checked(a, x);
}

float gammq_quiet(float a, float x) {
  if (a <= 0 || x < 0) return -1;
  return gammq_checked(a, x);
}

void fit_line(const float* x, const float* y, int32_t n, const float* sig, int32_t mwt, float& a, float& b,
              float& siga, float& sigb, float& chi2, float& q) {
  float sw = 0, sx = 0, sy = 0;
  if (mwt != 0) {
    for (int32_t i = 0; i < n; ++i) {
      const float w = 1 / (sig[i] * sig[i]);
      sw += w;
      sx += x[i] * w;
      sy += y[i] * w;
    }
  } else {
    for (int32_t i = 0; i < n; ++i) {
      sx += x[i];
      sy += y[i];
    }
    sw = float(n);
  }
  // Measuring x from its weighted mean decouples the slope from the intercept, so b needs only the
  // sums st2 and t * y. The x values must not all be equal, or st2 is 0.
  const float m = sx / sw;
  float st2 = 0;
  b = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (mwt != 0) {
      const float t = (x[i] - m) / sig[i];
      st2 += t * t;
      b += t * y[i] / sig[i];
    } else {
      const float t = x[i] - m;
      st2 += t * t;
      b += t * y[i];
    }
  }
  b /= st2;
  a = (sy - sx * b) / sw;
  siga = std::sqrt((1 + sx * sx / (sw * st2)) / sw);
  sigb = std::sqrt(1 / st2);
  chi2 = 0;
  if (mwt != 0) {
    if (n <= 0) {
      q = 1;
      return;
    }
    for (int32_t i = 0; i < n; ++i) {
      const float r = (y[i] - a - b * x[i]) / sig[i];
      chi2 += r * r;
    }
    // Two points leave no degrees of freedom, so the fit is exact and q is 1 without calling gammq
    // with a = 0.
    q = n <= 2 ? 1.0f : gammq(0.5f * float(n - 2), 0.5f * chi2);
  } else {
    q = 1;
    for (int32_t i = 0; i < n; ++i) {
      const float r = y[i] - a - b * x[i];
      chi2 += r * r;
    }
    // The scatter needs three points; with fewer the line passes through them.
    const float sigdat = n > 2 ? std::sqrt(chi2 / float(n - 2)) : 0.0f;
    siga *= sigdat;
    sigb *= sigdat;
  }
}

float fitexy_chi2(float angle) {
  FitexyWork& s = fitexy_work;
  const float b = std::tan(angle);
  float sum_w = 0, sum_wx = 0, sum_wy = 0;
  for (int32_t i = 0; i < s.count; ++i) {
    const float bs = b * s.sigx[i];
    const float v = bs * bs + s.sigy[i] * s.sigy[i];
    // A point with no error in either coordinate gets a huge but finite weight, which keeps the
    // sums usable.
    s.weight[i] = v == 0 ? 1e30f : 1 / v;
    sum_w += s.weight[i];
    sum_wx += s.weight[i] * s.x[i];
    sum_wy += s.weight[i] * s.y[i];
  }
  // For a fixed slope this intercept minimises the chi-square, which leaves the angle as the only
  // variable to search.
  s.intercept = sum_wy / sum_w - (sum_wx / sum_w) * b;
  float chi2 = 0;
  for (int32_t i = 0; i < s.count; ++i) {
    const float r = s.y[i] - s.intercept - b * s.x[i];
    chi2 += s.weight[i] * r * r;
  }
  return -s.chi2_offset + chi2;
}

bool fitexy(const float* x, const float* y, int32_t n, const float* sigx, const float* sigy, float& a, float& b,
            float& siga, float& sigb, float& chi2, float& q) {
  if (n > max_fitexy_points || n < 3) return false;
  FitexyWork& s = fitexy_work;
  float mean = 0, varx = 0, vary = 0;
  mean_and_variance(x, n, mean, varx);
  mean_and_variance(y, n, mean, vary);
  // Example: variances 4 in x and 100 in y give scale 0.2, and the scaled ordinates then have
  // variance 4 as well.
  const float scale = std::sqrt(varx / vary);
  s.count = n;
  for (int32_t i = 0; i < n; ++i) {
    s.x[i] = x[i];
    s.y[i] = y[i] * scale;
    s.sigx[i] = sigx[i];
    s.sigy[i] = sigy[i] * scale;
    // Combined error for a slope of 1, used only for the starting fit; fitexy_chi2 overwrites
    // these entries with true weights.
    s.weight[i] = std::sqrt(sigx[i] * sigx[i] + s.sigy[i] * s.sigy[i]);
  }
  float a0, b0, siga0, sigb0, chi20, q0;
  fit_line(s.x, s.y, n, s.weight, 1, a0, b0, siga0, sigb0, chi20, q0);

  // An earlier fit on this thread leaves its own offset here. It must be 0 now, because the ch
  // values are later compared as plain chi-squares.
  s.chi2_offset = 0;
  float ang[7], ch[7];
  ang[1] = 0;
  ang[2] = std::atan(b0);
  ang[4] = 0;
  ang[5] = ang[2];
  ang[6] = 1.571f;
  for (int32_t j = 4; j <= 6; ++j) ch[j] = fitexy_chi2(ang[j]);
  bracket_minimum(ang[1], ang[2], ang[3], ch[1], ch[2], ch[3], fitexy_chi2);
  float theta = 0;
  brent(ang[1], ang[2], ang[3], fitexy_chi2, 0.001f, theta);
  // Evaluated again at theta so that the store holds the intercept and weights of the minimum;
  // both are read before the root searches below overwrite them.
  chi2 = fitexy_chi2(theta);
  a = s.intercept;
  q = gammq(0.5f * float(n - 2), 0.5f * chi2);
  float sum_w = 0;
  for (int32_t i = 0; i < n; ++i) sum_w += s.weight[i];
  const float r2 = 1 / sum_w;

  // With this offset fitexy_chi2 is zero exactly where the chi-square has risen by 1, which turns
  // the error limits into roots for zbrent.
  s.chi2_offset = chi2 + 1;
  float bmx = big, bmn = big;
  for (int32_t j = 1; j <= 6; ++j) {
    if (ch[j] > s.chi2_offset) {
      // A line's direction repeats every π, so each sampled angle lies d1 above theta and also π -
      // d1 below it, or the reverse. With theta = 0.5, the angle 0 gives 0.5 below and about 2.64
      // above. The smallest distance on each side bounds the root search.
      float d1 = std::fmod(std::fabs(ang[j] - theta), pi);
      float d2 = pi - d1;
      if (ang[j] < theta) std::swap(d1, d2);
      if (d1 < bmx) bmx = d1;
      if (d2 < bmn) bmn = d2;
    }
  }
  // No sampled angle reached the minimum plus 1, so there is nothing to bracket and both errors
  // are reported as 1e30.
  if (bmx >= big) {
    siga = sigb = big;
  } else {
    bmx = zbrent(fitexy_chi2, theta, theta + bmx, 0.001f) - theta;
    // Reads the intercept left by the search just made, so it must come before the next zbrent
    // call.
    const float amx = s.intercept - a;
    bmn = zbrent(fitexy_chi2, theta, theta - bmn, 0.001f) - theta;
    const float amn = s.intercept - a;
    const float cos_theta = std::cos(theta);
    // The slope is tan(theta), so an angle error becomes a slope error through 1 / cos²(theta);
    // the two sides are averaged as squares. r2 below adds the intercept's variance at fixed
    // slope.
    sigb = std::sqrt(0.5f * (bmx * bmx + bmn * bmn)) / (scale * cos_theta * cos_theta);
    siga = std::sqrt(0.5f * (amx * amx + amn * amn) + r2) / scale;
  }
  // Undone only here, because amx and amn are differences from a in scaled units.
  a /= scale;
  b = std::tan(theta) / scale;
  return true;
}
