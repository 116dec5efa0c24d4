// The recording's saved paths and the length a work file keeps of them.
// Reads and writes recording_file_path, dat_file_path, plx_file_path and
// prf_file_path; the callers hold the sorting-state lock where an autosave
// could read them at the same time.
#include "core/recording_paths.h"

#include <mutex>

#include "core/recording_model.h"
#include "numerics/fixed_text.h"
#include "platform/platform.h"

// Judges whether a path survives being written into a work file's field and read back, and words
// the refusals and warnings for one that does not. saved_path_fault is the judge:
// recording_path_not_kept runs it over the four global paths, the two refusal functions over a
// path not yet taken, and the message builders turn its answer into text. An empty string means
// "nothing to say" throughout, which the say_ functions test before they log and show a box.
// Separately, a note of a test-data import is kept under its own mutex; it counts only while it
// names the current recording.
static_assert(max_saved_path_length == path_text_length, "a saved path is one of the work file's text fields");

namespace {

// A path as a message shows it: a NUL as "\0", and quoted, so that a blank
// at its end can be seen.
std::string shown_path(const std::string& path) {
  // The loop goes by the string's size, so it carries on past a NUL: x, NUL, y comes out as "x\0y"
  // in quotes.
  std::string s = "\"";
  for (char c : path) s += c == '\0' ? std::string("\\0") : std::string(1, c);
  return s + "\"";
}

size_t trailing_blanks(const std::string& path) {
  // The size test comes first, so a path of blanks only stops at its full length instead of
  // indexing before the start. "x.tsf" with two blanks after it gives 2.
  size_t n = 0;
  while (n < path.size() && path[path.size() - 1 - n] == ' ') ++n;
  return n;
}

// What the work file gives back of a path it is asked to keep.
std::string as_read_back(const std::string& path) { return unpadded_text(path); }

// The recording a test-data import made of a text file, and what brings it
// back: written by the import, read by the Exit question and cleared by a
// read or an export, which run on different threads.
std::mutex g_import_mutex;
// An empty g_import_path means there is no note. The two functions that drop the note empty only
// this string, so the other two may hold old text and must not be used without testing it.
std::string g_import_path, g_import_what, g_import_again;

}  // namespace

// The order of the tests decides which fault is named when a path has several: a NUL before a
// blank, a blank before the length. So too_long also tells the caller that the path has no NUL and
// no blank at its end. An empty path has no fault.
SavedPathFault saved_path_fault(const std::string& path) {
  if (path.find('\0') != std::string::npos) return SavedPathFault::holds_nul;
  if (!path.empty() && path.back() == ' ') return SavedPathFault::ends_in_blank;
  // A path of exactly 256 bytes still fits; 257 is the first length that does not.
  if (path.size() > size_t(max_saved_path_length)) return SavedPathFault::too_long;
  return SavedPathFault::none;
}

UnkeptPath recording_path_not_kept() {
  for (const std::string* p : {&recording_file_path, &dat_file_path, &plx_file_path, &prf_file_path}) {
    const SavedPathFault fault = saved_path_fault(*p);
    // The path is copied into the result, so the answer stays usable after the global path is
    // cleared or replaced.
    if (fault != SavedPathFault::none) return {*p, fault};
  }
  return {};
}

std::string recording_path_too_long() {
  for (const std::string* p : {&recording_file_path, &dat_file_path, &plx_file_path, &prf_file_path}) {
    // Measured as the work file would give it back, unlike in saved_path_fault: 254 characters and
    // 4 blanks count as 254 here and pass, while recording_path_not_kept reports that path for its
    // blanks.
    std::string path = unpadded_text(*p);
    if (path.size() > size_t(max_saved_path_length)) return path;
  }
  return {};
}

std::string recording_path_not_kept_reason() {
  const UnkeptPath u = recording_path_not_kept();
  switch (u.fault) {
    case SavedPathFault::none: return {};
    case SavedPathFault::holds_nul:
      return "the path " + shown_path(u.path) + " holds a NUL character, where a work file's path ends";
    case SavedPathFault::ends_in_blank:
      return "the name of " + shown_path(u.path) +
             " ends in a blank, which a work file drops (it would name " + shown_path(as_read_back(u.path)) + ")";
    case SavedPathFault::too_long:
      // Shown without quotes, since too_long is only given once a NUL and a blank at the end are
      // ruled out.
      return "the path " + u.path + " is longer than " + std::to_string(max_saved_path_length) + " characters";
  }
  return {};
}

std::string export_path_refusal(const std::string& path) {
  // A name the work file would give back as another file is refused first,
  // also for the recording file written over itself: compared without its
  // blanks, "x.tsf " would be taken for "x.tsf".
  switch (saved_path_fault(path)) {
    case SavedPathFault::holds_nul:
      return "The path " + shown_path(path) +
             " holds a NUL character. The file an export writes becomes the recording, and a work file keeps the "
             "path of its recording only up to a NUL (it would name " + shown_path(as_read_back(path)) +
             "), so that its sort could not be saved. Nothing was written: choose a name without it.";
    case SavedPathFault::ends_in_blank: {
      const size_t n = trailing_blanks(path);
      // The count is at least 1 in this case; two blanks read "ends in 2 blanks".
      return "The name of " + shown_path(path) + " ends in " + (n == 1 ? std::string("a blank") : std::to_string(n) + " blanks") +
             ". The file an export writes becomes the recording, and a work file keeps the path of its recording "
             "padded with blanks, which it drops when it reads the path back (it would name " +
             shown_path(as_read_back(path)) +
             ", another file), so that its sort could not be saved and brought back. Nothing was written: choose a "
             "name that does not end in a blank.";
    }
    // none and too_long both go on: the length is judged below, where the recording's own path is
    // let through.
    default: break;
  }
  // Both sides of the comparison below are unpadded, so blanks held at the end of
  // recording_file_path do not hide a match. A 300-character path passes if it is the recording's
  // own and is refused otherwise.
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

std::string open_path_refusal(const std::string& path) {
  switch (saved_path_fault(path)) {
    case SavedPathFault::holds_nul:
      return "Cannot open " + shown_path(path) +
             ": its path holds a NUL character. The program reads a recording, and a work file keeps its path, only "
             "up to a NUL (as " + shown_path(as_read_back(path)) +
             "), so that this file could not be read as itself nor its sort saved. Nothing was read.";
    case SavedPathFault::ends_in_blank:
      return "Cannot open " + shown_path(path) +
             ": its name ends in a blank. The program reads a recording, and a work file keeps its path, without "
             "the blanks at the end of the path (as " + shown_path(as_read_back(path)) +
             ", another file), so that this file could not be read as itself nor its sort saved. Nothing was read: "
             "rename the file without the blank at its end and open it again.";
    // too_long falls here with none: a long path may be opened, and say_if_recording_path_not_kept
    // can tell of it once it is the recording's.
    default: return {};
  }
}

std::string exports_making_a_new_recording() {
  // As Export > Sorted spike files takes them: the .tsf export for a
  // continuous recording, a .plx always, the .ntt and .nev exports only
  // from a recording read in their format.
  std::string list;
  auto add = [&list](const char* e) { list += (list.empty() ? "" : ", ") + std::string(e); };
  if (continuous_recording) add(".tsf");
  // Added without a condition, so the list is never empty and the messages built from it always
  // have an export to name.
  add(".plx");
  if (recording_format == format_ntt) add(".ntt");
  if (recording_format == format_nev) add(".nev");
  return list;
}

std::string long_recording_path_warning() {
  const UnkeptPath u = recording_path_not_kept();
  const std::string exports = "Export > Sorted spike files: " + exports_making_a_new_recording();
  const std::string saves = "(File > Save work file, the autosave, the state kept at exit)";
  switch (u.fault) {
    case SavedPathFault::none: return {};
    case SavedPathFault::too_long:
      return "The path of this recording is " + std::to_string(u.path.size()) + " characters long:\n" + u.path +
             "\nA work file keeps a path of at most " + std::to_string(max_saved_path_length) +
             " characters, so the sort of this recording cannot be saved " + saves +
             " until the file has a shorter path: move it and open it there, or export the recording (" + exports +
             ") to a path of " + std::to_string(max_saved_path_length) +
             " characters or less, which makes the file written the recording.";
    case SavedPathFault::ends_in_blank:
      return "The name of this recording's file ends in a blank:\n" + shown_path(u.path) +
             "\nA work file keeps the path of its recording padded with blanks, which it drops when it reads the "
             "path back (it would name " + shown_path(as_read_back(u.path)) +
             "), so the sort of this recording cannot be saved " + saves +
             " while the file has this name: rename it and open it again, or export the recording (" + exports +
             ") to a name that does not end in a blank, which makes the file written the recording.";
    case SavedPathFault::holds_nul:
      return "The path of this recording holds a NUL character:\n" + shown_path(u.path) +
             "\nA work file keeps the path of its recording only up to a NUL, so the sort of this recording cannot "
             "be saved " + saves + ": export the recording (" + exports +
             ") to a path without one, which makes the file written the recording.";
  }
  return {};
}

void say_if_recording_path_not_kept() {
  const std::string warning = long_recording_path_warning();
  // Leaves before the log line, so a recording whose paths are all kept leaves no trace in the run
  // log.
  if (warning.empty()) return;
  const UnkeptPath u = recording_path_not_kept();
  // The log line already names the recording, so for a long path a short phrase stands in for the
  // reason, which would repeat the whole path.
  platform::run_log_write("The sort of " + unpadded_text(recording_file_path) + " cannot be saved: " +
                          (u.fault == SavedPathFault::too_long ? std::string("its path is longer than a work file keeps")
                                                               : recording_path_not_kept_reason()));
  platform::message_box(warning, "Open a recording file", platform::mb_ok | platform::mb_icon_warning);
}

void forget_other_format_paths(int32_t format) {
  // Each path survives only its own format: after a .plx is read, plx_file_path stays and the
  // other two go; a format that is none of the three clears them all.
  if (format != format_neuroscope) dat_file_path.clear();
  if (format != format_plx) plx_file_path.clear();
  if (format != format_prf) prf_file_path.clear();
  // The lock covers the import note alone; the path globals above are changed outside it.
  std::lock_guard<std::mutex> lock(g_import_mutex);
  g_import_path.clear();
}

void forget_source_paths_after_export(const std::string& plx_copy_path) {
  dat_file_path.clear();
  prf_file_path.clear();
  // An empty plx_copy_path clears the .plx path too. The argument is a reference read after the
  // two clears, so it must not refer to dat_file_path or prf_file_path.
  plx_file_path = plx_copy_path;
  std::lock_guard<std::mutex> lock(g_import_mutex);
  g_import_path.clear();
}

void note_recording_from_import(const std::string& path, const std::string& what, const std::string& again) {
  // The three strings change under one lock, so a reader cannot pair one import's path with
  // another's wording.
  std::lock_guard<std::mutex> lock(g_import_mutex);
  g_import_path = path;
  g_import_what = what;
  g_import_again = again;
}

std::string restart_cannot_reopen_recording() {
  std::string path, what, again;
  {
    // Copied out in one go, so the lock is free again before the comparison and the message are
    // worked out.
    std::lock_guard<std::mutex> lock(g_import_mutex);
    path = g_import_path;
    what = g_import_what;
    again = g_import_again;
  }
  // The note holds while the import's file is the recording.
  if (path.empty() || unpadded_text(path) != unpadded_text(recording_file_path)) return {};
  return "The recording's path is now " + unpadded_text(path) + ", " + what +
         ", which is no recording file: the next start cannot read it as one, so a state kept for it (at exit, "
         "or by the autosave for a crash recovery) cannot be brought back. A work file keeps the work: File > "
         "Save work file, then, after you " + again + ", File > Open work file.";
}

void say_if_restart_cannot_reopen(const std::string& caption) {
  const std::string why = restart_cannot_reopen_recording();
  // A reason is given only when the noted path matches recording_file_path, so the log line below
  // names the imported file.
  if (why.empty()) return;
  platform::run_log_write("A restart cannot reopen the recording " + unpadded_text(recording_file_path) +
                          ": a work file keeps the work");
  platform::message_box(why, caption, platform::mb_ok | platform::mb_icon_warning);
}
