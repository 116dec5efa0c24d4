// Measures read off one cluster's template: peak-to-peak height and
// signal-to-noise ratio on a channel, the largest and smallest value, the
// template value between two points by sinc interpolation, the S/N of the
// current cluster and the time of the template's peak. Values are in the
// A/D units of the voltage record; only points 1..n_template_points count.
#pragma once

#include <cstdint>

// Largest minus smallest value of k's template on ch.
float template_channel_peak_to_peak(int32_t k, int32_t ch);
// p-p / sqrt(sd(peak point) × sd(trough point)); 0 when either spread is not positive.
float template_channel_snr(int32_t k, int32_t ch);
// p-p of k's template on its main channel; 0 without a main channel.
float template_peak_to_peak(int32_t k);
// Largest and smallest value of k's template on c (−1e30 and +1e30 with no points).
float template_channel_max(int32_t k, int32_t c);
float template_channel_min(int32_t k, int32_t c);
// k's template on ch at point i + d / interpolation_depth. d = 0 reads point
// i clamped to 1..n_template_points; otherwise the sinc sum over points
// i − W..i + W that lie in 1..n_template_points.
float interpolated_template_value(int32_t k, int32_t ch, int32_t i, int32_t d);
// S/N of current_cluster's template on its main channel, the spread taken
// as the quadratic sum at peak and trough; 0 without a peak or trough point.
void current_cluster_snr(float& s);
// The same S/N of cluster k's template.
float cluster_template_snr(int32_t k);
// Three comparisons of two templates that nothing calls.
// Mean over channels and points 1..n_template_points - 1 of
// |(Ta(p+1) - Ta(p)) - (Tb(p+1) - Tb(p))|, over the unmasked channels of
// a's main channel and its neighbours, then b's main channel and its
// neighbours not counted yet; 0 without channels.
float template_slope_difference(int32_t a, int32_t b);
// sqrt(S / (N sqrt(uv_per_bit pa + uv_per_bit pb))): S the sum of
// (Ta - Tb)² over the same channels and every point, N its terms, pa and pb
// the main-channel p-p of each template; 0 when there is nothing to scale.
float normalised_template_difference(int32_t a, int32_t b);
// Mean over the union of the two template channel lists and every point of
// (Ta - Tb)² / (sda sdb), sd being template_sd; points where either spread
// is 0 are left out (0 when none is left).
float template_difference_per_spread(int32_t a, int32_t b);

// Position in points (steps of 1/D) of the largest value of k's template
// on its main channel.
float template_peak_time(int32_t k);
