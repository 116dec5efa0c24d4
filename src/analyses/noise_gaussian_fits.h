// The amplitude tool's reduction of a histogram to a few numbers: a
// Gaussian fitted to its noise core, the shoulder points where the counts
// leave that Gaussian, the flanks beyond them (out to where the counts thin
// out to 10 or fewer), parabolic fits of each flank's excess over the
// Gaussian (log10 of the excess against the squared bin value), and the
// drift index of a unit's spike heights over the recording.
//
// All work on amplitude_histogram with the bin positions of ampdist_state
// (scale s in µV per A/D unit); each fit fills a fit record of its own.
// Results go to the tool's shared state and to the run log.
#pragma once

#include <cstdint>

// The noise Gaussian into gauss_fit_parameters 1..3 (and 20).
void fit_amplitude_gaussian(float scale);
// The shoulder bins and the flank end bins, kept inside −2000..2000.
void find_shoulder_points(float scale);
// Parabolic fits of the left and right flanks: slope b (of the squared
// value), intercept a, error in hundredths of a decade; the failure value
// in all three with fewer than 10 bins above the Gaussian.
void fit_left_flank(float scale, float& slope, float& intercept, float& error);
void fit_right_flank(float scale, float& slope, float& intercept, float& error);
// Both parabolic fits, left then right (no caller).
void fit_both_flanks(float scale, float& left_slope, float& left_intercept, float& right_slope, float& right_intercept,
                     float& left_error, float& right_error);
// Least-squares parabola y = c0 + c1·x + c2·x² through the n points (no
// caller): the 3 × 3 normal equations of the sums of 1, x .. x⁴, y, x·y
// and x²·y in single precision, solved by Gauss–Jordan elimination. False,
// with all three 0 and a run-log line, when the points do not fix a
// parabola (fewer than three distinct x).
bool fit_parabola_least_squares(const float* x, const float* y, int32_t n, float& c2, float& c1, float& c0);
// Spread of the block means of unit's event heights (event_peak_to_peak)
// over m consecutive blocks, divided by the r.m.s. deviation of each height
// from its block's mean; −1 with fewer than 10 events per block, more than
// 50 blocks, or no scatter within the blocks.
void calculate_height_drift_k(float& k, int32_t unit, int32_t m);
