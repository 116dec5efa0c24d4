// Plain-text dumps of the sorting state for end-to-end checks: the event
// list as CSV and the recording's properties. Written whole or not at all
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
// Writes text to path through a temporary file in the same folder.
bool write_text_file_atomically(const std::string& path, const std::string& text, std::string& error);
