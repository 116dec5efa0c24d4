// A program folder of a test's own: an empty folder under the temporary
// folder (named after the test and the process, so parallel test processes
// never share one), set as the program's folder while the object lives;
// the earlier folder comes back and the scratch folder goes with it.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/program_state.h"

class ScratchProgramFolder {
 public:
  explicit ScratchProgramFolder(const std::string& name)
      : path_(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()))),
        saved_(program_folder) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    program_folder = path_.string();
  }
  ~ScratchProgramFolder() {
    program_folder = saved_;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchProgramFolder(const ScratchProgramFolder&) = delete;
  ScratchProgramFolder& operator=(const ScratchProgramFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::string saved_;
};
