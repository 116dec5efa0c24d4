// The default value of every sorting parameter and display preference.
// Reads and writes: the settings of detection, filtering, clustering,
// templates, autosort, pair review, cluster review and export, the display
// scales, the preference flags and window_layout's sizes.
#include "app/default_settings.h"

#include "analyses/correlogram_settings.h"
#include "core/autosort_settings.h"
#include "core/split_settings.h"
#include "conditioning/filter_settings.h"
#include "detection/detection_settings.h"
#include "core/display_settings.h"
#include "graphics/window_layout.h"
#include "numerics/sinc_interpolation.h"
#include "core/pair_settings.h"
#include "platform/platform.h"
#include "core/review_settings.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "app/startup.h"
#include "core/template_settings.h"


// Assigns starting values to the program's global settings, sorting parameters in one routine and
// display preferences in the other, so that either group can be restored without touching the
// other. Both overwrite whatever is there, so values read from settings files have to be applied
// afterwards. Nearly everything is a plain assignment whose order does not matter; the exceptions
// are the template length, which is derived from the window set just before it, and the threading
// flag, which depends on the processor count.
void set_default_parameters() {
  // Event detection.
  noise_window_secs = 10;
  noise_measure = 2;
  static_noise = true;
  threshold_mode = 0;
  fixed_threshold_uv = 80.0f;
  threshold_noise_multiple = 5.0f;
  mask_noise_level_uv = 5.0f;
  lockout_distance_um = 150;
  lockout_time_ms = 0.5f;
  detection_method = 4;
  alignment_method = 2;
  detection_window_width = 6;
  large_event_limit_uv = 1000.0f;
  delete_large_events = true;
  unused_detection_option = false;
  proto_event_sigma_um = 80.0f;
  proto_event_sigma_ms = 0.25f;
  scout_point_gain = 1.0f;
  use_spatiotemporal_lockout = false;
  channel_registration_cog = true;
  // Realignment.
  event_realign_method = 10;
  realign_method = 9;
  // Transform and filtering.
  set_filter_parameter_defaults();
  // The history goes along with the filter settings, so restoring the defaults does more than
  // change parameters. Closing a recording, by contrast, leaves the filter history alone.
  clear_filter_history();
  // Clustering and the split engine.
  starting_sigma = 5.0f;
  fixed_split_sigma = 5.0f;
  subcluster_max_iterations = 500;
  subcluster_max_small_moves = 25;
  subcluster_min_move = 0.0005f;
  split_test_threshold = 5.0f;
  clustering_threshold = 8;
  min_cluster_size = 50;
  n_pc_dimensions = 2;
  first_pass_split_mode = true;
  subsample_trial_points = true;
  relabel_extra_subclusters = true;
  discard_small_subclusters = true;
  unused_flag_4 = false;
  unused_flag_5 = true;
  unused_flag_6 = true;
  // Autosort; the template length follows the template window.
  template_window_start_ms = -0.8f;
  // With the start at -0.8 ms the window lies evenly around 0 and spans 1.6 ms.
  template_window_end_ms = 0.8f;
  // Must follow both window assignments: it takes no arguments and works from the stored window,
  // so an earlier call would derive the length from the previous one.
  set_template_length();
  autosort_skip_detection = false;
  autosort_skip_clustering = false;
  autosort_merge_safe_pairs = true;
  autosort_merge_split_overlaps = true;
  autosort_realign_after_clustering = true;
  autosort_remove_duplicates = true;
  unused_autosort_setting_1 = 0.8f;
  // Review of clusters and pairs.
  match_method = 3;
  pair_search_order = 1;
  mark_method = 1;
  mark_channels = 3;
  mark_threshold = 2.5f;
  show_correlograms = false;
  correlogram_binwidth = 0.2f;
  delete_criterion = 1;
  // The same value as min_cluster_size above but a separate setting; changing one does not move
  // the other.
  delete_min_members = 50;
  delete_max_pp_uv = 150;
  delete_min_template_snr = 2.0f;
  snr_threshold = 1.5f;
  unused_pair_setting = 2.5f;
  unused_flag_1 = unused_flag_2 = unused_flag_3 = false;
  // Export and post-processing.
  remove_duplicates_before_export = true;
  save_work_file_after_export = true;
  duplicate_event_window = 0.2f;
  alignment_sd_limit = -1.0f;
  reorder_key = 2;
  unused_export_setting = 80.0f;
}

// Leaves the sorted-waveform scales and the voltage record's spacing and scales as they are, so a
// wheel zoom in those windows outlives a reset of the preferences.
void set_default_display_prefs() {
  pixels_per_micron_x = 2.5f;
  pixels_per_micron_y = 2.5f;
  pixels_per_uv = 0.5f;
  pixels_per_msec = 150.0f;
  pc_display_scale = 2.5f;
  // At the 0.5 pixels per uV set above, 100 uV comes to 50 pixels.
  vertical_axis_length_uv = 100.0f;
  sticky_parameters = true;
  multi_threaded = true;
  // Starts at 0 so that a count that is not filled in leaves multi_threaded on; just an exact
  // count of 1 turns it off. inner_threads_allowed is set without regard to the count.
  int32_t n_cpus = 0;
  count_processors(n_cpus);
  if (n_cpus == 1) multi_threaded = false;
  inner_threads_allowed = true;
  save_log_file = false;
  verbose_run_log = false;
  autoscale_voltage_and_positions = true;
  autosave_interval = 5.0f;
  tell_new_cluster = true;
  center_pc_points = true;
  autoscale_pc_display = true;
  show_pca_points = false;
  reverse_contrast = false;
  recording_format = 5;

  // Colours are numbered from 1; element 0 is not assigned here. rgb_colour puts red in the lowest
  // byte, so 205, 34, 42 is stored as 0x002A22CD.
  subcluster_colours[1] = rgb_colour(205, 34, 42);
  subcluster_colours[2] = rgb_colour(0, 255, 0);
  subcluster_colours[3] = rgb_colour(0, 122, 217);
  subcluster_colours[4] = rgb_colour(139, 52, 94);
  subcluster_colours[5] = rgb_colour(83, 55, 159);
  subcluster_colours[6] = rgb_colour(237, 141, 21);
  subcluster_colours[7] = rgb_colour(239, 239, 37);
  subcluster_colours[8] = rgb_colour(33, 179, 255);
  subcluster_colours[9] = rgb_colour(144, 52, 135);
  subcluster_colours[10] = rgb_colour(213, 213, 0);

  window_layout.voltage_win_width = 790;
  window_layout.voltage_win_height = 600;
  window_layout.cluster_win_width = 400;
  window_layout.cluster_win_height = 500;
  window_layout.comparison_win_width = 400;
  window_layout.comparison_win_height = 500;
  window_layout.pc_win_width = 350;
  window_layout.pc_win_height = 350;
  window_layout.sat_win_width = 510;
  window_layout.sat_win_height = 250;
  window_layout.sorted_win_width = 400;
  window_layout.sorted_win_height = 500;
}
