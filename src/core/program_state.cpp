// Program-wide state: the program folder, the state-file names, the
// cluster limit and the restore flags (see program_state.h).
#include "core/program_state.h"

#include <filesystem>

#include "platform/system.h"

bool release_version = true;
std::string program_folder;
std::string restart_file_name = "bw_restart.sav";
std::string autorecover_file_name = "bw_autorecover.sav";
int32_t max_clusters = 4000;
std::atomic<bool> recovering_autosave{false};
std::atomic<bool> resuming_restart{false};

void capture_program_folder() { program_folder = platform::startup_folder(); }

std::string program_file(const std::string& bare_name) {
  if (program_folder.empty()) capture_program_folder();
  return (std::filesystem::path(program_folder) / bare_name).string();
}
