// Storage of the clustering engine's settings.
#include "core/split_settings.h"

// Start-up values of the clustering settings, held as plain globals with no lock of their own.
float starting_sigma = 5.0f;
float fixed_split_sigma = 5.0f;
int32_t subcluster_max_iterations = 500;
int32_t subcluster_max_small_moves = 25;
float subcluster_min_move = 0.0005f;
float split_test_threshold = 5.0f;
int32_t clustering_threshold = 8;
int32_t min_cluster_size = 50;
// A split working set keeps the count it was allocated with, so changing this does not resize it.
int32_t n_pc_dimensions = 2;
bool first_pass_split_mode = true;
// With 12000 points the step is 2 + 1 = 3; below 5000 points it is 1.
bool subsample_trial_points = true;
bool relabel_extra_subclusters = true;
bool discard_small_subclusters = true;
bool unused_flag_4 = false, unused_flag_5 = true, unused_flag_6 = true;
float unused_cluster_setting = 0.0f;
float clustering_gain = 1.0f;
float merge_radius = 1.0f;
int32_t recluster_if_deleted = 10;
bool force_one_cluster_per_tetrode = false;
