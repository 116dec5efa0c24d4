// Storage of the cluster count and per-cluster arrays.
#include "core/cluster_arrays.h"

#include "core/waveform_marks.h"

int32_t n_clusters = 0;
int32_t current_cluster = 1;
int32_t second_cluster = 1;

FixedTable<ClusterXY, 1, max_cluster_capacity> cluster_position;
FixedTable<float, 1, max_cluster_capacity> cluster_width;
FixedTable<int32_t, 1, max_cluster_capacity> legacy_cluster_values_1;
FixedTable<float, 1, max_cluster_capacity> cluster_legacy_values;
FixedTable<float, 1, max_cluster_capacity> first_pass_split_sigma;
FixedTable<std::array<float, 5>, 1, max_cluster_capacity> cluster_ellipse;
FixedTable<float, 1, max_cluster_capacity> cluster_snr;
FixedTable<bool, 1, max_cluster_capacity> cluster_split_done;
FixedTable<std::string, 1, max_cluster_capacity> unit_comments;

FixedTable<int32_t, 1, split_trial_list_length> nc_ge_tszlist;
FixedTable<int32_t, 1, split_trial_list_length> n_clusters_ge_threshold_list;
FixedTable<int32_t, 1, split_trial_list_length> n_clusters_ge_tiny_size_list;

void clear_unit_comments() {
  // Every comment is written over with blanks rather than compared first:
  // writing 256 blanks costs what comparing them would, and a comment that
  // already holds 256 characters is written in place without allocating.
  for (int32_t k = 1; k <= max_cluster_capacity; ++k) unit_comments[k].assign(size_t(unit_comment_length), ' ');
}

void start_cluster_afresh(int32_t k) {
  if (k < 1 || k > max_cluster_capacity) return;
  unit_comments[k].assign(size_t(unit_comment_length), ' ');
  clear_cluster_marks(k);
}

void set_no_clusters() {
  n_clusters = 0;
  clear_all_cluster_marks();
  current_cluster = 1;
  second_cluster = 1;
}
