// How much the events of two clusters intermingle in principal-component
// space: the overlap value of the cluster-pair status lists, on which the
// distinct-pair test, guided merging and the autosort merge and split
// decisions rest. A nearest-neighbour statistic over the smaller cluster's
// events in the pair's first two or three principal components: about 0
// for well separated clusters, about 1 for clusters as mixed as random
// labels, at most 2.
//
// Reads events, templates, template channel lists and the recording; writes
// only its own storage and the template slot it is given, so calls with
// different slots may run at once.
#pragma once

#include <cstdint>

// Overlap written for a pair that cannot be measured (a cluster without
// sampled events, a single event in all, no feature point): below every
// overlap threshold, so the pair counts as distinct and stays out of review.
constexpr float overlap_not_measured = -1.0f;

// The overlap of clusters a < b; s is the scratch template slot of the
// pair's combined template, shift and c the template shift of the pair and
// the cluster whose events it moves (get_template_shift).
void compute_pair_overlap(int32_t a, int32_t b, int32_t s, float& overlap, float shift, int32_t c);

// The statistic itself on given coordinates: rows 0..na-1 are a's, the
// next nb b's, dims coordinates per row (row-major). The examined cluster
// is the smaller one (b on equal counts); an examined row counts when its
// nearest other row (strictly closer wins, so the lowest row on ties) is of
// its own cluster; overlap = (1 - p) / (1 - f), p the counted share of the
// examined rows, f their share of all rows.
float nearest_neighbour_overlap(const float* coords, int32_t na, int32_t nb, int32_t dims);
