// Template deviation analysis of the amplitude tool (analysis type 12,
// "Template deviation vs time"): how one unit's waveforms scatter around
// its template point by point. The deviations of every event's
// interpolated voltage from the template on the unit's main channel are
// counted into a two-dimensional histogram (template point × deviation
// bin), the standard deviation at each point goes to the run log, the
// histogram is drawn as a grey-level image with the template and the
// deviation laid over it (window 52), and the deviations at each point are
// fitted with a Gaussian whose width, tail excesses and asymmetry are
// graphed against the point (graph window).
#pragma once

#include <array>
#include <cstdint>

#include "core/bounded_array.h"

constexpr int32_t max_deviation_bin = 200;

// deviation_histogram(point 1..151, deviation bin −200..200).
extern BoundedArray<int32_t, 2> deviation_histogram;
// Standard deviation in µV at each point (1..151); 0 at a point with fewer
// than two deviations.
extern std::array<double, 152> deviation_sd;

// Bin of a deviation d (A/D units): d rounded to the nearest integer
// (halves away from zero), then the amplitude histogram's bin rule.
int32_t deviation_bin_of(float d, int32_t width);

// The whole analysis of unit k; lowest and highest bin end up as the
// deviation range shown in the image.
void analyse_template_deviations(int32_t k, int32_t& lowest_bin, int32_t& highest_bin);
// The grey-level image in window unit (its current size).
void draw_deviation_image(int32_t unit, int32_t n_points, int32_t k, int32_t main_channel, int32_t& lowest_bin,
                          int32_t& highest_bin);
// The per-point Gaussian fits and the five-set deviation graph.
void fit_deviation_distributions(int32_t k, int32_t main_channel, int32_t n_points);
