// The paths of the recording that a work file keeps: the recording file
// (recording_file_path) and the .dat, .plx and .prf files read for it
// (dat_file_path, plx_file_path, prf_file_path), each in a field of 256
// characters. A path longer than that cannot be saved, so neither can the
// sort of a recording that has one: the open says so, an export refuses to
// make such a path the recording, and the paths of a file read for an
// earlier recording, or for the recording an export has since replaced,
// are forgotten, so that they never stand in the way of the state of
// another file.
#pragma once

#include <cstdint>
#include <string>

// The longest path a work file keeps, in characters (bytes).
constexpr int32_t max_saved_path_length = 256;

// The first of the recording's saved paths that is longer than a work file
// keeps ("" when all of them fit).
std::string recording_path_too_long();
// Why an export that makes the file at path the recording is refused (the
// path is longer than a work file keeps); "" when it is not, or when the
// file is the recording file already (written over itself).
std::string export_path_refusal(const std::string& path);
// What the user is told at the open of a recording with such a path ("" when
// every path fits).
std::string long_recording_path_warning();
// Tells it, when there is anything to tell: a run-log line and a message
// box with the warning above (captioned "Open a recording file").
void say_if_recording_path_too_long();
// A recording of the given format code has been read: the paths of files of
// the other formats (a .plx, .dat or .prf read for an earlier recording) are
// forgotten.
void forget_other_format_paths(int32_t format);
// An export made the file it wrote the recording: the paths of the files
// read for the recording it replaced are forgotten. A copy of the .plx read
// (plx_copy_path not empty) becomes the .plx file of the recording, from
// which later exports copy.
void forget_source_paths_after_export(const std::string& plx_copy_path);
