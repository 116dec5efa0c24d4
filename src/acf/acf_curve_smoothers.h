// Two further ways of recomputing the smooth curve of a unit's histogram
// on the graph page (the set before the last is the histogram with its
// error estimates, the last set receives ten curve points per histogram
// point on a grid even in log10 of the interval): an error-weighted kernel
// smooth, whose kernel at each histogram point is as wide as that point's
// error estimate times the gain asp_egain, and an elastic smooth that
// relaxes a string of points tied to the histogram values by forces that
// shrink with the errors and springs between neighbours. With them the
// unit summary listing: per unit its spike count, rate and S/N appended to
// a text file.
#pragma once

#include <cstdint>
#include <string>

// Curve points yout[0..nout-1] at xout (the log grid from x[0] to x[n-1]):
// Gaussians of width e[i] x asp_egain on curve positions, weights below
// 0.00111 ignored; a point with no weight is 0.
void error_weighted_smooth(const float* x, const float* y, const float* e, int32_t n, float* xout, float* yout,
                           int32_t nout);
// The same with each curve point's width from the errors smoothed onto the
// curve first (a point whose smoothed error is 0 takes 0).
void error_weighted_smooth_output_sigma(const float* x, const float* y, const float* e, int32_t n, float* xout,
                                        float* yout, int32_t nout);
// On the graph page with gain `position` (the control's position); then
// the peak measures of the curve. Nothing unless "show smooth curve" and
// at least two sets with points.
void error_weighted_smooth_curve(int32_t position);

// Relaxes o (n points, starting from y; the ends stay) until the largest
// downward step is at most 1e-7 or 200,001 sweeps were made; returns the
// sweeps. A point with error 0 away from its value is pulled only by the
// springs.
int32_t elastic_smooth(const float* y, const float* e, int32_t n, float* o);
// On the graph page with gain `position`; the curve set keeps its point
// count (at most 10 n points are written).
void elastic_smooth_curve(int32_t position);

// Appends "call unit count rate snr" lines (I3, 1X, I3, 1X, I8, 1X, F8.2,
// 1X, F6.2) of every unit to `path`; the call number counts every call.
// False with the reason when the file cannot be written.
bool write_unit_summary(const std::string& path, std::string& error);
extern int32_t unit_summary_calls;
