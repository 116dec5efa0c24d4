// Initial values of the program state at start-up. Reads and writes the
// recording model's scalars, the display and tool values without a default
// routine, window_layout's positions, and empties the cluster, event and
// pair arrays (which hold no memory until they are first used).
#include "app/initial_values.h"
#include "app/recent_files.h"

#include "acf/acf_settings.h"
#include "analyses/correlogram_settings.h"
#include "core/autosort_settings.h"
#include "core/pair_lists.h"
#include "core/cluster_arrays.h"
#include "core/split_settings.h"
#include "detection/kernel_lookup.h"
#include "conditioning/filter_settings.h"
#include "conditioning/spectrum_settings.h"
#include "detection/detection_settings.h"
#include "core/event_list.h"
#include "core/proto_event_state.h"
#include "core/display_settings.h"
#include "core/srf_records.h"
#include "graphics/window_layout.h"
#include "core/pair_settings.h"
#include "persistence/test_data_state.h"
#include "platform/platform.h"
#include "core/review_settings.h"
#include "core/message_log.h"
#include "core/method_names.h"
#include "core/recording_model.h"
#include "app/startup.h"
#include "core/template_settings.h"

void assign_initial_values() {
  n_channels = 0;
  n_samples = 0;
  sampling_frequency = 25000;
  vscale_norm = 1.0f;
  n_epochs = 1;
  current_channel = 1;
  n_message_lines = 0;
  no_config_file = true;
  n_lfp_samples = 0;
  lfp_sampling_frequency = 1000;
  max_recent_files = 10;
  voltage_filtered = means_zeroed = common_mean_removed = smoothed_121 = sh_corrected = false;
  proto_events_present = false;
  proto_event_memory_failed = false;
  n_proto_events = 0;
  threshold_mode = 0;
  channel_registration_cog = true;
  test_spikes_loaded = false;
  max_template_events = 200;
  current_cluster = 1;
  second_cluster = 1;
  n_template1 = 1;
  n_template2 = 2;
  autosort_active = true;
  pair_shift_alignment = true;

  window_layout.voltage_win_x = 50;
  window_layout.voltage_win_y = 0;
  window_layout.comparison_win_x = 300;
  window_layout.comparison_win_y = 0;
  window_layout.cluster_win_x = 320;
  window_layout.cluster_win_y = 0;
  window_layout.pc_win_x = -1;
  window_layout.pc_win_y = -1;
  window_layout.sat_win_x = -1;
  window_layout.sat_win_y = -1;
  window_layout.correlation_win_x = -1;
  window_layout.correlation_win_y = -1;
  window_layout.correlation_win_width = 373;
  window_layout.correlation_win_height = 490;

  correlogram_binwidths = {0.0f, 0.5f, 2.0f, 25.0f};
  reorder_increasing = true;

  voltage_display_scale = 0.1f;
  voltage_time_scale = 1.0f;
  voltage_channel_spacing = 20;
  voltage_trace_offset = 40;
  voltage_display_start = 0;
  voltage_trackbar_position = 1;
  voltage_scroll_position = 1;
  show_events = show_cluster_colours = show_cluster_numbers = show_msec_grid = true;
  show_proto_events = show_template_channel = voltage_grey_scale = false;

  sorted_display_autoscale = true;
  sorted_display_ms_scale = 190.0f;
  sorted_display_uv_scale = 0.5f;
  sorted_display_channel_spacing = 2.5f;
  sorted_display_line_thickness = 1;
  sorted_display_events_shown = 25;
  sorted_display_voltage_axis = 100;
  sorted_display_channels = 1;
  sorted_display_show_axes = sorted_display_show_channel_numbers = sorted_display_show_events = true;
  sorted_display_white_background = true;
  sorted_display_show_cluster_numbers = false;

  use_event_offsets_in_displays = true;
  show_pc_display = true;
  show_time_plot = false;
  time_plot_quantity = 1;
  time_plot_range = {0.0f, 0.0f};
  time_plot_rect = {0, 0, 0, 0};
  reclaim_selectivity = 2;
  pc_display_angle = 90.0f;
  pc_scatter_scale_x = 0.7f;
  pc_scatter_scale_y = 0.7f;
  pc_scatter_offset_x = 0.0f;
  pc_scatter_offset_y = 0.0f;
  pc_scatter_grey_axes = false;
  use_template_shift = true;
  show_pair_waveforms = show_error_bars = true;
  unused_view_clusters_option = false;

  post_delete_measure = 1;
  post_delete_limit = 100;

  reset_acf_state();

  set_default_spectrum_settings();
  template_image_gamma = 2.0f;
  inject_move_steps = 0;
  inject_add_template2 = false;
  test_waveform_spins = {0, 5, 0, 1};
  test_waveform_random_times = false;
  test_waveform_original_position = false;
}

void init_method_name_tables() {
  // The start folder, unless a folder was chosen before start-up (tests).
  if (program_folder.empty()) capture_program_folder();
  init_kernel_table();
  fill_method_name_tables();
  assign_initial_values();

  // Empty arrays. The event and pair arrays hold no storage until used, so
  // emptying them costs nothing; the fixed per-cluster lists are zero.
  channel_masked.fill(false);
  clear_event_list();
  cluster_legacy_values.fill(0.0f);
  first_pass_split_sigma.fill(0.0f);
  // The waveform marks (5.6 MB of static storage) are zero from process
  // start and nothing writes them before this step, so they are not touched
  // here; close_recording clears them.
  clear_unit_comments();
  clear_pair_status_lists();
  nc_ge_tszlist.fill(0);
  n_clusters_ge_threshold_list.fill(0);
  clear_all_sets();

  clear_graph_data();
}
