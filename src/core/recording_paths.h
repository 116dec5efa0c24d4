// The paths of the recording that a work file keeps: the recording file
// (recording_file_path) and the .dat, .plx and .prf files read for it
// (dat_file_path, plx_file_path, prf_file_path), each in a field of 256
// characters, blank-padded, read back up to its first NUL and without the
// blanks at its end. A path longer than that, or one that the field gives
// back as another path (a name ending in a blank, a path holding a NUL),
// cannot be saved, so neither can the sort of a recording that has one:
// the open says so, an export refuses to make such a path the recording,
// and the paths of a file read for an earlier recording, or for the
// recording an export has since replaced, are forgotten, so that they
// never stand in the way of the state of another file.
//
// A test-data import (Make test waveform's benchmark and spike-shape
// imports) makes a text file the recording's path: a work file keeps it,
// but a restart cannot read it as a recording. That is noted here too, and
// said at the import and at the Exit question.
#pragma once

#include <cstdint>
#include <string>

// The longest path a work file keeps, in characters (bytes).
constexpr int32_t max_saved_path_length = 256;

// Why a work file cannot keep a path as it is.
enum class SavedPathFault {
  none,
  holds_nul,      // the field ends at a NUL: the path comes back cut there
  ends_in_blank,  // the field's padding blanks are dropped: so are its own
  too_long,       // longer than the field
};
SavedPathFault saved_path_fault(const std::string& path);

// The first of the recording's saved paths that a work file cannot keep,
// with its fault ({"", none} when it keeps all of them).
struct UnkeptPath {
  std::string path;
  SavedPathFault fault = SavedPathFault::none;
};
UnkeptPath recording_path_not_kept();
// The first of the recording's saved paths that is longer than a work file
// keeps ("" when all of them fit).
std::string recording_path_too_long();
// Why the state in memory cannot be saved for such a path, in a few words
// ("the path P is longer than 256 characters"); "" when every path is kept.
std::string recording_path_not_kept_reason();
// Why an export that makes the file at path the recording is refused: its
// name is one a work file cannot keep (a NUL, a blank at its end), or the
// path is longer than a work file keeps; "" when it is not. Only the length
// is let pass for the recording file written over itself (which keeps the
// path it had); a name the field gives back as another file never is.
std::string export_path_refusal(const std::string& path);
// Why the open of the file at path as a recording is refused: its name is
// one the program's paths do not keep (a blank at its end, a NUL), which
// the readers, the recent-file list and a work file would drop, reading or
// naming another file; "" when it is not. A long path is opened (and said
// at the open).
std::string open_path_refusal(const std::string& path);
// What the user is told at the open of a recording with such a path ("" when
// every path is kept). It names the exports this recording can use to make
// another file the recording.
std::string long_recording_path_warning();
// Tells it, when there is anything to tell: a run-log line and a message
// box with the warning above (captioned "Open a recording file").
void say_if_recording_path_not_kept();
// The exports of Export > Sorted spike files that write the recording to a
// new file which then becomes the recording, as far as the recording in
// memory can use them (".tsf, .plx", ".plx, .ntt", ...).
std::string exports_making_a_new_recording();
// A recording of the given format code has been read: the paths of files of
// the other formats (a .plx, .dat or .prf read for an earlier recording) are
// forgotten, and so is a note of a test-data import.
void forget_other_format_paths(int32_t format);
// An export made the file it wrote the recording: the paths of the files
// read for the recording it replaced are forgotten. A copy of the .plx read
// (plx_copy_path not empty) becomes the .plx file of the recording, from
// which later exports copy.
void forget_source_paths_after_export(const std::string& plx_copy_path);

// A test-data import made the text file at path the recording's path (what:
// "the spike-time file of the benchmark import"; again: what brings the
// recording back, "import the benchmark data again").
void note_recording_from_import(const std::string& path, const std::string& what, const std::string& again);
// Why a restart cannot reopen the recording in memory, with what keeps the
// work instead; "" when nothing is known against it.
std::string restart_cannot_reopen_recording();
// Tells it at the import: a run-log line and a message box (caption given).
void say_if_restart_cannot_reopen(const std::string& caption);
