// Linear flank fits of the amplitude tool: a least-squares straight line
// through log10 of the counts against the bin value (µV) over each flank
// that find_shoulder_points left, that is an exponential fall-off of the
// counts. Empty bins take no part. The slope is returned with its sign
// reversed (positive for a right flank falling away from the centre).
#pragma once

void fit_left_flank_linear(float scale, float& slope, float& intercept, float& r, float& error);
void fit_right_flank_linear(float scale, float& slope, float& intercept, float& r, float& error);

// Exponential fits of the flanks by Levenberg-Marquardt (no caller): the
// counts of every bin (empty ones too) fitted with a1·exp(−a2·x), from
// a decay of −0.02; the run log gets the iteration limit and count (or "LM
// error") and "Fit values =" with a1 and a2. The noise Gaussian is kept.
// Right flank: right_shoulder_bin..histogram_high_bin at their bin values,
// from the largest count there.
void fit_right_flank_exponential(float scale, float& amplitude, float& decay);
// Left flank: histogram_low_bin..left_shoulder_bin, x counted from the
// first bin's value, from the noise Gaussian's amplitude; every point is
// listed ("fit", index, x, count) before "bin limits are " and the two bins.
void fit_left_flank_exponential(float scale, float& amplitude, float& decay);
