// What the sorted-spike writers share: the save dialog that names the file
// an export writes, the recording's own source path, the progress bar of
// the export dialog, and the spike times the text exports write.
//
// Writer contract (every writer the export dialog dispatches to): it takes
// an out logical "ok" (false on entry) and the export dialog's progress
// bar, asks for its file name itself, reports success or failure in its
// own message box, sets ok only when its file was written completely and
// then leaves the path it wrote in export_file_name. The chosen name stays
// in data_file_path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/questions.h"

// A fixed-width text as a path: cut at its first NUL, trailing blanks off.
std::string trimmed_text(const std::string& text);

// The recording's own source file, by recording format: the DUVA, Neuralynx,
// .prf, Plexon or Neuroscope .dat file read, else (also once an export has
// made its own file the recording) the recording file.
std::string export_source_path();

// The common save dialog of the writers: the filters (first selected), the
// default extension, the overwrite question of the platform's dialog, and
// the proposed name (a full path, or a folder). Returns false when it is
// cancelled; otherwise the chosen absolute path, also left in
// data_file_path.
bool ask_export_file_name(const std::string& title, const std::vector<platform::FileFilter>& filters,
                          const std::string& default_extension, const std::string& proposed, std::string& chosen);

// The folder of the recording in memory (absolute, "" when unknown).
std::string recording_folder();

// True when path names the recording file in memory (the same file, by
// its absolute, normalised path).
bool is_recording_file(const std::string& path);

// Progress bar position (no-op without a dialog).
void set_export_progress(platform::Dialog* progress, int progress_id, int position);

// Time of event i in seconds, in 64-bit arithmetic throughout: the sample
// index over the sampling rate for continuous recordings (and event-based
// ones treated as continuous; SpikeGLX recordings use their exact rate),
// else the time stamp of the waveform record that holds the event plus the
// file's first time stamp.
double event_time_seconds(int32_t i);
// Time of event i of an event-based recording in µs on the acquisition
// clock: the time stamp of the waveform record that holds the event plus
// the file's first time stamp (0 when the record lies outside the stored
// time stamps). Its event_time is a place in the record's layout, not a
// time.
int64_t event_time_stamp_us(int32_t i);

// The events of each cluster 1..n_clusters in event order, from one pass
// over the event list: the events of cluster k are
// index[start[k] .. start[k + 1]).
struct EventsByCluster {
  std::vector<int64_t> start;  // n_clusters + 2 entries
  std::vector<int32_t> index;  // event numbers
};
EventsByCluster events_by_cluster();
