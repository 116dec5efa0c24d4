// The layout of an event-based recording (waveform records, or the
// waveforms at their times, as "treat event based recording as continuous"
// stood at the read) goes with the sort that is saved: the whole program,
// driven by the scenario runner, sorts a real .nev and the project's
// spike-only .plx, saves the state (restart file at exit, autorecover file
// before a crash, or a work file), turns the preference over and brings the
// sort back. The exports after it are those before it, byte for byte.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "scenario_process.h"

namespace fs = std::filesystem;

namespace {

const fs::path real_nev = fs::path(BW_SHARED_DIR) / "data" / "formats" / "blackrock" / "spec2_3" / "FileSpec2.3001.nev";
const fs::path event_based_plx = fs::path(BW_SOURCE_DIR) / "tests" / "fuzz" / "corpus" / "plexon_reader" / "event_based.plx";

class SavedLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = fs::temp_directory_path() / ("bw_saved_layout_" + std::to_string(::getpid()) + "_" +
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
std::string set_preference(bool at_their_times) {
  // Applied, so that the preferences file keeps it also through a crash.
  return "menu File Preferences\ndialog 164\nset 1133 " + std::string(at_their_times ? "1" : "0") +
         "\npress 1067\npress 1\n";
}
std::string open_nev() {
  return "menu File \"Open a recording file\"\nfile FileSpec2.3001.nev 11\nanswer yes \"continue anyway\"\n"
         "dialog 111\nwait-idle\npress 1\n";
}
std::string open_plx() {
  return "menu File \"Open a recording file\"\nfile event_based.plx 5\ndialog 111\nwait-idle\npress 1\n";
}
// Opens the export dialog, exports in the format of list entry `entry` to
// `file`, and closes it.
std::string export_as(int entry, const std::string& file, const std::string& said) {
  return "menu Export \"Sorted spike files\"\ndialog 130\nset 1072 0\nset 1108 0\nselect 1018 " +
         std::to_string(entry) + "\npress 1014\nfile " + file + " 1\nanswer ok \"" + said + "\"\nwait-idle\npress 1\n";
}
std::string export_csv(const std::string& file) { return export_as(1, file, "CSV data saved"); }
std::string export_nev(const std::string& file) { return export_as(6, file, "Blackrock .nev recording data saved"); }
const char* const exit_without_saving = "menu File Exit\nanswer no \"Save program state for next time?\"\n";

// A real .nev read in records, its channels made clusters and its .nev
// exported (which becomes the recording file); the preference is then
// ticked and the state saved, at exit or by the autosave before a crash.
// The next start brings it back in the layout it was saved in: the .csv
// and a second .nev export are the first ones.
TEST_F(SavedLayout, ARestoredNevSortComesBackInItsOwnLayout) {
  if (!fs::exists(real_nev)) GTEST_SKIP() << "no " << real_nev;
  struct Case {
    const char* what;
    std::string save, restore, restored;
  };
  const Case cases[] = {
      {"resume", "menu File Exit\nanswer yes \"Save program state for next time?\"\n",
       "start\nanswer yes \"Resume previous state?\"\n", "Resumption was successful"},
      {"recovery", "autosave\ncrash\n", "start\nanswer yes \"Recover information from previous run?\"\n",
       "Autorecover successfull"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_folder();
    fs::copy_file(real_nev, out_ / "FileSpec2.3001.nev", fs::copy_options::overwrite_existing);
    run("first", set_preference(false) + open_nev() +
                     "menu Sort \"Convert channels to clusters\"\nanswer ok \"clusters found\"\n" +
                     export_nev("exported.nev") + export_csv("first.csv") + set_preference(true) + c.save);
    run("second", c.restore + "answer yes \"continue anyway\"\ndialog 111\nwait-log \"" + c.restored +
                      "\"\nwait-idle\npress 1\n" +
                      "expect-log \"The recording is read with its waveforms in records, as\"\n" +
                      export_csv("second.csv") + export_nev("again.nev") + "compare first.csv second.csv\n" +
                      "compare exported.nev again.nev\n" + exit_without_saving);
  }
}

// Save work file, Close, the preference turned over, the same recording
// opened again and the work file opened: "Retrieved file", with every
// event on its own waveform in the layout now in memory; the exports are
// those the recording read fresh in that layout gives (the project's .plx,
// whose units are its clusters), and the .nev export writes the units the
// sort gave the packets.
TEST_F(SavedLayout, AWorkFileOpenedOnTheOtherLayoutPutsEveryEventOnItsWaveform) {
  struct Case {
    const char* what;
    bool plx, saved_at_their_times;
  };
  const Case cases[] = {
      {".plx saved in records", true, false},
      {".plx saved at their times", true, true},
      {".nev saved in records", false, false},
      {".nev saved at their times", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.plx && !fs::exists(real_nev)) GTEST_SKIP() << "no " << real_nev;
    fresh_folder();
    if (c.plx) {
      fs::copy_file(event_based_plx, out_ / "event_based.plx", fs::copy_options::overwrite_existing);
      std::ofstream(out_ / "event_based.cfg") << "three\n1 1 0 50\n2 2 0 100\n3 3 0 150\n";
    } else {
      fs::copy_file(real_nev, out_ / "FileSpec2.3001.nev", fs::copy_options::overwrite_existing);
    }
    const std::string open = c.plx ? open_plx() : open_nev();
    const std::string sort =
        c.plx ? std::string() : "menu Sort \"Convert channels to clusters\"\nanswer ok \"clusters found\"\n";
    const std::string name = c.plx ? "event_based" : "FileSpec2.3001";
    // The oracle: the recording read fresh in the other layout.
    const std::string fresh = c.plx ? export_csv("fresh.csv") : std::string();
    const std::string compare =
        c.plx ? "compare fresh.csv converted.csv\n" : "compare first.nev second.nev\n";
    run("work_file", set_preference(!c.saved_at_their_times) + open + fresh + "menu File Close\nanswer yes \"discard\"\n" +
                         set_preference(c.saved_at_their_times) + open + sort + "menu File \"Save work file\"\nfile " +
                         name + ".wrk\nanswer ok \"Work saved in file\"\n" +
                         (c.plx ? std::string() : export_nev("first.nev")) +
                         "menu File Close\nanswer yes \"discard\"\n" + set_preference(!c.saved_at_their_times) + open +
                         "menu File \"Open work file\"\nfile " + name + ".wrk\nanswer ok \"Retrieved file\"\n" +
                         "expect-log \"were put on the same waveforms\"\n" +
                         (c.plx ? export_csv("converted.csv") : export_nev("second.nev")) + compare +
                         set_preference(false) + exit_without_saving);
  }
}

}  // namespace
