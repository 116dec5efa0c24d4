// The double-Gaussian description of an amplitude histogram (box "fit
// double Gaussian" of the amplitude tool): two Gaussians with one centre, a
// narrow one for the bulk of the values and a wide one for the tails,
// fitted to the bins holding more than 10 counts, and its graph.
#pragma once

// Result in gauss_fit_parameters 1..5 (narrow amplitude, centre, narrow
// width, wide amplitude, wide width; µV) and 20.
void fit_double_gaussian(float scale);
// The histogram's non-empty bins and the fitted curve, 600 × 400 pixels.
void draw_double_gaussian_fit(float scale);
// The fitted double Gaussian at x (µV).
float double_gaussian_at(float x);
