// The autocorrelation tool's picture of a unit over time: the recording
// cut into successive windows of acf_time_window seconds, and in each the
// unit's autocorrelation (or interval) histogram as one row of acf_image;
// the interval distributions over time with their counts in
// acf_count_image; and the check whether a unit's spikes are listed in
// time order, which the histograms rely on.
//
// Rows are computed in parallel when the "Multi-threaded code" preference
// is on; every row depends only on its own window, so the image is the
// same on any number of threads.
#pragma once

#include <cstdint>
#include <vector>

// Window r covers samples first <= t < last.
struct AcfWindow {
  int32_t first = 1;
  int32_t last = 1;
};

// n_w = min(1000, int((n div fs) / window_s + 1)), n = acf_n_samples() (the
// recording on the tool's clock); window 1 starts at sample 1 and each
// ends at min(int(fs x window_s + start), n), single precision; the next
// starts where it ends. A window that would
// start at the recording's last sample or beyond (a recording a whole
// number of windows long) is left out: it holds no spike.
int32_t acf_window_count(float window_s);
std::vector<AcfWindow> acf_time_windows(float window_s);

// The image rows of unit k over the windows of acf_time_window: rows
// 1..n_w with the settings now (rate scaling only with "normalise across
// time"), the rest 0; acf_window_n_spikes of each row (the spikes counted
// by the row's own histogram, also in interval mode); bin range set.
// Returns n_w.
int32_t fill_acf_image_rows(int32_t k);
// The same rows of unit k computed into rows (n_w rows of acf_n_bins
// values, window 1 first, bin acf_low_bin first in each) and each
// window's spike count into n_spikes when given, leaving acf_image and the
// tool's state alone. Returns n_w.
int32_t acf_unit_window_rows(int32_t k, std::vector<float>& rows, std::vector<int32_t>* n_spikes = nullptr);

// The time-window control: acf_time_window = 5 x position (1..1000), the
// rows of the current unit rebuilt. The window as the edit shows it (6
// characters) goes to window_text when given.
void change_acf_time_window(int32_t position, char* window_text = nullptr);

// Interval distributions of unit k over time: each interval between
// consecutive spikes (at most 2000 ms, bins 1..100) counted in the window
// of its earlier spike, window = int(t1 / (1000 x span_s)) + 1 for t1 in
// ms; windows beyond 1000 are left out. acf_count_image gets the counts
// and acf_image (cleared first) the counts per ms on logarithmic bins,
// as per cent of each window with "normalise across time". Each spike
// listed before an earlier one gives the run-log line "event <index> is
// out of temporal order". Returns the highest window counted (0 when
// none).
int32_t fill_interval_counts(int32_t k, double span_s);
// The dialog's interval-distribution image: windows of acf_time_window.
int32_t interval_distribution_vs_time(int32_t k);
// The same over windows twice acf_time_window long.
int32_t fill_interval_time_image(int32_t k);

// "Check order" on the current unit: the positions where a spike's sample
// index is below the one listed before it. Writes "Checking unit" and the
// "% out of order=" line to the run log.
struct AcfSpikeOrder {
  int32_t out = 0;
  int32_t n = 0;
  float percent = 0.0f;
};
AcfSpikeOrder check_spike_order();
AcfSpikeOrder spike_order_of(int32_t k);
