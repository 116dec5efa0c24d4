// The high-low response batch of the autocorrelation tool: for every
// eligible unit of each configured data set, the recording cut into the
// tool's time windows, the windows split at the median spike count into
// low and high firing, each group's window histograms summed, and the high
// sum fitted against the low sum with a straight line. One line per unit
// with enough spikes in its low windows goes to "All sets high-low
// correlations.dat" in the data sets' folder.
#pragma once

#include <cstdint>
#include <string>

#include "acf/all_sets.h"

inline constexpr const char* hi_low_file_name = "All sets high-low correlations.dat";
inline constexpr const char* hi_low_header = "    set    unit   corr  slope   intcpt     nic    nlow   nhigh";

struct HiLowLine {
  int32_t set = 0, unit = 0;
  float r = 0.0f, slope = 0.0f, intercept = 0.0f;
  int32_t n_spikes = 0, n_low = 0, n_high = 0;
};
// The 63-character line: set and unit in 8, r and slope in 6 with 3
// decimals, the intercept in 8 with 3, then the three counts in 8 each,
// one blank before each real; a value too wide for its field is asterisks.
std::string hi_low_line(const HiLowLine& l);

// The fit of unit u of the recording in memory (data set d) from its image
// rows over the time windows; false when its low windows hold no more than
// acf_min_spikes spikes. Leaves the rows of u in the image.
bool hi_low_response_of_unit(int32_t d, int32_t u, HiLowLine& out);

// The batch. The file is written under a temporary name and renamed into
// place once every data set has run (a failure goes to the run log); it
// holds the header even when no unit qualifies. Returns the unit lines
// (0 also when the user declines).
int32_t all_sets_high_low_response(const AllSetsConfig& config);
