// Renumbering the clusters in the order of a key: each key routine computes
// one value per cluster, orders the values with index_sort and hands the
// order to apply_cluster_permutation, which moves everything that belongs to
// a cluster (its events, templates, channel list, position, width, S/N,
// split sigma, comment, ellipse, split marks, window-discrimination marks and
// its pairs' status entries) to its new number in one step; the two legacy
// per-cluster values of the work file stay with the number. The Manage Clusters
// dialog and the post-processing dialog's Reorder button offer the keys.
//
// Runs in the window thread; the caller holds the sorting-state lock.
// n_clusters does not change and current_cluster keeps its value.
#pragma once

#include <cstdint>
#include <vector>

// Cluster m takes everything of old cluster perm[m - 1], m = 1..n_clusters
// (perm as index_sort returns it for the key values). False, with nothing
// changed, when perm is not a permutation of 1..n_clusters or the scratch
// storage cannot be had.
bool apply_cluster_permutation(const std::vector<int32_t>& perm);

// Orders the clusters by the values (one per cluster, cluster 1 first):
// the smallest becomes cluster 1 when increasing, the largest otherwise;
// clusters whose value is NaN (not to be had) come last, in their order.
bool renumber_clusters_by_values(std::vector<float> values, bool increasing);

// The keys. coordinate 1 is x, 2 is y.
bool renumber_clusters_by_position(int32_t coordinate, bool increasing);
bool renumber_clusters_by_size(bool increasing);
bool renumber_clusters_by_pp_amplitude(bool increasing);
bool renumber_clusters_by_snr(bool increasing);
bool renumber_clusters_by_template_quality(bool increasing);
bool renumber_clusters_by_ambiguity(bool increasing);
bool renumber_clusters_by_channel(bool increasing);
bool renumber_clusters_by_marked_events(bool increasing);
bool renumber_clusters_by_time_to_peak(bool increasing);
