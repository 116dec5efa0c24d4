// Peaks of a unit's autocorrelation curve: errors of the histogram bins
// from their spread across the image's time windows, the histogram as a
// graph set on the logarithmic interval axis, the smoothed curve resampled
// ten times finer, the maxima of that curve judged against their
// neighbouring extrema in error units, markers of the peaks on the graph,
// and the richer peak measures (sharpness, isolation, area, fit) that the
// peak exports print. The peaks of the last detection live in
// acf_peak_table, shared with the Review Peaks dialog and the exports.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "acf/acf_settings.h"

constexpr int32_t acf_max_peaks = 50;

struct AcfPeak {
  float peak_time_ms = 0, height = 0, sharpness = 0, isolation = 0, sharpness_copy = 0, sharpness_per_error = 0,
        depth = 0, depth_per_error = 0, left_area = 0, right_area = 0, area = 0, area_per_error = 0,
        peak_value = 0, error_at_peak = 0, gof = 0;
};

struct AcfPeakTable {
  std::array<AcfPeak, acf_max_peaks + 1> acf_peaks{};  // 1..n_acf_peaks
  int32_t n_acf_peaks = 0;
  std::array<bool, acf_max_peaks + 1> acf_peak_keep{};
  std::string peak_export_path;  // the open peak export file, empty when none
};
extern AcfPeakTable acf_peak_table;
// No peaks, no keep flags, every field 0 (the export path stays).
void clear_acf_peaks();

// err(b), b = 0..acf_last_bin: H(b) x (sd / mean) / sqrt(n) of bin b over
// the n image windows (each row taken as per cent of its own sum unless
// "normalise across time"), 0.05 where it cannot be formed (mean or H(b)
// not positive, fewer than two windows). acf_image is only read. Sets the
// bin range.
void acf_bin_errors(const AcfHistogram& h, AcfHistogram& err);
// The same, with estimated(b) 1 where the error was formed from the
// windows and 0 where it is the 0.05 stand-in.
void acf_bin_errors(const AcfHistogram& h, AcfHistogram& err, AcfIntHistogram& estimated);
// The same from n window rows given as acf_unit_window_rows returns them.
void acf_bin_errors_of_rows(const AcfHistogram& h, const float* rows, int32_t n, AcfHistogram& err,
                            AcfIntHistogram& estimated);
// The errors of unit k's histogram h from unit k's own window rows,
// whatever acf_image holds (it is left alone).
void acf_unit_bin_errors(int32_t k, const AcfHistogram& h, AcfHistogram& err);

// The abscissa of bin b: 10^(b w / 100) ms, single precision.
float acf_bin_time_ms(int32_t b);
// Set s (1..10) from the bins 0..acf_last_bin whose abscissa lies in
// [1, 1000): x the abscissa, y H(b), point value err(b). Returns N.
int32_t build_acf_points_set(const AcfHistogram& h, const AcfHistogram& err, int32_t s);
// Set 2 from the N points of set `from`: Savitzky-Golay smoothing of its
// y values (acf_sg_size points each side, order acf_sg_order), a cubic
// spline resampled at 10 N points, x on the logarithmic grid between its
// first and last x, errors resampled. False (nothing changed; the run log
// says why) when the smoothing settings are refused or set `from` has no
// points.
bool build_smoothed_acf_curve(int32_t from);

// Maxima of the curve (x, y, e)[0..n-1] into acf_peak_table (the first 50),
// each judged valid (kept) when both neighbouring extrema lie more than 20
// points away and below 90 % of it, one side at least 2 error units deep
// and the other at least 1. A maximum that rises less than
// acf_peak_ripple_fraction of the curve's range above both its
// neighbouring extrema is a rounding ripple, not a peak (the extrema around
// it then neighbour each other). The table holds the peaks in time order.
// A run-log line per maximum in time order: m, zl, zr, z, wl, wr and "*"
// when valid. With the histogram points raw[0..n_raw-1] the
// curve was made from, each record also gets the measures of
// measure_acf_peak_at (scale flag "Normalise functions"); without them,
// fields other than time and height are zeroed.
constexpr float acf_peak_ripple_fraction = 0.01f;
void find_acf_peaks(const float* x, const float* y, const float* e, int32_t n, const float* raw = nullptr,
                    int32_t n_raw = 0);
// Kept peaks into set 3, the others into set 4, at 1.15 x height;
// graph_n_sets = 4.
void show_acf_peak_markers();
// The measures of curve point i (1-based): time and height, then, for
// 11 <= i <= n - 10, sharpness, isolation, depths, areas, peak value (x
// 2000 with scale_flag), the error there and the fit to the raw points
// (gof, -1 when it cannot be formed); closer to either end only time,
// height and gof -1.
AcfPeak measure_acf_peak_at(const float* raw, int32_t n_raw, const float* x, const float* y, const float* e,
                            int32_t n, int32_t i, bool scale_flag);
// The full measures of every strict maximum of points 11..n-11 of the
// curve, with the fit to the raw histogram points raw[0..n_raw-1]; the
// coloured table in the run log; keep unless gof > 5 or peak value < 0.05.
void measure_acf_peaks(const float* raw, int32_t n_raw, const float* x, const float* y, const float* e, int32_t n,
                       int32_t& count, int32_t unit, bool scale_flag);
