// Cluster-pair match measures: the seven ways the pair comparison ranks two
// clusters ("Spatial separation (µm)", "Cluster overlap", "Template
// cross-correlation", "rms distance (µV)", "Doublet pairs", "Rate
// complementarity", "PC adjacency"), the template comparisons behind them
// (one template read at the pair's shift), the share of channels the two
// template channel lists have in common, and the no-overlap test that the
// pair status lists keep for every pair. All read shared arrays only and
// keep their work local: the pair loops call them in parallel.
#pragma once

#include <cstdint>

// Values of match_method.
enum MatchMethod : int32_t {
  match_spatial_separation = 1,
  match_cluster_overlap = 2,
  match_template_correlation = 3,
  match_rms_distance = 4,
  match_doublet_pairs = 5,
  match_rate_complementarity = 6,
  match_pc_adjacency = 7,
};

// The measure of match_method for a and b; 1000 for clusters on different
// tetrodes (electrode_type 4), 0 for a method outside 1..7. pc_option goes
// to the PC adjacency measure unchanged. Doublet pairs of a recording that
// is neither continuous nor treated as continuous give -1.
float pair_measure(int32_t a, int32_t b, float shift, int32_t shifted_cluster, int32_t pc_option);
// The same for an explicit method.
float pair_measure(MatchMethod method, int32_t a, int32_t b, float shift, int32_t shifted_cluster, int32_t pc_option);

// Normalised cross-product of the two templates over the union of their
// channel lists (not centred), the shifted cluster's template read at
// p + shift; 0 when either template is zero there or the union is empty.
float template_correlation(int32_t a, int32_t b, float shift, int32_t shifted_cluster);
// rms difference of the two templates over the same channels and points, µV.
float template_rms_difference(int32_t a, int32_t b, float shift, int32_t shifted_cluster);
// Shared channels / channels of the union (0 for an empty union).
float shared_channel_fraction(int32_t a, int32_t b);
// True when the two templates do not overlap: fraction + correlation < 1.1
// (tetrodes: the main channels lie in different groups, correlation -1).
bool templates_dont_overlap(int32_t a, int32_t b, float shift, int32_t shifted_cluster, float& correlation);
// The no-overlap test of every pair a < b of the n_clusters clusters (a
// outer, b inner) into bw_templates_dont_overlap at the pair's running
// number, which is its cluster_pair_index: get_template_shift of the pair,
// then templates_dont_overlap at that shift. The pair lists must hold
// n_clusters (n_clusters - 1) / 2 entries; nothing is written otherwise.
void recompute_pair_overlap_flags();
// Correlation of the two clusters' event counts over time (60 s bins for
// recordings of 100 minutes or more, else 100 bins), leaving out bins
// empty in both; 0 for a recording of no length or without events. An
// event-based recording's events are timed by their records' time stamps.
void rate_time_course_correlation(int32_t a, int32_t b, float& r);
