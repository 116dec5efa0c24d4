// Writing the autorecover and restart files. A save in progress holds the
// state-file mutex, on which the exit waits; the sorting-state lock keeps
// the saved state consistent.
#include "persistence/state_files.h"

#include <atomic>
#include <mutex>

#include "core/program_state.h"
#include "core/recording_model.h"
#include "core/state_lock.h"
#include "persistence/work_file_writer.h"
#include "platform/platform.h"

namespace {
std::mutex g_save_mutex;
std::atomic<bool> g_exit_begun{false};

bool write_state_file(const std::string& bare_name) {
  std::string error;
  if (write_work_file_v8(program_file(bare_name), error)) return true;
  platform::run_log_write("Failed to save file " + bare_name + ": " + error);
  return false;
}
}  // namespace

StateSaveOutcome save_autorecover(const std::function<void()>& before_write) {
  std::lock_guard<std::mutex> saving(g_save_mutex);
  if (g_exit_begun.load()) return StateSaveOutcome::exit_begun;
  SortingStateLock state(std::try_to_lock);
  if (!state.owns()) return StateSaveOutcome::busy;
  if (before_write) before_write();
  if (n_samples == 0) return StateSaveOutcome::nothing_loaded;
  return write_state_file(autorecover_file_name) ? StateSaveOutcome::saved : StateSaveOutcome::failed;
}

bool save_restart_state() {
  std::lock_guard<std::mutex> saving(g_save_mutex);
  SortingStateLock state;
  return write_state_file(restart_file_name);
}

void stop_autosaves() {
  g_exit_begun.store(true);
  std::lock_guard<std::mutex> wait_for_running_save(g_save_mutex);
}

void allow_autosaves() { g_exit_begun.store(false); }
