// Settings of the clustering engine (gradient-ascent splitting of a cluster
// in principal-component space) and its kernel table.
#pragma once

#include <array>
#include <cstdint>

extern float starting_sigma;            // kernel width of the first subclustering trial
extern float fixed_split_sigma;         // sigma of the fixed split of the View dialog
extern int32_t subcluster_max_iterations;
extern int32_t subcluster_max_small_moves;
extern float subcluster_min_move;
extern float split_test_threshold;
extern int32_t clustering_threshold;
extern int32_t min_cluster_size;
extern int32_t n_pc_dimensions;         // 2..5
extern bool first_pass_split_mode;
extern bool subsample_trial_points;
extern bool relabel_extra_subclusters;
extern bool discard_small_subclusters;
extern bool unused_flag_4, unused_flag_5, unused_flag_6;
extern float clustering_gain;
extern float merge_radius;
extern int32_t recluster_if_deleted;
extern bool force_one_cluster_per_tetrode;
