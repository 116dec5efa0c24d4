// The double-Gaussian description of an amplitude histogram (box "fit
// double Gaussian" of the amplitude tool): two Gaussians with one centre, a
// narrow one for the bulk of the values and a wide one for the tails,
// fitted to the bins holding more than 10 counts, and its graph.
#pragma once

#include <array>

// Result in gauss_fit_parameters 1..5 (narrow amplitude, centre, narrow
// width, wide amplitude, wide width; µV) and 20.
void fit_double_gaussian(float scale);
// The histogram's non-empty bins and the fitted curve, 600 × 400 pixels.
void draw_double_gaussian_fit(float scale);
// The fitted double Gaussian at x (µV).
float double_gaussian_at(float x);

// A skewed bell p1·(1 + erf(p2·x))·exp(−x²/(2·p3²)) fitted to the tails of
// the histogram (no caller): the bins between histogram_low_bin and
// histogram_high_bin where the noise Gaussian (gauss_fit_parameters 1..3)
// has fallen to 1 % of its peak, each with its count less the Gaussian
// there; from p1 = 0.15 × the Gaussian's peak, p2 = 0.005, p3 = 25 µV.
// p[1..3] receive the parameters, p[20] the root mean square residual; the
// run log gets "Doing skewed fit", the iterations and failure flag, and on
// success "Skewed fit values =". False when the fit failed.
bool fit_skewed_tails(float scale, std::array<float, 21>& p);
