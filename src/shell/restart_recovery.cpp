// Finding and deleting the state files that start-up offers back.
#include "shell/restart_recovery.h"

#include <filesystem>

#include "shell/startup.h"

namespace {
// Looks for and deletes the saved-state files in the program folder, building each path through
// program_file at every call. The error_code overloads return failures instead of throwing, so a
// path that cannot be examined counts as absent.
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
  // Asking also cleans up: the .tmp is removed at every call, and only the .sav decides the
  // answer.
  remove_file(program_file("bw_autorecover.tmp"));
  exists = file_exists(program_file(autorecover_file_name));
}

void delete_restart_file() { remove_file(program_file(restart_file_name)); }

void delete_autorecover_file() { remove_file(program_file(autorecover_file_name)); }
