// Sample-and-hold correction of multiplexed front ends: each channel of a
// bank is moved back by the fraction of a sample period at which it was
// sampled after the bank's first channel, by windowed-sinc interpolation.
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "conditioning/recording_filters.h"
#include "core/record_and_masks.h"
#include "numerics/sinc_interpolation.h"
#include "platform/run_log.h"
#include "core/recording_model.h"

namespace {

constexpr int32_t sh_depth = 40;  // kernel steps per sample
constexpr int32_t sh_width = 12;  // half-width in samples

// The shift of a channel in kernel steps (0: left alone).
int32_t sample_hold_shift(int32_t c) {
  if (c >= 2 && c <= 32) return 1 - c;
  if (c >= 34 && c <= 54) return 33 - c;
  return 0;
}

}  // namespace

void sample_hold_correction() {
  if (!recording_in_memory()) return;
  // A table of the correction's own depth and width: the interpolation
  // settings, and the table built from them, stay as they are.
  auto kernel = std::make_unique<std::array<float, sinc_kernel_size>>();
  fill_sinc_kernel(sh_depth, sh_width, *kernel);
  auto weight_at = [&kernel](int64_t j) { return (j >= 0 && j < sinc_kernel_size) ? (*kernel)[size_t(j)] : 0.0f; };
  const int64_t n = n_samples;
  // Margins the kernel reads beyond the record, within its spare samples.
  const int64_t lo = std::max<int64_t>(voltage_data.lower(0), 1 - sh_width);
  const int64_t hi = std::min<int64_t>(voltage_data.upper(0), n + sh_width);
  std::vector<float> v(size_t(n + 2 * sh_width), 0.0f);  // v[k] = sample k - sh_width + 1
  for (int32_t c = 1; c <= n_channels; ++c) {
    const int32_t s = sample_hold_shift(c);
    if (s == 0) continue;
    for (int64_t t = 1 - sh_width; t <= n + sh_width; ++t)
      v[size_t(t - 1 + sh_width)] = (t >= lo && t <= hi) ? float(voltage_data(t, c)) : 0.0f;
    float weight[2 * sh_width + 1];
    for (int32_t m = -sh_width; m <= sh_width; ++m) weight[m + sh_width] = weight_at(std::abs(m * sh_depth - s));
    int16_t* x = voltage_data.ptr(1, c);
    for (int64_t t = 0; t < n; ++t) {
      float sum = 0.0f;
      for (int32_t m = 0; m <= 2 * sh_width; ++m) sum += v[size_t(t + m)] * weight[m];
      x[t] = int16_t(std::max(-32768.0f, std::min(32767.0f, std::trunc(sum))));
    }
    platform::run_log_write("S&H done on channel " + std::to_string(c));
  }
  // Channels 2 onwards were shifted (a record of one channel keeps it).
  if (n_channels >= 2) channel_samples_written();
}
