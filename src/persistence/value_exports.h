// The values behind two displays saved as text, and the development
// layout's two further exports: the spike heights against time of the
// current cluster (right double-click in the spike height and PC against
// time window), its first two principal components (right double-click in
// the PC window), the event noise of every cluster for covariance studies,
// and the feature-matrix export, which is withdrawn and only says so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Dialog asking which channel's noise to export for a cluster.
constexpr int event_noise_channel_dialog_id = 902;
constexpr int id_event_noise_prompt = 1001;
constexpr int id_event_noise_channel = 1002;
constexpr int id_event_noise_reason = 1003;

// At most this many principal-component lines are saved: with n events and
// s = n div pc_lines_limit, every (s + 1)-th event of the cluster from its
// first, (n + s) div (s + 1) lines.
constexpr int32_t pc_lines_limit = 20000;

// The event numbers (in the cluster's event order, 0-based positions) whose
// components save_pc_values writes, for n events.
std::vector<int32_t> pc_value_rows(int32_t n);

// The spike-height file's text for the current cluster (for cluster k):
// one line per event of the cluster, in event order, "time ms (F14.2), 2
// blanks, height µV (F8.1)" ending in CR LF. The height is the
// peak-to-trough of the event on the cluster's centre channel, which
// becomes current_channel, read from the event's own record
// (event_height_on).
std::string sat_values_text();
std::string sat_values_text(int32_t k);
// Why cluster k has no spike heights to save (no such cluster, or no
// template and so no centre channel); empty when it has.
std::string sat_values_refusal(int32_t k);

// The principal-component file's text for the current cluster (for
// cluster k); false when the components cannot be computed (no memory),
// with `error` set.
bool pc_values_text(std::string& text, std::string& error);
bool pc_values_text(int32_t k, std::string& text, std::string& error);

// Right double-click handlers: ask for the file, write it, say how it went.
// The values are those of the cluster the window shows (the current
// cluster when it shows none, or a pair), taken when the file is asked for.
// A cluster without values (none shown; for the heights, no template) is
// named before any file is asked for, and nothing is written.
void save_sat_values();
void save_pc_values();
// Puts the two handlers in the window hooks (right double-clicks of the
// height-versus-time and principal-component windows). Called at start-up.
void install_value_export_hooks();

// Sort > "Export feature matrices": withdrawn; asks for a name and writes
// in the run log that nothing was exported.
void export_feature_matrices();

// The withdrawn export of cluster coordinates: asks for the file, says in
// the run log "Saving 0 points", writes one line holding 0 and 3 (I10
// each), and says "Export cluster coordinates to", the name and "failed."
// (a file that cannot be written is reported there too). Nothing calls it.
void export_cluster_coordinates();
// Asks for a file and writes the table of every pair measure there
// (write_pair_measures_table); the run log says "Values saved in" and the
// name, or " Save", the name, "failed." and the reason. Nothing calls it.
void export_pair_match_values();

// One cluster's event-noise file: int32 n_template_points, the event
// count, 1 and the channel; then for each event of cluster k in event
// order n_template_points int16 samples of `channel` from event_time − 49
// (samples outside the record are written as 0), read where the channel
// holds the event (event_sample_on): on the records layout of an
// event-based recording the events whose own record is not on the channel
// are left out, and the count is of the events written. Empty when k or
// channel is out of range.
std::string event_noise_bytes(int32_t k, int32_t channel);

// Export > "Export event noise for covariance matrices": asks for the
// folder (through the save dialog, naming the first file), then for each
// cluster the channel (1..n_channels, asked again when out of range;
// Cancel stops), and writes "event_noise_for_cluster k.bin" there. A file
// that cannot be written is reported and ends the export.
void export_event_noise();
