// Noise Gaussian, shoulder points, parabolic flank fits and drift index
// (amplitude distribution tool).
#include "analyses/noise_gaussian_fits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "analyses/ampdist_state.h"
#include "core/cluster_events.h"
#include "detection/event_peak_to_peak.h"
#include "numerics/edit_descriptors.h"
#include "numerics/lm_fit.h"
#include "platform/run_log.h"

namespace {

// Reduces the amplitude histogram to a noise Gaussian, flank limits and parabolic flank fits, and
// computes a drift index. The order of calls matters: fit_amplitude_gaussian sets the Gaussian,
// find_shoulder_points compares the counts with it to place the shoulder and flank end bins, and
// the flank fits use both. These results live in state shared with the rest of the amplitude tool,
// so a new histogram needs the sequence run again. fit_parabola_least_squares depends on its
// arguments alone for its data, and calculate_height_drift_k reads event heights instead of the
// histogram.
void log(const std::string& line) { platform::run_log_write(line); }

// The noise Gaussian at x (µV), single precision.
float gaussian_at(float x) {
  float d = x - gauss_fit_mean();
  float s = gauss_fit_sigma();
  return gauss_fit_amplitude() * std::exp(-(d * d) / (2.0f * s * s));
}

double gaussian_at_double(double x) {
  double d = x - double(gauss_fit_mean());
  double s = double(gauss_fit_sigma());
  return double(gauss_fit_amplitude()) * std::exp(-(d * d) / (2.0 * s * s));
}

// Parabolic fit of bins lo..hi; `left` picks the log lines.
void fit_flank(float scale, int32_t lo, int32_t hi, bool left, float& b, float& a, float& error) {
  flank_fit_parabolic = true;
  const char* not_enough = left ? "Not enough points for L flank fit" : "Not enough points for R flank fit";
  // One exit for both refusals, an empty range and too few usable bins, so that the three results
  // get the failure value together.
  auto fail = [&] {
    log(list_directed(not_enough));
    b = a = error = fit_failure_value();
  };
  lo = std::max(lo, -max_ea_bins);
  hi = std::min(hi, max_ea_bins);
  if (lo > hi) {
    fail();
    return;
  }
  double n = 0, sx = 0, sxx = 0, sy = 0, sxy = 0;
  for (int32_t j = lo; j <= hi; ++j) {
    double x = double(bin_value(j, scale));
    double excess = double(amplitude_histogram[j]) - gaussian_at_double(x);
    // Bins at or below the Gaussian have no logarithm of an excess; written this way the test also
    // drops a NaN.
    if (!(excess > 0.0)) continue;
    // Against x² the log10 of a Gaussian centred on 0 is a straight line of slope −0.4343 / (2σ²):
    // σ = 20 µV gives about −0.00054.
    double X = x * x, Y = std::log10(excess);
    n += 1;
    sx += X;
    sxx += X * X;
    sy += Y;
    sxy += X * Y;
  }
  if (n < 10) {
    fail();
    return;
  }
  // Ordinary least squares of Y on X, kept in double because the sums of x⁴ grow large and the two
  // terms of each difference can be close.
  b = float((sxy - sy * sx / n) / (sxx - sx * sx / n));
  a = float((sy - sx * double(b)) / n);
  if (left) log(list_directed("left flank parabolic fit ", b, a, int32_t(n)));
  // The error over the bins of the flank that lie above the Gaussian (a
  // bin at or below it has no logarithm to compare).
  float sum = 0.0f;
  // Counted anew, as the single-precision Gaussian can put a borderline bin on the other side than
  // the double sums did. It also guards the division when no bin is left.
  int32_t used = 0;
  for (int32_t j = lo; j <= hi; ++j) {
    float x = bin_value(j, scale);
    float excess = float(amplitude_histogram[j]) - gaussian_at(x);
    if (!(excess > 0.0f)) continue;
    float r = std::log10(excess) - a - b * x * x;
    sum += r * r;
    ++used;
  }
  error = used > 0 ? 100.0f * std::sqrt(sum / float(used)) : fit_failure_value();
  if (!left) log(list_directed("R flank parabolic fit ", b, a, hi - lo + 1));
  log(list_directed(left ? "L flank fit=" : "R flank fit=", error));
}

}  // namespace

// Takes start values from the histogram itself, then lets lm_fit refine them in the shared
// parameters. Bins with 10 or fewer counts take no part, which keeps sparse outer bins from
// pulling on the noise core.
void fit_amplitude_gaussian(float scale) {
  auto fd = std::make_unique<FitData>();
  // Serves as the running maximum in the loop below, so an amplitude from an earlier histogram
  // must not remain.
  gauss_fit_amplitude() = 0.0f;
  int32_t n = 0, peak = -1;
  for (int32_t j = -max_ea_bins; j <= max_ea_bins && n < max_fit_points; ++j) {
    int32_t c = amplitude_histogram[j];
    if (c <= 10) continue;
    fd->fit_y[n] = float(c);
    fd->fit_x[n] = bin_value(j, scale);
    if (float(c) > gauss_fit_amplitude()) {
      peak = n;
      gauss_fit_amplitude() = float(c);
    }
    ++n;
  }
  fd->fit_n_points = n;
  fd->fit_model = 14;
  gauss_fit_mean() = peak >= 0 ? fd->fit_x[peak] : 0.0f;
  if (peak >= 0) {
    for (int32_t i = peak; i < n; ++i)
      if (fd->fit_y[i] > 0.61f * gauss_fit_amplitude()) gauss_fit_sigma() = std::fabs(fd->fit_x[i] - gauss_fit_mean());
  }
  if (gauss_fit_mean() == 0.0f) gauss_fit_mean() = 0.01f;
  // The estimate is 0 when the peak bin alone exceeds the 0.61 level; a width of 0 would divide by
  // zero in the Gaussian.
  if (gauss_fit_sigma() == 0.0f) gauss_fit_sigma() = 15.0f;
  int32_t ia[max_fit_parameters];
  std::fill(ia, ia + max_fit_parameters, 1);
  int32_t iterations = 0;
  bool failed = false;
  lm_fit(*fd, &gauss_fit_parameters[1], ia, 3, 500, iterations, failed);
  if (failed)
    log(list_directed("LM error"));
  else
    log(list_directed("LM fit maxits, itnum", 500, iterations));
  // Sigma enters the curve squared, so the fit can settle on a negative value of the same shape.
  gauss_fit_sigma() = std::fabs(gauss_fit_sigma());
}

// Needs the noise Gaussian of the same histogram. Each side is searched from the outermost bin
// towards 0, and the shoulder stays at bin 0 when no bin there follows the Gaussian.
void find_shoulder_points(float scale) {
  auto excess_below_ten_percent = [scale](int32_t j) {
    int32_t c = amplitude_histogram[j];
    if (c <= 0) return false;
    // The part of the count that the Gaussian leaves unexplained, in percent: 200 counts against
    // 190 give 5 and pass, against 150 they give 25 and do not. A count below the curve is
    // negative and passes too.
    float e = (float(c) - gaussian_at(bin_value(j, scale))) * 100.0f / float(c);
    return e < 10.0f;
  };
  left_shoulder_bin = 0;
  for (int32_t j = -max_ea_bins; j <= 0; ++j)
    if (excess_below_ten_percent(j)) {
      // The shoulder is the bin just outside the first one that follows the Gaussian: a hit at −30
      // gives −31, and on the right a hit at 28 gives 29.
      left_shoulder_bin = std::max(j - 1, -max_ea_bins);
      break;
    }
  right_shoulder_bin = 0;
  for (int32_t j = max_ea_bins; j >= 0; --j)
    if (excess_below_ten_percent(j)) {
      right_shoulder_bin = std::min(j + 1, max_ea_bins);
      break;
    }
  log(list_directed("shoulder points= ", left_shoulder_bin, right_shoulder_bin));
  // Walks outwards until the count is 10 or less, and that bin is the end: counts of 40, 22, 12
  // and 9 from bin −31 on end at −34. A shoulder that is already so thin is its own end.
  int32_t j = left_shoulder_bin;
  while (j > -max_ea_bins && amplitude_histogram[j] > 10) --j;
  left_flank_end_bin = j;
  j = right_shoulder_bin;
  while (j < max_ea_bins && amplitude_histogram[j] > 10) ++j;
  right_flank_end_bin = j;
}

void fit_left_flank(float scale, float& slope, float& intercept, float& error) {
  fit_flank(scale, left_flank_end_bin, left_shoulder_bin, true, slope, intercept, error);
}

void fit_right_flank(float scale, float& slope, float& intercept, float& error) {
  fit_flank(scale, right_shoulder_bin, right_flank_end_bin, false, slope, intercept, error);
}

void fit_both_flanks(float scale, float& left_slope, float& left_intercept, float& right_slope, float& right_intercept,
                     float& left_error, float& right_error) {
  fit_left_flank(scale, left_slope, left_intercept, left_error);
  fit_right_flank(scale, right_slope, right_intercept, right_error);
}

bool fit_parabola_least_squares(const float* x, const float* y, int32_t n, float& c2, float& c1, float& c0) {
  auto refuse = [&] {
    log(list_directed("Parabola fit: the points do not fix a parabola (", n, " points)"));
    c2 = c1 = c0 = 0.0f;
    return false;
  };
  // A parabola needs three distinct abscissae.
  std::vector<float> distinct;
  // Stops at the third distinct value, so the search through the short list stays cheap for long
  // inputs.
  for (int32_t i = 0; i < n && distinct.size() < 3; ++i)
    if (std::find(distinct.begin(), distinct.end(), x[i]) == distinct.end()) distinct.push_back(x[i]);
  if (distinct.size() < 3) return refuse();
  // Sums of x^0..x^4 and of y, x·y, x²·y.
  float sx[5] = {}, sy[3] = {};
  // p steps through the powers of x: the point (2, 3) adds 1, 2, 4, 8, 16 to sx and 3, 6, 12 to
  // sy.
  for (int32_t i = 0; i < n; ++i) {
    float p = 1.0f;
    for (int32_t e = 0; e <= 4; ++e) {
      sx[e] += p;
      if (e <= 2) sy[e] += p * y[i];
      p *= x[i];
    }
  }
  // Normal equations for (c0, c1, c2): row r, column q holds the sum of
  // x^(r + q).
  float m[9], b[3] = {sy[0], sy[1], sy[2]};
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t q = 0; q < 3; ++q) m[r * 3 + q] = sx[r + q];
  // The flag is shared, so it is cleared first; if set after the call, it speaks of this system.
  // The solution replaces the right-hand side in b.
  gauss_jordan_singular = false;
  gauss_jordan_2(m, 3, 3, b, 1);
  if (gauss_jordan_singular || !std::isfinite(b[0]) || !std::isfinite(b[1]) || !std::isfinite(b[2])) return refuse();
  c0 = b[0];
  c1 = b[1];
  c2 = b[2];
  return true;
}

void calculate_height_drift_k(float& k, int32_t unit, int32_t m) {
  k = -1.0f;
  // Blocks are numbered from 1 in arrays of 51 entries, hence the limit of 50; rejecting m < 1
  // also protects the division below.
  if (m > 50 || m < 1) return;
  std::vector<int32_t> list;
  list_cluster_events(unit, list);
  const int32_t n = int32_t(list.size());
  // Whole-number division: 95 events in 10 blocks give 9 and leave k at −1, while 100 give 10 and
  // go on. An empty unit stops here as well.
  if (n / m < 10) return;
  std::vector<int32_t> block(static_cast<size_t>(n));
  std::vector<float> height(static_cast<size_t>(n));
  std::array<int32_t, 51> count{};
  std::array<double, 51> sum{};
  for (int32_t j = 1; j <= n; ++j) {
    // Equal shares by position in the list: with n = 100 and m = 5, events 1..20 fall in block 1
    // (event 20 gives 1.95) and event 21 gives 2.0, block 2.
    int32_t b = int32_t(float(m) * float(j - 1) / float(n) + 1.0f);
    block[size_t(j - 1)] = b;
    height[size_t(j - 1)] = event_peak_to_peak(list[size_t(j - 1)]);
    // Single-precision rounding could carry the end of a very long list to m + 1; such an event is
    // logged and kept out of the arrays.
    if (b < 1 || b > m) {
      log(list_directed("1 error calculating k", b, m, j, n));
      continue;
    }
    count[size_t(b)] += 1;
    sum[size_t(b)] += height[size_t(j - 1)];
  }
  std::array<double, 51> mean{};
  for (int32_t b = 1; b <= m; ++b)
    if (count[size_t(b)] > 0) mean[size_t(b)] = sum[size_t(b)] / count[size_t(b)];
  double s = 0.0;
  int64_t r = 0;
  for (int32_t j = 1; j <= n; ++j) {
    int32_t b = block[size_t(j - 1)];
    if (b < 1 || b > m) {
      log(list_directed("2 error calculating k", b, m, j, n));
      continue;
    }
    double d = height[size_t(j - 1)] - mean[size_t(b)];
    s += d * d;
    ++r;
  }
  float largest = -1e20f, smallest = 1e20f;
  for (int32_t b = 1; b <= m; ++b) {
    largest = std::max(largest, float(mean[size_t(b)]));
    smallest = std::min(smallest, float(mean[size_t(b)]));
  }
  if (!(s > 0.0) || r == 0) {
    log(list_directed("Height drift not computed: no scatter within the blocks of unit", unit));
    return;
  }
  // Block means of 100, 104 and 98 with a scatter of 12 within the blocks give 6 / 12 = 0.5.
  k = float((largest - smallest) / std::sqrt(s / double(r)));
}
