// High against low firing rate of the current unit: the time windows of the
// unit's image split at the median window spike count, the window
// histograms of each group summed, and the two compared, either as two
// curves on the histogram page or as a scatter of one against the other
// with a straight line fitted with errors in both coordinates and a
// least-squares line. The Analyse item alternates between the two.
#pragma once

#include <cstdint>

#include "acf/acf_settings.h"

struct HiLoSums {
  AcfHistogram low, high;
  int32_t low_spikes = 0, high_spikes = 0;
  float median = 0.0f;
};
// The groups over image windows 1..n_w by acf_window_n_spikes: above the
// median high, the rest low; bins 0..last summed.
HiLoSums hi_lo_sums(int32_t n_w, int32_t last);

// The curves; returns r of the two sums (also when the page has no room).
float acf_hi_lo_histograms_current_unit();
// The scatter with its two lines; returns r (0 when the page has no room).
float acf_hi_lo_regression_current_unit();
// Which variant the next press runs (regression first).
extern bool hilo_state;
