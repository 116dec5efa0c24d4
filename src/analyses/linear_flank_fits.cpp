// Linear flank fits (amplitude distribution tool).
#include "analyses/linear_flank_fits.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "analyses/ampdist_state.h"
#include "numerics/edit_descriptors.h"
#include "numerics/statistics.h"
#include "platform/run_log.h"

namespace {

void fit_line(float scale, int32_t lo, int32_t hi, bool left, float& slope, float& intercept, float& r,
              float& error) {
  flank_fit_parabolic = false;
  lo = std::max(lo, -max_ea_bins);
  hi = std::min(hi, max_ea_bins);
  std::vector<float> x, y;
  for (int32_t j = lo; j <= hi; ++j) {
    int32_t c = amplitude_histogram[j];
    if (c <= 0) continue;
    x.push_back(bin_value(j, scale));
    y.push_back(std::log10(float(c)));
  }
  const int32_t n = int32_t(x.size());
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
  error = 100.0f * std::sqrt(sum / float(n));
  platform::run_log_write(
      list_directed(left ? "Linear fit to left flank =" : "Linear fit to right flank =", error));
  slope = -b;
  intercept = a;
}

}  // namespace

void fit_left_flank_linear(float scale, float& slope, float& intercept, float& r, float& error) {
  fit_line(scale, left_flank_end_bin, left_shoulder_bin, true, slope, intercept, r, error);
}

void fit_right_flank_linear(float scale, float& slope, float& intercept, float& r, float& error) {
  fit_line(scale, right_shoulder_bin, right_flank_end_bin, false, slope, intercept, r, error);
}
