// Correlogram displays: bar charts of correlograms drawn into the
// off-screen image and put on a graphics window, with their labels written
// on the window afterwards.
//
// - plot_correlogram: one large correlogram of the pair n_template1,
//   n_template2 (the Cross-correlate spike trains dialog), window 47.
// - plot_pair_correlograms: the autocorrelograms of the pair under review
//   and their cross-correlogram at the three preset widths, window 48.
// - plot_subcluster_correlograms: the same grid for two subclusters of the
//   current cluster, window 48.
// - plot_autocorrelogram: the current cluster's autocorrelograms at the
//   three preset widths, window 48.
//
// Each panel carries a dashed line at the count two independent trains
// would give (unit_expected_count). The grids leave correlogram_binwidth at
// the third preset. A display draws from the calling thread's own image.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "analyses/correlogram_engine.h"

// Largest value of the ladder 0.1, 0.2, 0.25, 0.5, 1, 2, 2.5, ... 5000 ms
// strictly below 50·w; 0 when 50·w <= 0.1.
float correlogram_tick_step(float w);
// The count at the top of the single correlogram's axis: the largest count
// rounded by nice_axis_limits, raised by its step until it is no lower
// than the largest count; at least 1.
float correlogram_axis_top(int32_t largest);
// w·n1·n2 / (60000·recording_duration): counts per bin of two independent
// trains of n1 and n2 spikes; 0 when the duration is not positive.
float expected_count(float w, int64_t n1, int64_t n2);
// The same for the correlogram cross_correlate(a, b) makes, as it counts:
// a unit's autocorrelogram (a = b) of a continuous recording takes every
// pair of spikes twice into each of its two bins (each spike is a
// reference twice), so its chance level is twice w·n²/(60000·duration);
// the time-stamp method and a cross-correlogram count each pair once
// (correlogram_pair_weight).
float unit_expected_count(float w, int32_t a, int32_t b, int64_t n1, int64_t n2);

// One panel: bars from baseline y0 (pixels, y downward) at ppb pixels per
// bin from left edge x0, the tallest `height` pixels high, the zero-lag
// line, ticks at ±step for width w, and the dashed expected line (left out
// when there is nothing to scale it by).
void draw_correlogram_panel(const CorrelogramCounts& counts, int32_t x0, int32_t y0, int32_t ppb, int32_t height,
                            float expected, float step, float w);
// A tick label under a panel: its left edge and its text.
struct TickLabel {
  int32_t x = 0;
  std::string text;
};
// The labels +step with its unit (" ms", or "s  " from 1000 ms on, shown
// in seconds), 0 and -step under the panel at x0.
std::array<TickLabel, 3> panel_tick_labels(float step, float w, int32_t x0, int32_t ppb);
// The labels of each panel of a row with left edges x0s (empty when w is
// not positive).
std::vector<std::array<TickLabel, 3>> row_tick_labels(float step, float w, const std::vector<int32_t>& x0s,
                                                      int32_t ppb);
// Writes row_tick_labels under a row of panels with baseline y0 (window
// text).
void draw_tick_label_row(float step, float w, const std::vector<int32_t>& x0s, int32_t y0, int32_t ppb);

void plot_correlogram(const CorrelogramCounts& counts);
// The same for the pair u1, u2 (a dialog's own pair).
void plot_correlogram(const CorrelogramCounts& counts, int32_t u1, int32_t u2);
void plot_pair_correlograms();
void plot_subcluster_correlograms(int32_t s1, int32_t s2);
void plot_autocorrelogram();

// How the correlation window follows when the clusters it drew changed:
// the correlograms of a pair are drawn again for the pair (n_template1,
// n_template2) while it names two clusters; any other picture (a cluster's
// autocorrelogram, its subclusters' correlograms) is cleared. Installed at
// start-up.
void follow_correlation_window();
