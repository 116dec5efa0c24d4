// Bounded sampling of events at feature points.
#include "templates/pc_sampling.h"

#include <algorithm>
#include <cmath>

#include "core/recording_model.h"
#include "numerics/sinc_interpolation.h"

int32_t interpolation_step_of(float offset) {
  const float q = std::trunc(float(interpolation_depth) * offset);
  return std::isfinite(q) ? int32_t(std::clamp(q, -1e6f, 1e6f)) : 0;
}

float sample_voltage(int64_t t, int32_t ch, int32_t q) {
  if (!voltage_data.allocated() || ch < 1 || ch > n_channels) return 0.0f;
  const int64_t reach = q == 0 ? 0 : std::clamp(interpolation_width, 0, max_interpolation_width);
  const int64_t lo = voltage_data.lower(0) + reach, hi = voltage_data.upper(0) - reach;
  if (lo > hi) return 0.0f;
  return sinc_interpolate(int32_t(std::clamp(t, lo, hi)), ch, q);
}
