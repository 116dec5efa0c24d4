// Linear flank fits (amplitude distribution tool).
#include "analyses/linear_flank_fits.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "analyses/ampdist_state.h"
#include "numerics/edit_descriptors.h"
#include "numerics/lm_fit.h"
#include "numerics/statistics.h"
#include "platform/run_log.h"

namespace {

// Fits the fall-off of the amplitude histogram on either side of its centre, once as a straight
// line through log10 of the counts and once as an exponential through lm_fit. The entry functions
// pick a bin range and start values from the shared ampdist state and leave the work to fit_line
// or fit_exponential. The shoulder and flank end bins must be set beforehand, and the left
// exponential fit also needs the amplitude of a fitted noise Gaussian. The linear fits clear
// flank_fit_parabolic and the parabolic ones set it, so the flag tells which kind ran last.
void fit_line(float scale, int32_t lo, int32_t hi, bool left, float& slope, float& intercept, float& r,
              float& error) {
  flank_fit_parabolic = false;
  lo = std::max(lo, -max_ea_bins);
  hi = std::min(hi, max_ea_bins);
  std::vector<float> x, y;
  for (int32_t j = lo; j <= hi; ++j) {
    int32_t c = amplitude_histogram[j];
    // The logarithm of 0 is minus infinity and would spoil the sums of the regression.
    if (c <= 0) continue;
    x.push_back(bin_value(j, scale));
    y.push_back(std::log10(float(c)));
  }
  const int32_t n = int32_t(x.size());
  // The limit counts non-empty bins, not spikes: a range of 16 bins with 7 empty leaves 9 and
  // fails. A range with lo > hi arrives here with n = 0.
  if (n < 10) {
    platform::run_log_write(
        list_directed(left ? "Too few points for left flank fit" : "Too few points for right flank fit"));
    slope = intercept = r = error = fit_failure_value();
    return;
  }
  float b = 0.0f, a = 0.0f;
  bw_regr(x.data(), y.data(), n, b, r, a);
  if (left) platform::run_log_write(list_directed("left shoulder slope, correlation=", b, r));
  float sum = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    float d = y[size_t(i)] - a - b * x[size_t(i)];
    sum += d * d;
  }
  // Root mean square residual in hundredths of a decade: a typical miss of 0.05 in log10 gives 5.
  error = 100.0f * std::sqrt(sum / float(n));
  platform::run_log_write(
      list_directed(left ? "Linear fit to left flank =" : "Linear fit to right flank =", error));
  // The fitted line therefore reads log10(count) = intercept − slope·x. Counts falling from 1000
  // to 100 over 50 µV have b = −0.02 and return 0.02.
  slope = -b;
  intercept = a;
}

}  // namespace

namespace {

// The counts of bins lo..hi against the bin value less `origin` fitted with
// a1·exp(−a2·x), from a1 = amplitude and a2 = −0.02, in a parameter block
// of its own (the noise Gaussian the tool keeps is not touched).
void fit_exponential(float scale, int32_t lo, int32_t hi, float origin, float amplitude, bool list_points, float& a1,
                     float& a2) {
  auto fd = std::make_unique<FitData>();
  lo = std::max(lo, -max_ea_bins);
  hi = std::min(hi, max_ea_bins);
  int32_t n = 0;
  // Points beyond the capacity of the fit record are dropped from the high end of the range.
  for (int32_t j = lo; j <= hi && n < max_fit_points; ++j) {
    fd->fit_x[n] = bin_value(j, scale) - origin;
    fd->fit_y[n] = float(amplitude_histogram[j]);
    if (list_points) platform::run_log_write(list_directed("fit", n + 1, fd->fit_x[n], fd->fit_y[n]));
    ++n;
  }
  fd->fit_n_points = n;
  fd->fit_model = 8;
  if (list_points) platform::run_log_write(list_directed("bin limits are ", lo, hi));
  float a[max_fit_parameters] = {};
  a[0] = amplitude;
  a[1] = -0.02f;
  int32_t ia[max_fit_parameters];
  std::fill(ia, ia + max_fit_parameters, 1);
  int32_t iterations = 0;
  bool failed = false;
  lm_fit(*fd, a, ia, 2, 500, iterations, failed);
  if (failed)
    platform::run_log_write(list_directed("LM error"));
  else
    platform::run_log_write(list_directed(500, iterations));
  platform::run_log_write(list_directed("Fit values =", a[0], a[1]));
  a1 = a[0];
  a2 = a[1];
}

}  // namespace

// The start amplitude is the tallest bin of the range, found with the same limits that
// fit_exponential applies; a range without counts starts from 0.
void fit_right_flank_exponential(float scale, float& amplitude, float& decay) {
  int32_t largest = 0;
  for (int32_t j = std::max(right_shoulder_bin, -max_ea_bins); j <= std::min(histogram_high_bin, max_ea_bins); ++j)
    largest = std::max(largest, amplitude_histogram[j]);
  fit_exponential(scale, right_shoulder_bin, histogram_high_bin, 0.0f, float(largest), false, amplitude, decay);
}

void fit_left_flank_exponential(float scale, float& amplitude, float& decay) {
  // Clamped before the call because the value of this bin becomes the origin: the first point
  // fitted must be the same bin for x to start at 0.
  const int32_t lo = std::max(histogram_low_bin, -max_ea_bins);
  fit_exponential(scale, lo, left_shoulder_bin, bin_value(lo, scale), gauss_fit_amplitude(), true, amplitude, decay);
}

// The end bin lies further out than the shoulder, so on this side it is the lower limit, and on
// the right the upper one.
void fit_left_flank_linear(float scale, float& slope, float& intercept, float& r, float& error) {
  fit_line(scale, left_flank_end_bin, left_shoulder_bin, true, slope, intercept, r, error);
}

void fit_right_flank_linear(float scale, float& slope, float& intercept, float& r, float& error) {
  fit_line(scale, right_shoulder_bin, right_flank_end_bin, false, slope, intercept, r, error);
}
