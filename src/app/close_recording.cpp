// close_recording. The arrays of fixed capacity end up all zero as a whole;
// the large ones are either released (event list, distance matrix, near
// channels: unallocated means all zero) or cleared up to their counts
// (DUVA index), so closing costs time and memory in proportion to what was
// loaded rather than to the capacities.
// Reads and writes: the recording model, channel tables, DUVA records,
// event list, cluster arrays, pair status lists, waveform marks, filter
// done-once flags, voltage display position, frame title.
#include "app/close_recording.h"

#include "core/pair_lists.h"
#include "core/cluster_arrays.h"
#include "conditioning/filter_settings.h"
#include "detection/channel_noise.h"
#include "detection/detection_settings.h"
#include "core/event_list.h"
#include "core/proto_event_state.h"
#include "core/display_settings.h"
#include "displays/frame_title.h"
#include "core/srf_records.h"
#include "core/pair_settings.h"
#include "core/waveform_marks.h"
#include "core/channel_neighbour_tables.h"
#include "core/message_log.h"
#include "core/record_and_masks.h"
#include "core/recording_model.h"
#include "core/template_settings.h"
#include "core/written_recording.h"
#include "core/state_lock.h"

void close_recording() {
  SortingStateLock state_lock;
  // 1. Tell the user only when a recording was in memory.
  if (n_samples > 0) add_message("The previous file has been closed and all recording data deleted");

  // 2. Recording and display scalars.
  n_samples = 0;
  waveforms_at_their_times = false;
  stamp_placement = StampPlacement::none;
  stamp_ticks_per_second = 0;
  clear_written_recording();
  nev_file_path.clear();
  n_epochs = 1;
  epoch_start_time.fill(0);
  epoch_n_samples.fill(0);
  epoch_first_sample.fill(0);
  epoch_names.fill(std::string());
  epoch_stimulus_code.fill(std::string());
  voltage_display_start = 0;
  voltage_trackbar_position = 1;
  n_proto_events = 0;
  current_channel = 1;
  electrode_name.assign(10, ' ');

  // 3. Channel tables.
  channel_xy.fill(ChannelXY{});
  no_config_file = true;
  near_channels.free();
  reset_channel_order();
  site_x_min = 0;
  site_y_min = 0;
  channel_neighbours.fill({});
  channel_distance_matrix.free();
  n_channels = 0;
  channel_masked.fill(false);
  // The templates a saved state brought go with the recording.
  clear_saved_state_record();

  // 4 and 6. DUVA spike-band, LFP, digital-value and display records.
  clear_srf_records();

  // 5. Trace offset follows the current channel spacing.
  voltage_trace_offset = voltage_channel_spacing + 20;

  // 7, 8 (event_cluster) and 10. The event list.
  clear_event_list();
  channel_noise.fill(0.0f);

  // 8. Clusters.
  cluster_legacy_values.fill(0.0f);
  first_pass_split_sigma.fill(0.0f);
  detection_incomplete = false;
  cluster_ellipse.fill({});
  set_no_clusters();
  nc_ge_tszlist.fill(0);
  n_clusters_ge_threshold_list.fill(0);
  cluster_width.fill(0.0f);
  // The template channel lists belong to the clusters just dropped: a next
  // recording with fewer channels must not find channel numbers of this one.
  n_template_channels.fill(0);
  n_template1 = 1;
  n_template2 = 2;
  template_shift_cluster = 1;

  // 9. Cluster pairs (rms_template_shift, n_shift_template and
  // pair_visit_count keep their values).
  clear_pair_status_lists();

  // 11. Window discrimination marks.
  clear_waveform_marks();

  // 12. Done-once flags of the filters.
  means_zeroed = false;
  common_mean_removed = false;
  smoothed_121 = false;
  sh_corrected = false;

  // 13 and 14. Time stamps of the next recording start from its own offset.
  timestamp_offset = 0;
  // The start time on the sleep-stage clock belonged to that recording.
  sleep_recording_start_mins = 0.0f;
  free_recording_arrays();
  set_frame_title("Brindlewick");
}
