// Helpers of the amplitude tool's tests: a search of the run log, and a
// histogram whose flank excess over the noise Gaussian is known exactly.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "analyses/ampdist_state.h"
#include "platform/run_log.h"

// Whether any run-log line holds the text.
inline bool log_has(const std::string& text) {
  for (const auto& l : platform::run_log_lines())
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// Bins -60..60 (bin width 1, 1 µV per A/D unit) hold a noise Gaussian of
// peak 1e6 and width 5 µV, plus 10^(5 - 0.001 x²) from |x| = 20 µV out:
// log10 of each flank's excess is 5 - 0.001 x². The noise Gaussian is set
// in gauss_fit_parameters, the shoulders at ±20 and the flank ends at ±60.
inline void fill_gaussian_with_parabolic_flanks() {
  gauss_fit_parameters.fill(0.0f);
  gauss_fit_amplitude() = 1.0e6f;
  gauss_fit_sigma() = 5.0f;
  for (int32_t j = -60; j <= 60; ++j) {
    double c = 1.0e6 * std::exp(-double(j * j) / 50.0);
    if (std::abs(j) >= 20) c += std::pow(10.0, 5.0 - 0.001 * j * j);
    amplitude_histogram[j] = int32_t(std::lround(c));
  }
  left_flank_end_bin = -60;
  left_shoulder_bin = -20;
  right_shoulder_bin = 20;
  right_flank_end_bin = 60;
}
