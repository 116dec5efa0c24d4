// The recording's saved paths and the length a work file keeps of them.
// Reads and writes recording_file_path, dat_file_path, plx_file_path and
// prf_file_path; the callers hold the sorting-state lock where an autosave
// could read them at the same time.
#include "core/recording_paths.h"

#include "core/recording_model.h"
#include "numerics/fixed_text.h"
#include "platform/platform.h"

static_assert(max_saved_path_length == path_text_length, "a saved path is one of the work file's text fields");

std::string recording_path_too_long() {
  for (const std::string* p : {&recording_file_path, &dat_file_path, &plx_file_path, &prf_file_path}) {
    std::string path = unpadded_text(*p);
    if (path.size() > size_t(max_saved_path_length)) return path;
  }
  return {};
}

std::string export_path_refusal(const std::string& path) {
  const std::string p = unpadded_text(path);
  // The recording written over itself keeps the path it had.
  if (p.size() <= size_t(max_saved_path_length) || p == unpadded_text(recording_file_path)) return {};
  return "The path " + p + " is " + std::to_string(p.size()) +
         " characters long. The file an export writes becomes the recording, and a work file keeps the path of "
         "its recording in at most " +
         std::to_string(max_saved_path_length) +
         " characters, so that its sort could not be saved. Nothing was written: choose a path of " +
         std::to_string(max_saved_path_length) + " characters or less.";
}

std::string long_recording_path_warning() {
  const std::string p = recording_path_too_long();
  if (p.empty()) return {};
  return "The path of this recording is " + std::to_string(p.size()) + " characters long:\n" + p +
         "\nA work file keeps a path of at most " + std::to_string(max_saved_path_length) +
         " characters, so the sort of this recording cannot be saved (File > Save work file, the autosave, the "
         "state kept at exit) until the file has a shorter path: move it and open it there, or export the "
         "recording (Export > Sorted spike files: .tsf, .plx, .ntt, .nev) to a path of " +
         std::to_string(max_saved_path_length) + " characters or less, which makes the file written the recording.";
}

void say_if_recording_path_too_long() {
  const std::string warning = long_recording_path_warning();
  if (warning.empty()) return;
  platform::run_log_write("The sort of " + unpadded_text(recording_file_path) +
                          " cannot be saved: its path is longer than a work file keeps");
  platform::message_box(warning, "Open a recording file", platform::mb_ok | platform::mb_icon_warning);
}

void forget_other_format_paths(int32_t format) {
  if (format != format_neuroscope) dat_file_path.clear();
  if (format != format_plx) plx_file_path.clear();
  if (format != format_prf) prf_file_path.clear();
}

void forget_source_paths_after_export(const std::string& plx_copy_path) {
  dat_file_path.clear();
  prf_file_path.clear();
  plx_file_path = plx_copy_path;
}
