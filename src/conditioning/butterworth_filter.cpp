// Frequency-domain Butterworth filter: the magnitude curve of a Butterworth
// filter of n poles applied to each block's spectrum. The low-pass curve is
// 1/sqrt(1 + (f/f0)^2n); the high-pass curve is one minus it (not the
// textbook high-pass Butterworth curve), evaluated up to ten times the
// corner, above which the spectrum is left alone.
#include <cmath>
#include <cstdio>
#include <string>

#include "conditioning/block_filter.h"
#include "conditioning/frequency_filters.h"

int32_t butterworth_corner_bin(float f0_khz, int32_t sampling_frequency) {
  if (sampling_frequency <= 0 || !(f0_khz > 0.0f)) return 0;
  const float k0 = f0_khz * 1048576000.0f / float(sampling_frequency);
  if (!(k0 < 2.0e9f)) return 2000000000;
  return int32_t(k0);
}

float butterworth_gain(int64_t k, int32_t k0, int32_t poles, bool low_pass) {
  if (k0 < 1 || poles < 1) return 1.0f;
  if (low_pass) {
    if (k >= fft_block_half) return 1.0f;
  } else {
    const int64_t m = std::min<int64_t>(10 * int64_t(k0), fft_block_half);
    if (k >= m) return 1.0f;
  }
  return butterworth_ratio_gain(double(k) / double(k0), poles, low_pass);
}

float butterworth_ratio_gain(double x, int32_t poles, bool low_pass) {
  const double lp = 1.0 / std::sqrt(1.0 + std::pow(x, 2.0 * poles));
  return float(low_pass ? lp : 1.0 - lp);
}

SpectrumStep butterworth_frequency_step(float f0_hz, int32_t poles, int32_t sampling_frequency, bool low_pass) {
  SpectrumStep st = identity_spectrum_step();
  if (!(f0_hz > 0.0f) || poles < 1 || sampling_frequency <= 0) return st;
  const double hz_per_bin = double(sampling_frequency) / double(fft_block_points);
  for (int32_t k = 0; k <= fft_block_half; ++k)
    st.gain[size_t(k)] *= butterworth_ratio_gain(double(k) * hz_per_bin / double(f0_hz), poles, low_pass);
  return st;
}

SpectrumStep gaussian_rolloff_step(float width_hz, int32_t sampling_frequency) {
  SpectrumStep st = identity_spectrum_step();
  if (!(width_hz > 0.0f) || sampling_frequency <= 0) return st;
  const double hz_per_bin = double(sampling_frequency) / double(fft_block_points);
  for (int32_t k = 0; k <= fft_block_half; ++k) {
    const double x = double(k) * hz_per_bin / double(width_hz);
    st.gain[size_t(k)] *= float(std::exp(-0.5 * x * x));
  }
  return st;
}

SpectrumStep butterworth_spectrum_step(int32_t k0, int32_t poles, bool low_pass) {
  SpectrumStep st;
  st.gain.resize(size_t(fft_block_half) + 1);
  const float scale = 1.0f / float(fft_block_points);
  for (int32_t k = 0; k <= fft_block_half; ++k)
    st.gain[size_t(k)] = butterworth_gain(k, k0, poles, low_pass) * scale;
  return st;
}

namespace {

// The least float f0 at or above `from` whose corner bin is at least k.
float least_f0_with_bin(float from, int32_t k, int32_t sampling_frequency) {
  float f = from;
  while (butterworth_corner_bin(f, sampling_frequency) < k) f = std::nextafter(f, HUGE_VALF);
  while (f > 0.0f && butterworth_corner_bin(std::nextafter(f, 0.0f), sampling_frequency) >= k)
    f = std::nextafter(f, 0.0f);
  return f;
}

}  // namespace

TypedRange butterworth_f0_range(int32_t sampling_frequency) {
  if (sampling_frequency <= 0) return typed_range(0.0, 1000.0);
  const float hi = least_f0_with_bin(float(double(sampling_frequency) / 2000.0), fft_block_half, sampling_frequency);
  TypedRange r = below_end(typed_range(0.0, hi));
  r.hi_note = "half the sampling rate, kHz";
  return r;
}

std::string butterworth_settings_problem(float f0_khz, int32_t poles, int32_t sampling_frequency, bool low_pass) {
  if (sampling_frequency <= 0) return "No sampling frequency: filter not applied";
  if (poles < 1) return "Number of poles must be at least 1: filter not applied";
  const int32_t k0 = butterworth_corner_bin(f0_khz, sampling_frequency);
  // A high-pass corner below one bin leaves every bin of the spectrum as it
  // is; the low-pass curve, whose ratio k / k0 has no value there, has no
  // shape at all.
  if (k0 < 1 && low_pass) return "Low-pass filter f0 is below one bin of the spectrum: filter not applied";
  // At or above half the sampling rate the high-pass curve would clear
  // every channel and the low-pass curve would change nothing.
  if (k0 >= fft_block_half) {
    char nyquist[32];
    std::snprintf(nyquist, sizeof nyquist, "%g", double(sampling_frequency) / 2000.0);
    return std::string("Filter f0 is not below half the sampling rate (") + nyquist + " kHz): filter not applied";
  }
  return "";
}

bool butterworth_corner_usable(float f0_khz, int32_t sampling_frequency, bool low_pass) {
  if (sampling_frequency <= 0 || !typed_in_range(f0_khz, butterworth_f0_range(sampling_frequency))) return false;
  return !low_pass || butterworth_corner_bin(f0_khz, sampling_frequency) >= 1;
}

bool butterworth_filter_channels(const std::vector<int16_t*>& channels, int64_t n_samples,
                                 int32_t sampling_frequency, float f0_khz, int32_t poles,
                                 bool low_pass, bool parallel, const ProgressBar& bar,
                                 int64_t& clipped) {
  clipped = 0;
  if (!butterworth_settings_problem(f0_khz, poles, sampling_frequency, low_pass).empty()) return false;
  const SpectrumStep st =
      butterworth_spectrum_step(butterworth_corner_bin(f0_khz, sampling_frequency), poles, low_pass);
  return filter_channels_in_blocks(channels, n_samples, st, parallel, bar, clipped);
}
