// Automatic detection thresholds: per channel, a Gaussian fitted to the
// centre of the amplitude histogram stands for the background noise, and
// each threshold sits at the first amplitude outward from zero where the
// observed count is ten times what the Gaussian predicts.
#pragma once

#include <cstdint>
#include <string>

#include "core/bounded_array.h"

// A/D units; upper stored as threshold + 0.5 and lower as threshold - 0.5,
// so that truncation toward zero rounds to the nearest integer.
extern FixedTable<float, 1, 4096> channel_upper_threshold;
extern FixedTable<float, 1, 4096> channel_lower_threshold;

// Fits both thresholds of channels 1..n_channels (in parallel over channels
// when multi_threaded is set; the results do not depend on it). Leaves
// amplitude_histogram and fit_data with the last channel's data and sets
// ampdist_correct_truncation false.
void fit_channel_thresholds();

// Fits one channel: lower and upper threshold in µV (0 for a side without a
// heavy tail); histogram receives bins -1000..1000 (entry b + 1000).
// fit_error tells whether the Gaussian fit failed.
void fit_one_channel_threshold(int32_t c, int32_t* histogram, float& lower_uv, float& upper_uv, bool& fit_error,
                               float* params);

// The .log line of one channel: "Thresholds for channel " I4 " = " F6.2
// two blanks F6.2 (lower, upper in µV).
std::string channel_threshold_line(int32_t c, float lower_uv, float upper_uv);
