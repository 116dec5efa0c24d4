// Windowed-sinc interpolation (numerical and utility routines): the kernel
// table and the interpolation of one voltage at a sub-sample time. The
// kernel is sin(x)/x with x = π·j/D, tapered by the right half of a Hamming
// window of 2N − 1 points (N = W·D) centred on entry 0, so it is 1 at
// entry 0 and vanishes at whole-sample distances: interpolation at whole
// samples reproduces the samples.
#include "numerics/sinc_interpolation.h"

#include <cmath>
#include <cstdlib>


int32_t interpolation_depth = 10;
int32_t interpolation_width = 6;

std::array<float, sinc_kernel_size> sinc_kernel{};

namespace {
// The depth and width sinc_kernel was last built for.
int32_t built_depth = 0, built_width = 0;
// The table holds the default kernel from the start, so an interpolation
// before the first explicit build is never made with an all-zero table.
const bool default_kernel_built = [] {
  make_sinc_kernel();
  return true;
}();
}  // namespace

void make_sinc_kernel() {
  // Reads interpolation_depth, interpolation_width; writes sinc_kernel.
  built_depth = interpolation_depth;
  built_width = interpolation_width;
  fill_sinc_kernel(built_depth, built_width, sinc_kernel);
}

bool sinc_kernel_follows_settings() {
  if (built_depth == interpolation_depth && built_width == interpolation_width) return false;
  make_sinc_kernel();
  return true;
}

void fill_sinc_kernel(int32_t depth_setting, int32_t width_setting, std::array<float, sinc_kernel_size>& table) {
  const int64_t depth = depth_setting;
  const int64_t n = int64_t(width_setting) * depth;
  table.fill(0.0f);
  table[0] = 1.0f;
  if (n < 2 || depth < 1) return;
  const float pi = 3.1415927f;
  // Beyond the table every weight counts as 0 (settings above 50 × 50).
  const int64_t last = n - 1 < sinc_kernel_size - 1 ? n - 1 : sinc_kernel_size - 1;
  for (int64_t j = 1; j <= last; ++j) {
    const float x = float(double(pi) * double(j) / double(depth));
    const float window_arg = float(double(pi) * double(n - 1 + j) / double(n - 1));
    const float w = 0.54f - 0.46f * std::cos(window_arg);
    table[size_t(j)] = w * (std::sin(x) / x);
  }
}

float sinc_interpolate_samples(const int16_t* centre, int32_t k) {
  // Reads sinc_kernel, interpolation_depth, interpolation_width.
  if (k == 0) return float(centre[0]);
  int32_t w = interpolation_width;
  if (w < 0) return 0.0f;
  if (w > max_interpolation_width) w = max_interpolation_width;
  const int32_t depth = interpolation_depth;
  float sum_negative = 0.0f, sum_positive = 0.0f;
  for (int32_t j = -w; j < 0; ++j)
    sum_negative += float(centre[j]) * sinc_weight(std::llabs(int64_t(depth) * j - k));
  for (int32_t j = 0; j <= w; ++j)
    sum_positive += float(centre[j]) * sinc_weight(std::llabs(int64_t(depth) * j - k));
  return sum_negative + sum_positive;
}
