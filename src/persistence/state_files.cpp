// Writing the autorecover and restart files. The new autorecover file is
// written under a temporary name and put in place only when complete; the
// flags saving_state and work_file_busy order these writes against exit and
// against work-file reads and writes.
#include "persistence/state_files.h"

#include <cstdio>
#include <filesystem>

#include "platform/platform.h"
#include "core/program_state.h"
#include "core/recording_model.h"

// The work-file writer; until it exists no state can be written and the
// saves report failure without touching the files in place.
static bool write_whole_state(const std::string& path) {
  (void)path;
  return false;
}

static void wait_while_work_file_busy() {
  while (work_file_busy.load()) platform::sleep_ms(5);
}

void save_autorecover() {
  if (n_samples == 0) return;
  saving_state.store(true);
  wait_while_work_file_busy();
  std::string tmp = program_file("bw_autorecover.tmp");
  std::string target = program_file(autorecover_file_name);
  if (write_whole_state(tmp)) {
    std::error_code ec;
    std::filesystem::rename(tmp, target, ec);
    if (ec) platform::run_log_write("Can't rename file");
  } else {
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
  }
  saving_state.store(false);
}

void save_restart_state() {
  saving_state.store(true);
  wait_while_work_file_busy();
  std::string target = program_file(restart_file_name);
  std::string tmp = target + ".tmp";
  if (write_whole_state(tmp)) {
    std::error_code ec;
    std::filesystem::rename(tmp, target, ec);
    if (ec) platform::run_log_write("Can't rename file");
  }
  saving_state.store(false);
}
