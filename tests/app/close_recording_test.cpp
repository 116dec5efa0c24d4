// Closing a recording: the state afterwards, its message, and that a
// second close leaves the same state.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "core/pair_lists.h"
#include "core/cluster_arrays.h"
#include "conditioning/filter_settings.h"
#include "detection/channel_noise.h"
#include "detection/detection_settings.h"
#include "core/event_list.h"
#include "core/display_settings.h"
#include "core/srf_records.h"
#include "core/pair_settings.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "core/waveform_marks.h"
#include "core/channel_neighbour_tables.h"
#include "app/close_recording.h"
#include "core/message_log.h"
#include "core/recording_model.h"
#include "core/template_settings.h"
#include "resident_pages.h"

namespace {

// A recording with events, clusters, pairs and marks, as a sort leaves it.
void load_a_sorted_recording() {
  recording_format = format_ncs;
  n_channels = 3;
  n_samples = 100;
  ASSERT_TRUE(allocate_recording_arrays());
  n_samples = 100;
  voltage_data(5, 2) = 123;
  channel_xy[2] = {10, 20};
  channel_order[1] = 3;
  channel_order[3] = 1;
  channel_masked[2] = true;
  channel_map[1] = 2;
  site_x_min = -5;
  site_x_max = 40;
  ASSERT_TRUE(ensure_channel_distance_matrix());
  channel_distance_matrix(1, 2) = 20.0f;
  ASSERT_TRUE(ensure_near_channels());
  near_channels(1, 0) = 2;
  channel_noise[1] = 4.0f;
  no_config_file = false;
  electrode_name = "probe1    ";
  ASSERT_TRUE(ensure_event_capacity(10));
  n_events = 10;
  event_time[3] = 77;
  event_cluster[3] = 2;
  sub_cluster_assignments[3] = 100;
  n_clusters = 2;
  current_cluster = 2;
  second_cluster = 2;
  n_template1 = 2;
  n_template2 = 1;
  cluster_width[2] = 3.0f;
  n_template_channels[2] = 3;
  cluster_snr[2] = 6.5f;
  ASSERT_TRUE(ensure_pair_capacity(1));
  n_bw_pairs = 1;
  pair_overlap[0] = 0.5f;
  pair_examined[0] = true;
  rms_template_shift[0] = 1.25f;
  n_shift_template[0] = 3;
  n_waveform_marks[2] = 1;
  waveform_mark_time[2][0] = 9;
  n_hp_records = 2;
  hp_record_time[2] = 400;
  means_zeroed = true;
  voltage_filtered = true;
  voltage_channel_spacing = 30;
  voltage_display_start = 500;
  current_channel = 3;
  sleep_recording_start_mins = 0.0166667f;
}

void expect_closed_state() {
  EXPECT_EQ(n_samples, 0);
  EXPECT_EQ(n_channels, 0);
  EXPECT_FALSE(voltage_data.allocated());
  EXPECT_EQ(cluster_templates.bytes_held(), 0);
  for (int32_t c = 1; c <= max_channels; ++c) ASSERT_EQ(channel_order[c], c);
  EXPECT_EQ(channel_xy[2].x, 0);
  EXPECT_FALSE(channel_masked[2]);
  EXPECT_EQ(channel_map[1], 2);  // kept
  EXPECT_EQ(site_x_min, 0);
  EXPECT_EQ(site_x_max, 40);     // kept
  EXPECT_FALSE(channel_distance_matrix.allocated());
  EXPECT_FALSE(near_channels.allocated());
  EXPECT_EQ(channel_noise[1], 0.0f);
  EXPECT_TRUE(no_config_file);
  EXPECT_EQ(electrode_name, std::string(10, ' '));
  EXPECT_EQ(n_events, 0);
  EXPECT_EQ(event_capacity(), 0);
  EXPECT_EQ(n_clusters, 0);
  EXPECT_EQ(current_cluster, 1);
  EXPECT_EQ(second_cluster, 1);
  EXPECT_EQ(current_channel, 1);
  EXPECT_EQ(n_template1, 1);
  EXPECT_EQ(n_template2, 2);
  EXPECT_EQ(cluster_width[2], 0.0f);
  EXPECT_EQ(n_template_channels[2], 0);
  EXPECT_EQ(cluster_snr[2], 6.5f);  // kept
  EXPECT_EQ(n_bw_pairs, 0);
  EXPECT_EQ(pair_overlap[0], 0.0f);
  EXPECT_FALSE(pair_examined[0]);
  EXPECT_EQ(rms_template_shift[0], 1.25f);  // kept
  EXPECT_EQ(n_shift_template[0], 3);        // kept
  EXPECT_EQ(n_waveform_marks[2], 0);
  EXPECT_EQ(waveform_mark_time[2][0], 0);
  EXPECT_EQ(n_hp_records, 0);
  EXPECT_EQ(hp_record_time[2], 0);
  EXPECT_FALSE(means_zeroed);
  EXPECT_TRUE(voltage_filtered);  // kept with the filter history
  EXPECT_EQ(voltage_trace_offset, 50);
  EXPECT_EQ(voltage_display_start, 0);
  EXPECT_EQ(voltage_trackbar_position, 1);
  EXPECT_EQ(n_epochs, 1);
  EXPECT_EQ(sleep_recording_start_mins, 0.0f) << "the start on the sleep-stage clock was that recording's";
  EXPECT_EQ(platform::frame_title(), "Brindlewick");
}

TEST(CloseRecording, EmptiesTheModelAndSaysSoOnce) {
  clear_message_log();
  load_a_sorted_recording();
  platform::set_frame_title("Brindlewick - rec.ncs");
  close_recording();
  expect_closed_state();
  ASSERT_EQ(n_message_lines, 1);
  EXPECT_EQ(message_line_trimmed(1), "The previous file has been closed and all recording data deleted");
  close_recording();  // nothing in memory: no message, the same state
  expect_closed_state();
  EXPECT_EQ(n_message_lines, 1);
}

// Closing costs what the recording used, and leaves no memory behind in the
// tables of fixed capacity beyond the pages written, cleared: the window
// marks of all 4000 clusters (5.6 MB) and the display records' texts (5 MB)
// are not kept resident. (Pages earlier work of the process had in memory
// already, such as the first clusters' marks that a dialog's reading of
// the clusters maps, are counted apart.)
TEST(CloseRecording, KeepsNoMemoryForTheTablesOfFixedCapacity) {
  const int64_t marks_before = resident_pages(&waveform_marks[1], 4000 * int64_t(sizeof(WaveformMarkValues)));
  const int64_t limits_before = resident_pages(&waveform_mark_limits[1], 4000 * int64_t(sizeof(WaveformMarkLimits)));
  const int64_t time_before = resident_pages(&waveform_mark_time[1], 4000 * int64_t(sizeof(WaveformMarkTimes)));
  const int64_t channel_before =
      resident_pages(&waveform_mark_channel[1], 4000 * int64_t(sizeof(WaveformMarkChannels)));
  load_a_sorted_recording();
  n_waveform_marks[4000] = 50;
  waveform_marks[4000][49] = {1, 2, 3};
  waveform_mark_limits[4000][49] = {4, 5};
  waveform_mark_time[3999][0] = 1.5f;
  waveform_mark_channel[1][0] = 7;
  n_display_records = 2;
  display_record_text[2] = std::string(size_t(display_record_text_chars), 'x');
  close_recording();
  // Pages counted before any value is read: a read maps the system's zero
  // page, which counts as resident.
  EXPECT_LE(resident_pages(&waveform_marks[1], 4000 * int64_t(sizeof(WaveformMarkValues))), marks_before + 1);
  EXPECT_LE(resident_pages(&waveform_mark_limits[1], 4000 * int64_t(sizeof(WaveformMarkLimits))), limits_before + 1);
  EXPECT_LE(resident_pages(&waveform_mark_time[1], 4000 * int64_t(sizeof(WaveformMarkTimes))), time_before + 2);
  EXPECT_LE(resident_pages(&waveform_mark_channel[1], 4000 * int64_t(sizeof(WaveformMarkChannels))),
            channel_before + 1);
  EXPECT_EQ(waveform_marks[4000][49][2], 0);
  EXPECT_EQ(waveform_mark_limits[4000][49][1], 0);
  EXPECT_EQ(waveform_mark_time[3999][0], 0.0f);
  EXPECT_EQ(waveform_mark_channel[1][0], 0);
  int64_t text_bytes = 0;
  for (int32_t k = 1; k <= max_display_records; ++k)
    text_bytes += int64_t(display_record_text[k].capacity() + display_record_headers[k].capacity());
  EXPECT_LT(text_bytes, 100 * 64);
}

}  // namespace
