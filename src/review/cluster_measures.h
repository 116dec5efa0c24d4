// Two development measures of a cluster that no menu offers: how sharply
// one event matches its cluster's template in time (the curvature of the
// mean squared difference at the best shift), and a Gaussian peak fitted
// to a short series of points.
#pragma once

#include <cstdint>

#include "platform/dialog.h"

constexpr int id_sharpness_event = 1012;  // edit holding the event number

// The sharpness of event e (1..n_events, in a cluster): the mean squared
// difference between its cluster's template and the voltage at shifts −w..w
// (w from realignment_window_ms, within −50..50), and the curvature
// |2 T(s*) − T(s* − 1) − T(s* + 1)| at the best shift s* (the earliest of
// equal ones; 0 at the table's edge). False when e is out of range, in no
// cluster, or its window does not lie inside the stored record.
bool cluster_sharpness(int32_t e, int32_t& cluster, float& curvature);

// Reads one positive event number from edit 1012 of the dialog (at most 31
// characters) and writes "sharpness value for cluster k = c" to the run
// log; says nothing when the field does not hold exactly one number or the
// event has no sharpness.
void report_cluster_sharpness(platform::Dialog& dialog);

// Fits y = a1 exp(−(x − a2)² / (2 a3²)) to the n points (x, y) from a1 =
// the largest y, a2 = its first x, a3 = 10, all free, at most 500
// iterations. Returns the fit's error flag (true: failed; always for n
// outside 1..10000).
bool fit_gaussian_peak(const float* x, const float* y, int32_t n, float& amplitude, float& centre, float& width);
