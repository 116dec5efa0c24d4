// Storage of the autosort and sorting-strategy settings.
#include "core/autosort_settings.h"

#include "core/split_settings.h"
#include "core/template_settings.h"
#include "numerics/sinc_interpolation.h"

// Holds the autosort and sorting-strategy settings as globals with their start values, and resets
// the strategy group on request. The reset repeats the start values below as literals, so a
// changed default has to be changed in both places. It leaves the autosort switches, the
// first-pass option and the run's interrupt and pause state as they are.
bool autosort_skip_detection = false;
bool autosort_skip_clustering = false;
bool autosort_merge_safe_pairs = true;
bool autosort_merge_split_overlaps = true;
bool autosort_realign_after_clustering = true;
bool autosort_remove_duplicates = true;
float unused_autosort_setting_1 = 0.8f;
float unused_autosort_setting_2 = 0.0f;
float unused_autosort_setting_3 = 0.0f;
bool autosort_active = true;

float distinct_overlap_threshold = 0.15f;
float distinct_correlation_threshold = 0.1f;
float unused_strategy_setting = 0.34f;
float unused_strategy_value_1 = 0.0f, unused_strategy_value_2 = 0.0f, unused_strategy_value_3 = 0.0f;
float unused_strategy_value_4 = 0.0f, unused_strategy_value_5 = 0.0f;
bool autosort_first_pass_option = false;
bool use_equal_numbers_for_overlap = true;
int32_t pc_point_selection = 4;
int32_t pc_point_limit = 50;
float realignment_window_ms = 0.5f;
bool use_multiplicative_matching = true;

// Atomic, unlike the plain settings above, because the dialog writes them while the worker is
// running.
std::atomic<bool> autosort_interrupt{false};
std::atomic<bool> autosort_pause{false};
platform::PauseGate autosort_pause_gate;

void set_sorting_strategy_defaults() {
  template_channel_threshold1 = 0.2f;
  template_channel_threshold2 = 2.0f;
  channel_inclusion_radius = 250.0f;
  distinct_overlap_threshold = 0.15f;
  recluster_if_deleted = 10;
  distinct_correlation_threshold = 0.1f;
  unused_strategy_setting = 0.34f;
  clustering_gain = 1.0f;
  merge_radius = 1.0f;
  interpolation_depth = 10;
  interpolation_width = 6;
  // Comes after the depth and width are assigned, so that the kernel is rebuilt for 10 and 6, not
  // for the values held before.
  make_sinc_kernel();
  use_equal_numbers_for_overlap = true;
  pc_point_selection = 4;
  pc_point_limit = 50;
  realignment_window_ms = 0.5f;
  use_multiplicative_matching = true;
  force_one_cluster_per_tetrode = false;
}
