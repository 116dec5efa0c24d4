// Helpers of the tests that look at the sorting state while running work
// waits for the user: a program folder of the test's own (where the
// autosave writes), a scripted responder that runs a probe while a chosen
// message box is up, and the counts of a saved work file.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/program_state.h"
#include "persistence/state_files.h"
#include "platform/headless/headless.h"

namespace state_probes {

// program_folder is a new empty folder for the scope; autosaves allowed.
class ScratchProgramFolder {
 public:
  ScratchProgramFolder() {
    folder_ = std::filesystem::temp_directory_path() /
              ("bw_probe_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    saved_ = program_folder;
    program_folder = folder_.string();
    allow_autosaves();
  }
  ~ScratchProgramFolder() {
    program_folder = saved_;
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  std::filesystem::path file(const std::string& name) const { return folder_ / name; }

 private:
  std::filesystem::path folder_;
  std::string saved_;
};

// Answers as the scripted responder does; before answering a box whose
// text holds `part`, runs its probe once (on the GUI thread, while the
// code that asked waits for the answer).
class ProbedResponder : public platform::headless::ScriptedResponder {
 public:
  void probe_box(const std::string& part, std::function<void()> probe) { probes_.push_back({part, std::move(probe)}); }
  bool all_probed() const {
    for (const Probe& p : probes_)
      if (!p.done) return false;
    return true;
  }
  int on_message_box(const platform::MessageBoxRequest& r) override {
    for (Probe& p : probes_)
      if (!p.done && r.text.find(p.part) != std::string::npos) {
        p.done = true;
        p.probe();
      }
    return ScriptedResponder::on_message_box(r);
  }

 private:
  struct Probe {
    std::string part;
    std::function<void()> probe;
    bool done = false;
  };
  std::vector<Probe> probes_;
};

// The event and cluster counts of a version-8 work file (after its
// 24-byte header, four 256-character paths and the format), -1 when it
// cannot be read.
struct SavedCounts {
  int32_t events = -1, clusters = -1;
};
inline SavedCounts saved_counts(const std::filesystem::path& file) {
  SavedCounts c;
  std::ifstream in(file, std::ios::binary);
  in.seekg(24 + 4 * 256 + 4);
  int32_t v[2];
  if (in.read(reinterpret_cast<char*>(v), sizeof v)) c = {v[0], v[1]};
  return c;
}

}  // namespace state_probes
