// High against low response of every unit: each eligible unit's time
// windows split at the median window response (the sum of the window's
// histogram), the window histograms of each group summed, and a straight
// line fitted to the high sum against the low sum. One line per unit goes
// to "R<d> - response pair correlations.dat" and one per bin to
// "R<d> - response pair residuals.dat" (d the data-set digit, the second
// character of the recording's file name), both in the recording's folder
// and written whole each run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HiLoUnitFit {
  bool pass = false;
  std::vector<float> x, y;  // low and high sums, bins first..last in use
  float slope = 0.0f, r = 0.0f, intercept = 0.0f;
};
// One unit (the current unit is k meanwhile and put back afterwards).
HiLoUnitFit get_hi_lo_histograms(int32_t k);

// The two fixed-layout lines (35 and 57 characters).
std::string hi_lo_correlation_line(char digit, int32_t k, float slope, float r, float scaled_intercept);
std::string hi_lo_residual_line(char digit, int32_t k, int32_t i, float x, float x_scaled, float residual, float xmax);

// The run; returns the number of units written. The paths written are
// returned when asked (empty when a file could not be written).
int32_t acf_hi_lo_all_units(std::string* correlations_path = nullptr, std::string* residuals_path = nullptr);
