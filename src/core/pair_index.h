// Numbering of cluster pairs and the small tests over the cluster-pair
// status lists that the guided merge, autosort and cluster management ask
// again and again: is a pair distinct, does it still need the user, how
// many clusters are stable, which pair the guided merge offers next. Every
// reader and writer of the status lists numbers pairs through
// cluster_pair_index.
#pragma once

#include <cstdint>

// Pair (i, j) among n clusters, in either order: with a = min, b = max,
// k = (n - 1)(a - 1) - a(a - 1)/2 + b - 1, so (1,2) = 1 ... (n-1,n) = n(n-1)/2.
// Callers pass two different clusters within 1..n.
inline int32_t cluster_pair_index(int32_t i, int32_t j, int32_t n) {
  int32_t a = i < j ? i : j, b = i < j ? j : i;
  return (n - 1) * (a - 1) - a * (a - 1) / 2 + b - 1;
}

// The inverse: the clusters i < j of pair k among n clusters; k <= 0 leaves
// i and j as they were.
void pair_index_to_clusters(int32_t k, int32_t& i, int32_t& j, int32_t n);

// Reads pair_overlap, pair_user_distinct, pair_correlation and
// bw_templates_dont_overlap of pair k, and the two distinctness thresholds.
// An entry the lists do not hold (k beyond n_bw_pairs) reads as 0, its
// value before anything was computed.
bool pair_is_distinct(int32_t k);
// Not pair_examined(k) and not pair_is_distinct(k).
bool pair_needs_examination(int32_t k);
// Clusters c of 1..n_clusters all of whose pairs are distinct.
void count_stable_clusters(int32_t& count);

constexpr int32_t no_pair = -11111;
// Among the pairs the lists hold (1..n_bw_pairs, which only a make of the
// lists or a work-file read sets): pair = the pair needing examination with
// the largest overlap (most_overlap), the smallest overlap (least_overlap)
// or the smallest template correlation (best_match), the first flag set
// deciding, lowest index on ties; count = pairs needing examination.
// No such pair (or no lists): pair = no_pair, count 0.
void select_next_ugm_pair(bool most_overlap, bool least_overlap, bool best_match, int32_t& pair, int32_t& count);
