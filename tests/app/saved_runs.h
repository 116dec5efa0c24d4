// Runs of the whole program on a recording and its saved state, driven by
// the scenario runner: a fixture whose output folder holds the recording,
// the exports and the program folder (state and settings files) that the
// runs of one case share, and the script lines those runs are made of.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "scenario_process.h"

namespace saved_runs {

namespace fs = std::filesystem;

inline const fs::path real_nev = fs::path(BW_SHARED_DIR) / "data" / "formats" / "blackrock" / "spec2_3" / "FileSpec2.3001.nev";
inline const fs::path event_based_plx = fs::path(BW_SOURCE_DIR) / "tests" / "fuzz" / "corpus" / "plexon_reader" / "event_based.plx";

class SavedRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = fs::temp_directory_path() / ("bw_saved_runs_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(out_);
    fs::create_directories(out_ / "program");
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(out_);
  }
  // Runs one script; the test fails with the runner's output when it does.
  void run(const std::string& name, const std::string& script) {
    std::string output;
    const int code = run_scenario_script(out_, name, script, output);
    ASSERT_EQ(code, 0) << output;
    output_ += output;
  }
  // An empty output and program folder for the next case.
  void fresh_folder() {
    fs::remove_all(out_);
    fs::create_directories(out_ / "program");
  }

  fs::path out_;
  std::string output_;
};

// Script lines.
inline std::string set_preference(bool at_their_times) {
  // Applied, so that the preferences file keeps it also through a crash.
  return "menu File Preferences\ndialog 164\nset 1133 " + std::string(at_their_times ? "1" : "0") +
         "\npress 1067\npress 1\n";
}
inline std::string open_nev() {
  return "menu File \"Open a recording file\"\nfile FileSpec2.3001.nev 11\nanswer yes \"continue anyway\"\n"
         "dialog 111\nwait-idle\npress 1\n";
}
inline std::string open_plx() {
  return "menu File \"Open a recording file\"\nfile event_based.plx 5\ndialog 111\nwait-idle\npress 1\n";
}
// Opens the export dialog, exports in the format of list entry `entry` to
// `file`, and closes it.
inline std::string export_as(int entry, const std::string& file, const std::string& said) {
  return "menu Export \"Sorted spike files\"\ndialog 130\nset 1072 0\nset 1108 0\nselect 1018 " +
         std::to_string(entry) + "\npress 1014\nfile " + file + " 1\nanswer ok \"" + said + "\"\nwait-idle\npress 1\n";
}
inline std::string export_csv(const std::string& file) { return export_as(1, file, "CSV data saved"); }
inline std::string export_nev(const std::string& file) { return export_as(6, file, "Blackrock .nev recording data saved"); }
inline const char* const exit_without_saving = "menu File Exit\nanswer no \"Save program state for next time?\"\n";
// The .plx export, answering whether the voltage records are overwritten.
inline std::string export_plx(const std::string& file, bool overwrite) {
  return "menu Export \"Sorted spike files\"\ndialog 130\nset 1072 0\nset 1108 0\nselect 1018 3\npress 1014\nfile " + file +
         " 1\nanswer " + (overwrite ? "yes" : "no") + " \"Overwrite voltage records\"\nanswer ok \"Plexon recording data saved\"\n"
         "wait-idle\npress 1\n";
}

// How a state is saved and brought back: at exit and resumed, or by the
// autosave before a crash and recovered.
struct Restore {
  const char* what;
  std::string save, restore, restored;
};
inline const Restore restores[] = {
    {"resume", "menu File Exit\nanswer yes \"Save program state for next time?\"\n",
     "start\nanswer yes \"Resume previous state?\"\n", "Resumption was successful"},
    {"recovery", "autosave\ncrash\n", "start\nanswer yes \"Recover information from previous run?\"\n",
     "Autorecover successfull"},
};

}  // namespace saved_runs
