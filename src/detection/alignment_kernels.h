// Alignment kernels: find the alignment point (a sample plus a sub-sample
// fraction) of a chosen waveform feature near a time on one channel of the
// voltage record. Extremum aligners refined by windowed-sinc interpolation,
// a v²-weighted centre of gravity over a channel and its neighbours,
// zero-crossing, slope and |v| centre-of-gravity finders, a parabolic peak
// interpolator for score curves, and two routines that add a real offset
// to a time held as whole sample plus fraction. Windows are clipped to the
// readable record. All are re-entrant.
#pragma once

#include <cstdint>

// The sub-sample refinement of the extremum aligners around sample t of
// channel ch: the step k of -(D-1)..D-1 (D = interpolation_depth) with the
// greatest sinc-interpolated value (the first of equal values) gives f =
// k / D, carried into [0, 1) by moving t back one sample; or the step with
// the smallest value (the last of equal values), f = k / D in (-1, 1) and
// t unchanged. t stays and f is 0 when the sinc window would leave the
// record.
void sinc_maximum_offset(int32_t ch, int32_t& t, float& f);
void sinc_minimum_offset(int32_t ch, int32_t& t, float& f);
// The steepest rising zero crossing of cluster k's template on channel c
// (points p, p + 1 with T(p) <= 0 < T(p + 1), largest rise, the first of
// equal rises), as the place p - T(p) / (T(p + 1) - T(p)) in template
// points; 0 when the template does not rise through zero.
float template_rising_zero_crossing(int32_t k, int32_t c);
// The steepest falling crossing (T(p + 1) < 0 <= T(p), largest fall) in the
// same way; it first writes every template point to the run log, one line
// "p value" each.
float template_falling_zero_crossing(int32_t k, int32_t c);

void align_to_positive_peak(int32_t t0, int32_t w, int32_t ch, int32_t& t, float& f);
void align_to_negative_trough(int32_t t0, int32_t w, int32_t ch, int32_t& t, float& f);
void align_to_largest_extremum(int32_t t0, int32_t w, int32_t ch, int32_t& t, float& f);
// d: offset of the v²-weighted centre of gravity from t over channel ch and
// its unmasked channel_neighbours (0 when there is no energy).
void v2_weighted_centre_of_gravity(int32_t ch, int32_t t, int32_t w, float& d);
void alignment_point_centre_of_gravity(int32_t ch, int32_t t, int32_t& t_out, float& f, int32_t w);
void alignment_point_positive_zero_crossing(int32_t ch, int32_t& t, int32_t w, float& f);
void alignment_point_negative_zero_crossing(int32_t ch, int32_t& t, int32_t w, float& f);
void alignment_point_zero_crossing(int32_t ch, int32_t& t, int32_t w, float& f);
void max_positive_slope_sample(int32_t ch, int32_t t, int32_t w, int32_t& s);
void alignment_point_max_positive_slope(int32_t ch, int32_t& t, int32_t w, float& f);
void alignment_point_max_negative_slope(int32_t ch, int32_t& t, int32_t w, float& f);
// y is indexed -50..50 (y[0] of the pointer passed is y(-50)).
void interpolate_peak_parabolic(const float* y, int32_t i, float& delta, float& c);
// Adds d samples to the time (t, f).
void add_fractional_offset(int32_t& t, float& f, float d);

// The "Align to" dispatcher of proto-event detection: from the detection
// time t on channel ch with half-width w, the aligned time and fraction by
// alignment_method (codes 1..9 of the dialog, 10 and 11 of the dispatcher).
void align_to_chosen_feature(int32_t ch, int32_t t, int32_t w, int32_t& t_out, float& fraction);
