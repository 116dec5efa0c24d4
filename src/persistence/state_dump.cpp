// Text dumps of the event list and the recording's properties.
#include "persistence/state_dump.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <vector>

#include "core/cluster_arrays.h"
#include "detection/channel_noise.h"
#include "detection/detection_settings.h"
#include "core/event_list.h"
#include "platform/file_writer.h"
#include "core/template_settings.h"
#include "core/recording_model.h"
#include "conditioning/filter_settings.h"
#include "core/pair_lists.h"
#include "core/waveform_marks.h"
#include "autosort/sorting_summary_dialog.h"
#include "review/cluster_statistics.h"
#include "persistence/work_file_items.h"

// Turns parts of the sorting state into text for checks from outside the program. Each dump builds
// its whole text in memory and passes it to write_text_file_atomically, which hands path, text and
// error on to platform::write_file, so a dump's result is that of the write. Clusters, channels,
// events and pairs are counted from 1, and many of the loops also stop at a fixed capacity. No
// lock is taken here: the state must hold still while a dump runs.
bool write_text_file_atomically(const std::string& path, const std::string& text, std::string& error) {
  return platform::write_file(path, text, error);
}

bool write_event_list_csv(const std::string& path, std::string& error) {
  std::ostringstream out;
  out << "event_time,event_channel,event_cluster\n";
  for (int64_t i = 1; i <= n_events; ++i)
    out << event_time[i] << ',' << event_channel[i] << ',' << event_cluster[i] << '\n';
  return write_text_file_atomically(path, out.str(), error);
}

bool write_recording_summary(const std::string& path, std::string& error) {
  std::ostringstream out;
  out << "n_channels " << n_channels << '\n'
      << "n_samples " << n_samples << '\n'
      << "sampling_frequency " << sampling_frequency << '\n'
      << "uv_per_bit " << uv_per_bit << '\n'
      << "recording_format " << recording_format << '\n'
      << "electrode_type " << electrode_type << '\n'
      << "lockout_distance_um " << lockout_distance_um << '\n';
  // Channels past 4096 get no noise line, though n_channels above still gives the full count.
  for (int32_t c = 1; c <= n_channels && c <= 4096; ++c) out << "noise " << c << ' ' << channel_noise[c] << '\n';
  // Each channel's position and its near-channel list (count, channels).
  for (int32_t c = 1; c <= n_channels && c <= 4096; ++c) {
    out << "site " << c << ' ' << channel_xy[c].x << ' ' << channel_xy[c].y << '\n';
    const int32_t n = near_channel_count(c);
    out << "near " << c << ' ' << n;
    for (int32_t j = 1; j <= n; ++j) out << ' ' << near_channels(c, j);
    out << '\n';
  }
  return write_text_file_atomically(path, out.str(), error);
}

bool write_cluster_summary(const std::string& path, std::string& error) {
  // Slot 0 stays unused so that the cluster number is the index; the max keeps the size at 1 or
  // more should n_clusters be negative.
  std::vector<int64_t> counts(size_t(std::max(n_clusters, 0)) + 1, 0);
  for (int64_t i = 1; i <= n_events; ++i) {
    int32_t k = event_cluster[i];
    // Events without a cluster in 1..n_clusters are counted nowhere, so the counts can add up to
    // less than n_events.
    if (k >= 1 && k <= n_clusters) ++counts[size_t(k)];
  }
  std::ostringstream out;
  out << "cluster,n_events,centre_channel,x,y\n";
  for (int32_t k = 1; k <= n_clusters; ++k) {
    // Stays 0 when the channel lists are not allocated, the cluster is past 4000 or its list is
    // empty; otherwise it is the list's first channel.
    int32_t centre = 0;
    if (template_channels.allocated() && k <= 4000 && n_template_channels[k] >= 1) centre = template_channels(k, 1);
    out << k << ',' << counts[size_t(k)] << ',' << centre << ',' << cluster_position[k].x << ','
        << cluster_position[k].y << '\n';
  }
  return write_text_file_atomically(path, out.str(), error);
}

namespace {

std::string real(float x) {
  char b[32];
  // Nine significant digits are enough to read back the same float, so two dumps differ wherever
  // the values do. A long result, such as -1.17549435e-38, fits the 32 bytes with ease.
  std::snprintf(b, sizeof b, "%.9g", double(x));
  return b;
}

}  // namespace

bool write_template_dump(const std::string& path, std::string& error) {
  std::ostringstream out;
  out << "n_template_points " << n_template_points << '\n';
  for (int32_t k = 1; k <= n_clusters && k <= max_cluster_capacity; ++k) {
    int32_t n = n_template_channels[k];
    out << "cluster " << k << " width " << real(cluster_width[k]) << " legacy " << legacy_cluster_values_1[k] << ' '
        << real(cluster_legacy_values[k]) << ' ' << real(first_pass_split_sigma[k]) << " channels " << n << ':';
    // The count printed before the colon is n as stored; the list after it can be shorter, since
    // it ends at list_length and is left out when the lists are not allocated.
    for (int32_t j = 1; j <= n && template_channels.allocated() && j <= TemplateChannelLists::list_length; ++j)
      out << ' ' << template_channels(k, j);
    out << '\n';
  }
  out << "cluster,channel,point,mean,sd\n";
  // Point runs fastest, then channel, then cluster: 2 clusters on 16 channels with 50 points give
  // 1600 rows.
  for (int32_t k = 1; k <= n_clusters && k <= max_template_clusters; ++k)
    for (int32_t c = 1; c <= n_channels; ++c)
      for (int32_t p = 1; p <= n_template_points && p <= max_template_points; ++p)
        out << k << ',' << c << ',' << p << ',' << real(cluster_templates(k, c, p)) << ',' << real(template_sd(k, c, p))
            << '\n';
  return write_text_file_atomically(path, out.str(), error);
}

bool write_settings_dump(const std::string& path, std::string& error) {
  std::ostringstream out;
  out << work_file::settings_dump_text();
  out << "n_filter_history " << n_filter_history << '\n';
  for (int32_t j = 1; j <= n_filter_history && j <= max_filter_history; ++j)
    out << "filter " << j << ' ' << filter_history_op[size_t(j)] << ' ' << real(filter_history_p1[size_t(j)]) << ' '
        << real(filter_history_p2[size_t(j)]) << '\n';
  for (int32_t c = 1; c <= n_channels && c <= max_channels; ++c)
    out << "channel " << c << " masked " << (channel_masked[c] ? 'T' : 'F') << " noise " << real(channel_noise[c])
        << '\n';
  return write_text_file_atomically(path, out.str(), error);
}

bool write_pair_dump(const std::string& path, std::string& error) {
  std::ostringstream out;
  out << "n_bw_pairs " << n_bw_pairs << '\n';
  out << "pair,correlation,overlap,rms_template_shift,n_shift_template,user_distinct,examined,dont_overlap\n";
  // The first line gives n_bw_pairs in full, but the rows stop before pair_capacity() is reached,
  // so fewer rows can follow.
  for (int64_t k = 1; k <= n_bw_pairs && k < pair_capacity(); ++k)
    out << k << ',' << real(pair_correlation[k]) << ',' << real(pair_overlap[k]) << ',' << real(rms_template_shift[k])
        << ',' << n_shift_template[k] << ',' << (pair_user_distinct[k] ? 'T' : 'F') << ','
        << (pair_examined[k] ? 'T' : 'F') << ',' << (bw_templates_dont_overlap[k] ? 'T' : 'F') << '\n';
  return write_text_file_atomically(path, out.str(), error);
}

bool write_mark_dump(const std::string& path, std::string& error) {
  std::ostringstream out;
  out << "cluster,slot,v1,v2,v3,lower,upper,time,channel\n";
  for (int32_t k = 1; k <= n_clusters && k <= max_cluster_capacity; ++k) {
    out << "cluster " << k << " marks " << n_waveform_marks[k] << '\n';
    // Slots are written whether in use or not; m counts from 0 as the arrays do and is printed
    // from 1, so m = 0 is slot 1.
    for (int32_t m = 0; m < max_waveform_marks; ++m) {
      const auto& v = waveform_marks[k][size_t(m)];
      const auto& l = waveform_mark_limits[k][size_t(m)];
      out << k << ',' << m + 1 << ',' << v[0] << ',' << v[1] << ',' << v[2] << ',' << l[0] << ',' << l[1] << ','
          << real(waveform_mark_time[k][size_t(m)]) << ',' << waveform_mark_channel[k][size_t(m)] << '\n';
    }
  }
  return write_text_file_atomically(path, out.str(), error);
}

bool write_comment_dump(const std::string& path, std::string& error) {
  std::ostringstream out;
  for (int32_t k = 1; k <= n_clusters && k <= max_cluster_capacity; ++k) {
    // A copy, so trimming the trailing blanks leaves the stored comment as it was. A comment of
    // blanks alone becomes empty and gets no line.
    std::string c = unit_comments[k];
    while (!c.empty() && c.back() == ' ') c.pop_back();
    if (!c.empty()) out << k << ',' << c << '\n';
  }
  return write_text_file_atomically(path, out.str(), error);
}

bool write_summary_dump(const std::string& path, std::string& error) {
  // The table as View > Sorting statistics shows it, its S/N column
  // computed as the dialog computes it when it opens.
  compute_cluster_snrs();
  std::string text;
  // Rows are joined as summary_table_row returns them, with nothing added between; the S/N values
  // have to be computed before this loop.
  for (int32_t k = 1; k <= n_clusters && k <= max_cluster_capacity; ++k) text += summary_table_row(k);
  return write_text_file_atomically(path, text, error);
}
