// Open work file on a record that holds filter steps the work file's
// history does not: Yes reads the recording file again, as a resume does,
// and the whole program (driven by the scenario runner) gives back the
// sort as it was saved, on an event-based recording in the layout its
// events were made in, and on a file an export wrote from a filtered
// record (only the steps the file does not hold are repeated).
#include <fstream>
#include <string>

#include "saved_runs.h"

namespace {

using namespace saved_runs;
using FilteredRecordWorkFile = SavedRuns;

const std::string smooth =
    "menu Pre-process Transform/filter\ndialog 105\nset 1108 1\nset 1133 0\npress 1014\n"
    "answer ok \"Finished transforming\" 120\nwait-idle\npress 1\n";
const std::string high_pass =
    "menu Pre-process Transform/filter\ndialog 105\nset 1108 0\nset 1009 0.5\nset 1133 1\npress 1014\n"
    "answer ok \"Finished transforming\" 120\nwait-idle\npress 1\n";
const std::string smooth_text = "1:2:1 temporal smooth";
const std::string high_pass_text = "high-pass filter, f0 0.5 kHz, 4 poles";

int lines_of(const fs::path& file) {
  std::ifstream in(file);
  int n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

std::string dump(const std::string& name) {
  return "write-clusters " + name + "/clusters.csv\nwrite-events " + name + "/events.csv\nwrite-summary " + name +
         "/summary.txt\nwrite-settings " + name + "/settings.txt\n";
}
std::string compare(const std::string& a, const std::string& b) {
  std::string s;
  for (const char* f : {"clusters.csv", "events.csv", "summary.txt", "settings.txt"})
    s += "compare " + a + "/" + f + " " + b + "/" + f + "\n";
  return s;
}

// The project's .nev, clustered by channel and smoothed, saved; then the
// preference for the layout turned the other way and the record
// high-passed: Yes reads the .nev again in the layout its events were made
// in (whatever the preference now says), and the sort is the one saved.
TEST_F(FilteredRecordWorkFile, AnEventBasedRecordingIsReadAgainInItsOwnLayout) {
  if (!fs::exists(real_nev)) GTEST_SKIP() << "no " << real_nev;
  for (const bool at_their_times : {false, true}) {
    SCOPED_TRACE(at_their_times ? "waveforms at their times" : "waveform records");
    fresh_folder();
    fs::copy_file(real_nev, out_ / "FileSpec2.3001.nev", fs::copy_options::overwrite_existing);
    run("nev", set_preference(at_their_times) + open_nev() + convert_real_nev + smooth + dump("saved") +
                   dump_sort("converted") +
                   "menu File \"Save work file\"\nfile smoothed.wrk\nanswer ok \"Work saved in file\"\n" +
                   set_preference(!at_their_times) + high_pass +
                   "menu File \"Open work file\"\nfile smoothed.wrk\n"
                   "answer yes \"The record holds: step 1: " + smooth_text + "; step 2: " + high_pass_text + ".\"\n" +
                   "answer yes \"continue anyway\"\ndialog 111\nwait-idle\npress 1\n"
                   "answer ok \"Retrieved file\"\n" +
                   dump("again") + compare("saved", "again") + exit_without_saving);
    // What is compared is there: the four channels' clusters.
    ASSERT_TRUE(sorted_by_channel(read_sort(out_, "converted"), real_nev_channel_sizes));
    EXPECT_NE(output_.find("Reading " + (out_ / "FileSpec2.3001.nev").string() + " again"), std::string::npos);
  }
}

// The demo smoothed, sorted and exported as a .tsf file, which becomes the
// recording and holds the smooth; high-passed and saved. That file read
// afresh and smoothed once more holds the smooth twice: the work file's
// history (smooth, high-pass) is not taken. Yes reads the file again and
// repeats only the high-pass, which the file does not hold.
TEST_F(FilteredRecordWorkFile, AFileAnExportWroteIsReadAgainAndOnlyTheStepsItLacksAreRepeated) {
  run("export",
      "write-demo demo.tsf\nmenu File \"Open a recording file\"\nfile demo.tsf 7\ndialog 111\nwait-idle\npress 1\n" +
          smooth +
          "menu Pre-process \"Event detection\"\ndialog 102\npress 1014\nwait-log \"Finished event detection\" 120\n"
          "wait-idle\npress 1\nmenu Sort \"Convert channels to clusters\"\nanswer ok \"clusters found\"\n"
          "menu Export \"Sorted spike files\"\ndialog 130\nset 1072 1\nset 1108 0\nselect 1018 8\npress 1014\n"
          "file sorted.tsf 1\nanswer ok \"TSF data saved successfully\"\nanswer ok \"Saved work file\"\nwait-idle\n"
          "press 1\n" +
          high_pass + dump("saved") +
          "menu File \"Save work file\"\nfile both.wrk\nanswer ok \"Work saved in file\"\n"
          "menu File \"Open a recording file\"\nanswer yes \"overwrite existing data\"\nfile sorted.tsf 7\n"
          "dialog 111\nwait-idle\npress 1\n" +
          smooth +
          "menu File \"Open work file\"\nfile both.wrk\n"
          "answer yes \"The record holds: step 1: " + smooth_text + "; step 2: " + smooth_text + ".\"\n" +
          "dialog 111\nwait-idle\npress 1\nanswer ok \"Retrieved file\"\n"
          "expect-log \" - applying high pass filter\"\nexpect-no-log \" - doing 1:2:1 temporal smooth\"\n" +
          dump("again") + compare("saved", "again") + exit_without_saving);
  // What is compared is there: the clusters of the demo's channels.
  EXPECT_GE(lines_of(out_ / "saved" / "clusters.csv"), 1 + 5);
  EXPECT_NE(output_.find("the record holds (step 1: " + smooth_text + "; step 2: " + smooth_text + ")"),
            std::string::npos);
}

}  // namespace
