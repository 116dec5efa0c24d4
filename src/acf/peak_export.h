// Export of the autocorrelation peaks: the Export button chooses a file and
// writes its header; each unit the user reviews then adds one line per kept
// peak; the file is finished (written under a temporary name, renamed into
// place) when the export is closed (the tool's dialog closing, or another
// export starting). A batch form and a text export of every eligible unit's
// histogram go with it. Lines end in carriage return and line feed.
#pragma once

#include <cstdint>
#include <string>

inline constexpr const char* peak_export_header = "file  unit   nspikes   tmsec  height   sharp    peak     gof";

// The file number of a recording: the integer part of the first number in
// its file name (folders do not count); 0 when it has none.
int32_t recording_file_number(const std::string& path);
// One 60-character peak line.
std::string acf_peak_line(int32_t file_number, int32_t unit, int32_t spikes, float time_ms, float height,
                          float sharpness, float peak_value, float gof);

// The Export button: save dialog ("Export peak data"), then the header.
void export_acf_peak_data();
// Opens the export on `path` (an open one is finished first); false with a
// run-log line when the file cannot be created.
bool open_acf_peak_export(const std::string& path);
bool acf_peak_export_open();
// The kept peaks of the peak table, one line each, as unit `unit`'s
// (nothing when no export is open).
void write_unit_peak_lines(int32_t unit);
// The same lines as the export's last: each call replaces the lines an
// earlier call held, and the lines held are written when the export is
// finished (or before the lines of write_unit_peak_lines). Nothing when no
// export is open.
void hold_last_unit_peak_lines(int32_t unit);
// Finishes the open export (renamed into place); failures go to the run
// log. Nothing when none is open.
void close_acf_peak_export();

// Batch form: the first call (all_sets_file_index 1) opens path and writes
// the header, later calls write the current unit's lines. -1 done, 0 the
// file could not be opened.
int32_t export_unit_peaks_batch(const std::string& path);
// Every eligible unit's whole-recording histogram outside the block, one
// line "#" + index + bins 1..L, into a file opened on the first call
// (all_sets_file_index 1) and finished by close_acf_histogram_text_export.
int32_t export_unit_acfs_text(const std::string& path);
void close_acf_histogram_text_export();
