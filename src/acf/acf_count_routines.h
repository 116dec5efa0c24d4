// Small routines of the autocorrelation tool on unit histograms, the image
// of histograms over time and unit counts, offered beside the ones the
// buttons use (several repeat a step that a live operation performs in its
// own loop): counts back from counts per ms, the rate normalisation on its
// own, the interval distribution outside the block, the areal mismatch,
// the middle spike, window sums of the image, the leading windows without
// pairs and a width measure of a template.
#pragma once

#include <array>
#include <cstdint>

#include "acf/acf_settings.h"

// Counts per bin from counts per ms (linear: all bins x the bin width;
// logarithmic: bins of the range in use x their widths), truncated.
void acf_histogram_to_counts(const AcfHistogram& h, AcfIntHistogram& counts);
// The rate normalisation of the unit histogram for n spikes over
// [first, last], then the scaling to unit sum when "Normalise functions"
// (a zero sum leaves the values).
void normalise_acf_histogram(AcfHistogram& h, int32_t first, int32_t last, int32_t n);
// Per cent of unit k's consecutive intervals outside the block per ms of
// bins 1..100 (all 0 when none qualifies).
void outside_block_interval_distribution(AcfHistogram& h, int32_t k);
// 100 sum |a - s b| / (0.5 sum (a + s b)) with s scaling b onto a; -1 when
// n <= 0 or b is zero (or the sum is not positive).
float areal_mismatch_percent(const float* a, const float* b, int32_t n);
// Sample of unit k's (count / 2)-th event (its first for counts up to 3);
// 0 when it has none.
int32_t unit_middle_spike_sample(int32_t k);
// Bins 1..100 of image windows first..last summed into sum[1..100]
// (sum[101..500] 0); n = 100.
void sum_acf_image_windows(std::array<float, 501>& sum, int32_t& n, int32_t first, int32_t last);
// Leading windows of acf_count_image without a pair; -1 when no window
// holds one.
int32_t first_window_with_pairs();
// (1000 / fs) x sum |T(p)| (p - P)^2 / sum |T(p)| over unit k's centre-
// channel template (the template length of the template window, held
// within 3..151; the program's own length is not changed); 0 for a
// template that is 0 everywhere.
float template_peak_spread(int32_t k);
