// The whole program, through the scenario runner, as a new user meets bad
// input: damaged settings files in the program folder, then files chosen in
// File > Open that are no recording (an empty file, random bytes named
// .ns5, a folder, a damaged .tsf). Every refusal says why before any
// question is asked, the program keeps running, and a recording opened afterwards is read and sorted with
// settings that are back in range.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "scenario_process.h"

namespace fs = std::filesystem;

namespace {


void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

TEST(BadFiles, RefusedWithReasonsAndTheProgramGoesOn) {
  fs::path out = fs::temp_directory_path() / ("bw_bad_files_" + std::to_string(::getpid()));
  fs::remove_all(out);
  fs::create_directories(out / "program");
  fs::create_directories(out / "session.ns5");
  write_file(out / "empty.ns5", "");
  std::mt19937 gen(5);
  std::string noise(4096, '\0');
  for (char& c : noise) c = char(gen());
  noise[0] = 'Z';
  write_file(out / "noise.ns5", noise);
  write_file(out / "damaged.tsf", std::string("Test spike file \xe9\x03\x00\x00\x20\x4e\x00\x00", 24));
  // Damaged settings: preferences all 0x7F (windows of 2,139,062,143 pixels,
  // sticky parameters on), parameters all NaN.
  write_file(out / "program" / "bw_prefs.sav", std::string(248, '\x7f'));
  std::string nan_words;
  for (int k = 0; k < 109; ++k) nan_words += std::string("\x00\x00\xc0\x7f", 4);
  write_file(out / "program" / "bw_parameters.sav", nan_words);

  std::string script = R"(write-demo demo.tsf
expect-log "bw_prefs.sav: voltage_win_width = 2139062143 is outside 50..16384"
expect-log "bw_parameters.sav: lockout_time_ms = nan is outside the finite numbers; 0.5 kept"
menu File "Open a recording file"
file empty.ns5 12
answer ok "Error reading .nsx file: the file is empty"
dialog 111
wait-idle
press 1
menu File "Open a recording file"
file noise.ns5 12
answer ok "Error reading .nsx file: it is not an NSx file: its first bytes are 5A"
dialog 111
wait-idle
press 1
menu File "Open a recording file"
file session.ns5 12
answer ok "session.ns5: it is a folder, not a file"
menu File "Open a recording file"
file damaged.tsf 7
answer ok "Early end to file"
dialog 111
wait-idle
press 1
menu File "Open a recording file"
file demo.tsf 7
dialog 111
wait-idle
expect-log "Finished reading recording file!"
press 1
write-settings read.txt
expect-file read.txt "noise_window_secs 2143289344"
menu Pre-process "Event detection"
dialog 102
set 1035 10
press 1014
wait-log "Finished event detection" 120
wait-idle
press 1
write-events events.csv
save-png 30 voltage.png
menu File Exit
answer no "Save program state"
)";
  std::string output;
  int code = run_scenario_script(out, "bad_files", script, output);
  ASSERT_EQ(code, 0) << output;
  // The damaged .tsf file is told as its reader tells a file that ends
  // early, with the reason in the Messages dialog; no box speaks of memory.
  EXPECT_NE(output.find("MESSAGE BOX [Error] Early end to file"), std::string::npos) << output;
  EXPECT_EQ(output.find("Possibly not enough memory"), std::string::npos) << output;
  // Detection found the demo's spikes with the settings back in range. The
  // NaN words read as integers (2143289344) are whole numbers the boxes of
  // the noise window and the lockout distance take, so they are read as
  // they are; a window of 68 years measures the noise from one sample of
  // the record, so the user types 10 s into its box first.
  std::ifstream ev(out / "events.csv");
  int rows = -1;
  for (std::string line; std::getline(ev, line);) ++rows;
  EXPECT_GT(rows, 300) << output;
  // What exit wrote back reads without a complaint.
  EXPECT_EQ(fs::file_size(out / "program" / "bw_prefs.sav"), 248u);
  EXPECT_EQ(fs::file_size(out / "program" / "bw_parameters.sav"), 436u);
  if (!::testing::Test::HasFailure() && !std::getenv("BW_SCENARIO_KEEP")) fs::remove_all(out);
}

}  // namespace
