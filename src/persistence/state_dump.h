// Plain-text dumps of the sorting state for end-to-end checks: the event
// list as CSV, the recording's properties, the clusters, templates,
// settings, pair lists, window marks and comments. Written whole or not at all
// (under a temporary name, then renamed). Used by the scenario runner only;
// nothing of it is in the menus.
#pragma once

#include <string>

// event_time,event_channel,event_cluster: one row per event, in list order.
bool write_event_list_csv(const std::string& path, std::string& error);
// name value lines: n_channels, n_samples, sampling_frequency, uv_per_bit,
// recording_format; then "noise CHANNEL VALUE" for every channel (A/D
// units, 0 while not measured).
bool write_recording_summary(const std::string& path, std::string& error);
// One line per cluster: number, event count, centre channel of its template
// (0 when templates do not exist), position x and y in µm.
bool write_cluster_summary(const std::string& path, std::string& error);
// The template length, then per cluster its width, the three legacy values
// and its template channel list, then every template value (mean and
// spread) of clusters 1..n_clusters, channels 1..n_channels, points
// 1..n_template_points. Reals with 9 significant digits.
bool write_template_dump(const std::string& path, std::string& error);
// Every setting the work file carries ("name value"), the filter history,
// and each channel's mask and noise.
bool write_settings_dump(const std::string& path, std::string& error);
// n_bw_pairs, then one row per pair of the status lists.
bool write_pair_dump(const std::string& path, std::string& error);
// Per cluster the number of window marks and all 50 slots.
bool write_mark_dump(const std::string& path, std::string& error);
// The comment of every cluster whose comment is not blank.
bool write_comment_dump(const std::string& path, std::string& error);
// The rows of the sorting summary's table (View > Sorting statistics) of
// every cluster in cluster order, the S/N column computed afresh.
bool write_summary_dump(const std::string& path, std::string& error);
// Writes text to path through a temporary file in the same folder.
bool write_text_file_atomically(const std::string& path, const std::string& text, std::string& error);
