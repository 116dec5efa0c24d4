// Temporary stand-ins until opening recordings and restoring saved states land.
#include <filesystem>

#include "platform/platform.h"
#include "shell/open_recording.h"
#include "shell/restart_recovery.h"

// Answers requests to open or restore with a run-log line and loads nothing; exists still reports
// truthfully on the file, while a restore sets ok to false.
void open_recording_file(const std::string& name, bool& exists) {
  std::error_code ec;
  // A directory or an unreadable path gives false, not an exception.
  exists = !name.empty() && std::filesystem::is_regular_file(name, ec);
  if (exists) platform::run_log_write("Opening recordings is not available yet");
}

void restart_saved_state(bool& ok) {
  platform::run_log_write("Restoring a saved state is not available yet");
  ok = false;
}

void recover_autosaved_state() { platform::run_log_write("Restoring a saved state is not available yet"); }
