// Writing the autorecover and restart files. A save in progress holds the
// state-file mutex, on which the exit waits; the sorting-state lock keeps
// the saved state consistent.
#include "persistence/state_files.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/program_state.h"
#include "core/recording_model.h"
#include "core/state_lock.h"
#include "persistence/work_file_reader.h"
#include "persistence/work_file_writer.h"
#include "templates/template_alignment.h"
#include "platform/platform.h"

namespace {
// Saves the sorting state to the autorecover and restart files and remembers which files of an
// earlier run must be kept. Both saves take g_save_mutex first and the sorting-state lock second;
// keep that order in any new save. stop_autosaves raises g_exit_begun and then waits on the same
// mutex, after which save_autorecover refuses to start while save_restart_state, which does not
// look at the flag, can still write.
std::mutex g_save_mutex;
std::atomic<bool> g_exit_begun{false};
std::atomic<bool> g_restart_kept{false}, g_autorecover_kept{false}, g_restart_failed{false};

bool state_file_exists(const std::string& bare_name) {
  std::error_code ec;
  return std::filesystem::is_regular_file(program_file(bare_name), ec);
}

bool write_state_file(const std::string& bare_name, std::string& error) {
  if (write_work_file_v8(program_file(bare_name), error)) return true;
  platform::run_log_write("Failed to save file " + bare_name + ": " + error);
  return false;
}
}  // namespace

StateSaveOutcome save_autorecover(const std::function<void()>& before_write) {
  std::lock_guard<std::mutex> saving(g_save_mutex);
  if (g_exit_begun.load()) return StateSaveOutcome::exit_begun;
  // A reader: it may save while a paused run has lent the state out.
  SortingStateLock state(std::try_to_lock, for_reading);
  // The lock was only tried, so a busy state is reported at once instead of holding up the caller.
  if (!state.owns()) return StateSaveOutcome::busy;
  if (before_write) before_write();
  // Tested under the lock, after before_write has run: the caller's line appears even when nothing
  // is loaded.
  if (n_samples == 0) return StateSaveOutcome::nothing_loaded;
  std::string error;
  if (!write_state_file(autorecover_file_name, error)) return StateSaveOutcome::failed;
  // Cleared only after a successful write, since until then the file on disk is still the earlier
  // one.
  g_autorecover_kept.store(false);
  return StateSaveOutcome::saved;
}

bool save_restart_state(std::string& error) {
  std::lock_guard<std::mutex> saving(g_save_mutex);
  SortingStateLock state(for_reading);
  if (!write_state_file(restart_file_name, error)) return false;
  g_restart_kept.store(false);
  g_restart_failed.store(false);
  return true;
}

bool save_restart_state() {
  std::string error;
  return save_restart_state(error);
}

int32_t restart_state_alignment_self_test() {
  SortingStateLock state;
  const std::string path = program_file(restart_file_name);
  return align_all_templates_self_test([&path] {
    bool ok = false, declined = false;
    std::string reason;
    std::vector<std::string> changes;
    // The restart file is the sort in memory: its events keep their labels.
    read_work_file(path, ok, declined, reason, &changes, EventLabelsOnRead::kept);
    if (!changes.empty()) work_file_changes_text(path, changes);  // said in the run log
    if (!ok) platform::run_log_write("Cannot restore " + path + (reason.empty() ? "" : ": " + reason));
    return ok;
  });
}

void keep_state_files_for_next_start(bool restart_failed) {
  if (state_file_exists(restart_file_name)) {
    g_restart_kept.store(true);
    if (restart_failed) g_restart_failed.store(true);
  }
  if (state_file_exists(autorecover_file_name)) g_autorecover_kept.store(true);
}
void keep_restart_file_for_next_start() {
  if (state_file_exists(restart_file_name)) g_restart_kept.store(true);
}
bool restart_file_kept() { return g_restart_kept.load(); }
bool autorecover_file_kept() { return g_autorecover_kept.load(); }
// A failure alone is not enough: the restart file must also still be kept.
bool kept_restart_file_failed() { return g_restart_kept.load() && g_restart_failed.load(); }
void forget_kept_state_files() {
  g_restart_kept.store(false);
  g_autorecover_kept.store(false);
  g_restart_failed.store(false);
}

void stop_autosaves() {
  // Set before the wait: an autosave that takes the mutex later sees the flag and leaves, and one
  // that missed it already holds the mutex and is waited for.
  g_exit_begun.store(true);
  std::lock_guard<std::mutex> wait_for_running_save(g_save_mutex);
}

void allow_autosaves() { g_exit_begun.store(false); }
