// The state files that start-up offers back: finding and deleting them,
// and restoring from them.
#include "app/restart_recovery.h"

#include <filesystem>
#include <fstream>

#include "platform/platform.h"
#include "app/open_recording.h"
#include "app/reader_thread.h"
#include "core/recording_model.h"

#include "app/startup.h"
#include "core/message_log.h"
#include "core/stage_hooks.h"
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

namespace {

// The 256-byte path after the header; false when the file cannot be
// opened or is shorter than header and path (a short file would splice a
// partial path with older text).
bool read_state_path(const std::string& file, std::string& path) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  char buf[280];
  in.read(buf, sizeof buf);
  if (in.gcount() != std::streamsize(sizeof buf)) return false;
  path.assign(buf + 24, 256);
  path = path.substr(0, path.find('\0'));
  while (!path.empty() && path.back() == ' ') path.pop_back();
  return true;
}

// Shared by both restores: true when the reader thread was started.
bool restore_state(const std::string& state_name, bool resume) {
  std::string path;
  if (!read_state_path(program_file(state_name), path)) {
    if (resume) {
      platform::run_log_write("Failed to read file " + state_name);
      platform::run_log_write(" ");
    } else {
      platform::run_log_write("Autorecover failed; early end to file bw_autorecover.sav");
    }
    return false;
  }
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
    platform::message_box(resume ? "The data file in bw_restart.sav cannot be found"
                                 : "The data file in bw_autorecover.sav cannot be found",
                          resume ? "Open a recording file" : "Crash recovery",
                          platform::mb_ok | platform::mb_icon_warning);
    platform::run_log_write("Looking for " + path);
    platform::run_log_write(" ");
    return false;
  }
  int32_t code = format_code_from_name(path);
  if (code == 0) {
    platform::run_log_write("Unrecognised file type of the recording in " + state_name + ": " + path);
    return false;
  }
  int32_t previous = recording_format;
  data_file_path = path;
  recording_format = code;
  if (resume) {
    platform::run_log_write("Restarting with " + path);
    platform::run_log_write(" ");
    resuming_restart.store(true);
  }
  run_recording_reader(previous);
  return true;
}

}  // namespace

void restart_saved_state(bool& ok) {
  ok = restore_state(restart_file_name, true) && last_read_outcome.load() == ReadOutcome::completed &&
       last_restore_succeeded.load();
}

bool recover_autosaved_state() { return restore_state(autorecover_file_name, false); }

void install_work_file_steps() {
  reader_thread_steps.read_work_file = [](const std::string& path, bool& ok, bool& bad_name) {
    std::string reason;
    read_work_file(path, ok, bad_name, reason);
    if (!ok && !bad_name && !reason.empty()) add_message("The saved state was refused: " + reason);
  };
}
