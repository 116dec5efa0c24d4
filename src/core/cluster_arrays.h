// The clusters: their count, the current pair of clusters being looked at,
// and the per-cluster arrays (1-based, 4000 entries, the model's limit)
// that clustering, review and sorting keep about each cluster. Also the
// split engine's per-trial lists.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/bounded_array.h"

constexpr int32_t max_cluster_capacity = 4000;  // per-cluster arrays; max_clusters is lower
constexpr int32_t unit_comment_length = 256;
constexpr int32_t split_trial_list_length = 50;

extern int32_t n_clusters;       // clusters 1..n_clusters; 0 while not sorted
extern int32_t current_cluster;  // the cluster shown and edited
extern int32_t second_cluster;

struct ClusterXY {
  float x = 0.0f;  // µm
  float y = 0.0f;
};
extern FixedTable<ClusterXY, 1, max_cluster_capacity> cluster_position;
extern FixedTable<float, 1, max_cluster_capacity> cluster_width;
// The two legacy real lists of the cluster record, kept in the work file;
// the second holds the sigma at which the autosort first pass split each cluster.
// A legacy integer list of the cluster record, kept only by the work file.
extern FixedTable<int32_t, 1, max_cluster_capacity> legacy_cluster_values_1;
extern FixedTable<float, 1, max_cluster_capacity> cluster_legacy_values;
extern FixedTable<float, 1, max_cluster_capacity> first_pass_split_sigma;
// cluster_ellipse(k, cluster), k = 1..5.
extern FixedTable<std::array<float, 5>, 1, max_cluster_capacity> cluster_ellipse;
extern FixedTable<float, 1, max_cluster_capacity> cluster_snr;
extern FixedTable<bool, 1, max_cluster_capacity> cluster_split_done;
// 256 characters each, blank-padded.
extern FixedTable<std::string, 1, max_cluster_capacity> unit_comments;

// The split engine's per-trial lists (one entry per subclustering trial).
extern FixedTable<int32_t, 1, split_trial_list_length> nc_ge_tszlist;
extern FixedTable<int32_t, 1, split_trial_list_length> n_clusters_ge_threshold_list;
extern FixedTable<int32_t, 1, split_trial_list_length> n_clusters_ge_tiny_size_list;

// Empties the unit comments (256 blanks each).
void clear_unit_comments();

// Cluster k is made afresh (a split, a re-split or a cluster made by hand
// takes the number after the last): it starts with a blank comment, no
// window marks and no ellipse. A deletion or a merge leaves the old last
// cluster's entries in its slot, so the new cluster would otherwise take on
// what was written on another.
void start_cluster_afresh(int32_t k);

// No clusters any more (the events are detected afresh or lose their
// clusters): n_clusters 0, no window marks and no ellipse on any cluster,
// and the current and second cluster 1, as closing a recording leaves
// them, so that the numbers saved with the state stay within the clusters
// there are.
void set_no_clusters();

// The names the cluster edits and the split engine use for the two real
// lists above: the autosort first pass's split sigma, and the spare value
// that only the work file carries.
inline FixedTable<float, 1, max_cluster_capacity>& cluster_split_sigma = first_pass_split_sigma;
inline FixedTable<float, 1, max_cluster_capacity>& cluster_spare1 = cluster_legacy_values;
