// Settings of the clustering engine (mean-shift splitting of a cluster in
// principal-component space). They live on the ground floor because the
// principal-component code below the engine reads them too (the kernel
// width of the first trial sets the coordinate scale).
#pragma once

#include <array>
#include <cstdint>

extern float starting_sigma;            // kernel width of the first subclustering trial
extern float fixed_split_sigma;         // sigma of the fixed split of the View dialog
extern int32_t subcluster_max_iterations;   // most mean-shift passes of one trial (500)
extern int32_t subcluster_max_small_moves;  // a centre with more small steps is frozen (25)
extern float subcluster_min_move;           // a step shorter than this is small (unscaled units)
extern float split_test_threshold;          // percent of a subcluster that may come from elsewhere for a link
extern int32_t clustering_threshold;        // persistence score of a stable subcluster
extern int32_t min_cluster_size;            // size of a large subcluster and smallest cluster kept
extern int32_t n_pc_dimensions;             // 2..5
extern bool first_pass_split_mode;          // the trials may stop at an obvious split
extern bool subsample_trial_points;         // kernel sums use every (n/5000 + 1)-th point
extern bool relabel_extra_subclusters;      // final cleaning: events outside the largest subcluster go
extern bool discard_small_subclusters;      // final cleaning: events of small stable subclusters go
extern bool unused_flag_4, unused_flag_5, unused_flag_6;
extern float unused_cluster_setting;        // carried by the work file only
extern float clustering_gain;
extern float merge_radius;
extern int32_t recluster_if_deleted;
extern bool force_one_cluster_per_tetrode;
