// Hardware phase correction: undoes the phase distortion of an analogue
// filter in the acquisition hardware by rotating every frequency component
// by an angle that grows linearly with the logarithm of its frequency, zero
// at the corner f0, leaving the amplitudes unchanged.
#include <cmath>
#include <complex>
#include <vector>

#include "conditioning/frequency_filters.h"

namespace {

// The angle of bin k in radians: s x log10(k / k0), s the shift per decade
// in degrees.
double phase_angle(int32_t k, int32_t k0, float shift_degrees_per_decade) {
  return double(shift_degrees_per_decade) * 3.14159265358979323846 / 180.0 * std::log10(double(k) / double(k0));
}

}  // namespace

SpectrumStep phase_spectrum_step(int32_t k0, float shift_degrees_per_decade) {
  SpectrumStep st;
  const float scale = 1.0f / float(fft_block_points);
  st.rotation.assign(size_t(fft_block_half) + 1, std::complex<float>(scale, 0.0f));
  if (k0 < 1) return st;
  for (int32_t k = 1; k < fft_block_half; ++k) {
    const double theta = phase_angle(k, k0, shift_degrees_per_decade);
    st.rotation[size_t(k)] = std::complex<float>(float(std::cos(theta) * scale),
                                                 float(std::sin(theta) * scale));
  }
  return st;
}

bool rotate_phase_with_conjugate_mirror(std::vector<std::complex<float>>& spectrum, int32_t k0,
                                        float shift_degrees_per_decade) {
  if (spectrum.size() != size_t(fft_block_points) || k0 < 1) return false;
  for (int32_t k = 1; k < fft_block_half; ++k) {
    const double theta = phase_angle(k, k0, shift_degrees_per_decade);
    const std::complex<double> turn(std::cos(theta), std::sin(theta));
    const std::complex<float> rotated(std::complex<double>(spectrum[size_t(k)]) * turn);
    spectrum[size_t(k)] = rotated;
    spectrum[size_t(fft_block_points - k)] = std::conj(rotated);
  }
  return true;
}

std::string phase_settings_problem(float f0_khz, int32_t sampling_frequency) {
  if (sampling_frequency <= 0) return "No sampling frequency: phase correction not applied";
  if (butterworth_corner_bin(f0_khz, sampling_frequency) < 1)
    return "Phase correction f0 is too low for this recording: correction not applied";
  return "";
}

bool phase_correct_channels(const std::vector<int16_t*>& channels, int64_t n_samples,
                            int32_t sampling_frequency, float f0_khz, float shift_per_decade,
                            bool parallel, const ProgressBar& bar, int64_t& clipped) {
  clipped = 0;
  if (!phase_settings_problem(f0_khz, sampling_frequency).empty()) return false;
  const SpectrumStep st =
      phase_spectrum_step(butterworth_corner_bin(f0_khz, sampling_frequency), shift_per_decade);
  return filter_channels_in_blocks(channels, n_samples, st, parallel, bar, clipped);
}
