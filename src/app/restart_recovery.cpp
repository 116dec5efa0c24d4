// The state files that start-up offers back: finding and deleting them,
// and restoring from them.
#include "app/restart_recovery.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/platform.h"
#include "app/open_recording.h"
#include "app/reader_thread.h"
#include "core/recording_model.h"

#include "app/startup.h"
#include "core/message_log.h"
#include "core/stage_hooks.h"
#include "core/written_recording.h"
#include "persistence/state_files.h"
#include "persistence/work_file_block.h"
#include "persistence/work_file_reader.h"

namespace {
bool file_exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}
void remove_file(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}
}  // namespace

void restart_file_exists(bool& exists) { exists = file_exists(program_file(restart_file_name)); }

void autorecover_file_exists(bool& exists) {
  remove_file(program_file("bw_autorecover.tmp"));
  exists = file_exists(program_file(autorecover_file_name));
}

void delete_restart_file() { remove_file(program_file(restart_file_name)); }

void delete_autorecover_file() { remove_file(program_file(autorecover_file_name)); }

// ------------------------------------------------------------ restores
// A restore reads the recording's path from the state file (after its
// 24-byte header), reopens that recording with the reader thread and lets
// the thread read the whole state on top of it.

constexpr int64_t state_file_start = 280;  // header and recording path

bool read_state_path(const std::string& file, std::string& path, std::string& why) {
  std::error_code ec;
  std::ifstream in(file, std::ios::binary);
  if (!in || std::filesystem::is_directory(file, ec)) {
    why = "it cannot be opened";
    return false;
  }
  char buf[state_file_start];
  in.read(buf, sizeof buf);
  if (in.bad()) {
    why = "it cannot be read";
    return false;
  }
  // A file that ends early is no read error: the path is what it holds
  // (nothing of an earlier path is kept after it), and a path cut short is
  // then looked for and reported missing like any other.
  const size_t got = size_t(std::max<std::streamsize>(in.gcount(), 0));
  if (got < sizeof buf)
    why = "it ends after " + std::to_string(got) + " bytes, before the end of the recording's path";
  path = got > 24 ? std::string(buf + 24, got - 24) : std::string();
  path = path.substr(0, path.find('\0'));
  while (!path.empty() && path.back() == ' ') path.pop_back();
  return true;
}

namespace {


std::mutex g_refusal_mutex;
std::string g_refusal;  // why the reader thread's state read was refused

enum class Restore { not_started, recording_failed, state_failed, restored };

// Keeps the state files for the next start; what to say of them.
std::string keep_state_files(const std::string& state_name, bool resume) {
  keep_state_files_for_next_start(resume);
  if (!resume)
    return state_name + " is kept: the next start offers it again, unless an autosave of this run (once a "
                        "recording is open) replaces it first.";
  std::string kept = state_name + " is kept: the next start offers it again.";
  std::error_code ec;
  if (std::filesystem::exists(program_file(autorecover_file_name), ec))
    kept += "\n" + autorecover_file_name + " is kept as well.";
  return kept;
}

// Says that a restore failed and keeps the state files for the next start.
void say_restore_failed(const std::string& state_name, bool resume, const std::string& why) {
  const std::string kept = keep_state_files(state_name, resume);
  platform::run_log_write("The state in " + state_name + " was not restored: " + why + "; kept for the next start");
  platform::message_box("The state in " + state_name + " could not be restored: " + why + ".\n" + kept,
                        resume ? "Open a recording file" : "Crash recovery", platform::mb_ok | platform::mb_icon_warning);
}

// Shared by both restores.
Restore restore_state(const std::string& state_name, bool resume) {
  std::string path, why;
  if (!read_state_path(program_file(state_name), path, why)) {
    if (resume) {
      platform::run_log_write("Failed to read file " + state_name);
      platform::run_log_write(" ");
    } else {
      platform::run_log_write("Autorecover failed; early end to file bw_autorecover.sav");
    }
    say_restore_failed(state_name, resume, why);
    return Restore::not_started;
  }
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
    const std::string kept = keep_state_files(state_name, resume);
    // A state file cut short says so after the path it gave.
    const std::string cut = why.empty() ? std::string() : state_name + ": " + why + ".\n";
    platform::message_box(std::string(resume ? "The data file in bw_restart.sav cannot be found"
                                             : "The data file in bw_autorecover.sav cannot be found") +
                              "\n" + path + "\n" + cut + kept,
                          resume ? "Open a recording file" : "Crash recovery",
                          platform::mb_ok | platform::mb_icon_warning);
    platform::run_log_write("Looking for " + path);
    platform::run_log_write(" ");
    return Restore::not_started;
  }
  // What the state records of its recording, read before the recording:
  // the layout its events were made in, and the file an export wrote
  // (its format and whether it is a copy of the .plx read before).
  work_file::StateFileStart start;
  std::string unread;
  const bool has_block = work_file::read_state_file_start(program_file(state_name), start, unread) &&
                         start.has_block && start.block.tagged;
  const WrittenRecording* written =
      has_block && same_recording_file(start.block.written.path, path) ? &start.block.written : nullptr;
  // A note believed (the file at the path is the file the export wrote, of
  // the size and time it had then) tells the format the file was written
  // in, whatever its name says: a .tsf export saved as y.plx is a .tsf.
  // Otherwise the name comes first, as the state's recording_format is that
  // of the file read before an export, and a file written over the export
  // since is what its name says.
  const bool believed = written != nullptr && written->format >= 1 && written->format <= 15 &&
                        note_fits_file(*written, path);
  const int32_t by_name = format_code_from_extension(path);
  int32_t code = believed ? written->format : by_name;
  if (believed && by_name == 0)
    platform::run_log_write("The type of " + path + " is not told by its name: it is read as format " +
                            std::to_string(code) + ", as " + state_name + " records");
  else if (believed && by_name != code)
    platform::run_log_write("The recording " + path + " is read as format " + std::to_string(code) +
                            ", the format its export wrote it in, as " + state_name + " records (its name tells format " +
                            std::to_string(by_name) + ")");
  if (code == 0) {
    // A file whose name does not tell its type is read as the state says:
    // as the export that wrote it wrote it, else in the format it was read
    // in (a recording opened through another filter of the Open dialog).
    const int32_t saved = written != nullptr && written->format >= 1 ? written->format : start.recording_format;
    if (saved >= 1 && saved <= 15) {
      code = saved;
      platform::run_log_write("The type of " + path + " is not told by its name: it is read as format " +
                              std::to_string(code) + ", as " + state_name + " records");
    }
  }
  if (code == 0) {
    platform::run_log_write("Unrecognised file type of the recording in " + state_name + ": " + path);
    say_restore_failed(state_name, resume, "the type of its recording " + path + " is not one the program reads");
    return Restore::not_started;
  }
  int32_t previous = recording_format;
  data_file_path = path;
  recording_format = code;
  if (resume) {
    platform::run_log_write("Restarting with " + path);
    platform::run_log_write(" ");
    resuming_restart.store(true);
  }
  {
    std::lock_guard<std::mutex> lock(g_refusal_mutex);
    g_refusal.clear();
  }
  // An event-based recording is read in the layout its events were saved
  // in, whatever the preference says now.
  const int32_t layout = has_block ? start.block.layout : 0;
  if ((code == format_nev || code == format_plx) && (layout == 1 || layout == 2)) {
    layout_for_next_read = layout;
    if ((layout == 2) != treat_event_based_as_continuous)
      platform::run_log_write(std::string("The recording is read with its waveforms ") +
                              (layout == 2 ? "at their times" : "in records") + ", as " + state_name +
                              " was saved, although the preference \"treat event based recording as continuous\" is " +
                              (treat_event_based_as_continuous ? "on" : "off"));
  }
  // A copy of a .plx file that its export made the recording is read with
  // the electrode configuration of the file it copied, when its own folder
  // has none for it.
  if (written != nullptr && written->plx_copy && code == format_plx) plx_config_source_for_next_read = start.plx_file_path;
  run_recording_reader(previous);
  layout_for_next_read = 0;
  plx_config_source_for_next_read.clear();
  if (last_read_outcome.load() != ReadOutcome::completed) {
    say_restore_failed(state_name, resume, "its recording " + path + " could not be read");
    return Restore::recording_failed;
  }
  if (!last_restore_succeeded.load()) {
    std::string refusal;
    {
      std::lock_guard<std::mutex> lock(g_refusal_mutex);
      refusal = g_refusal;
    }
    say_restore_failed(state_name, resume, refusal.empty() ? "the state could not be read" : refusal);
    return Restore::state_failed;
  }
  return Restore::restored;
}

}  // namespace

void restart_saved_state(bool& ok) { ok = restore_state(restart_file_name, true) == Restore::restored; }

bool recover_autosaved_state() {
  Restore r = restore_state(autorecover_file_name, false);
  return r == Restore::restored || r == Restore::state_failed;
}

void install_work_file_steps() {
  reader_thread_steps.read_work_file = [](const std::string& path, bool& ok, bool& bad_name,
                                          std::vector<std::string>& changes) {
    std::string reason;
    read_work_file(path, ok, bad_name, reason, &changes);
    if (!ok && !bad_name && !reason.empty()) add_message("The saved state was refused: " + reason);
    std::lock_guard<std::mutex> lock(g_refusal_mutex);
    g_refusal = ok ? std::string() : bad_name ? "it was saved from another recording" : reason;
  };
}
