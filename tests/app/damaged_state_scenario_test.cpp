// Damaged state files met through the whole program (the scenario runner),
// as a user meets them. A sorted, commented state of the demo is saved as a
// work file and as the restart file at exit. Then the work file is damaged
// (one event far beyond the recording, the last comment record cut short,
// or an event's offset of 1e30) and the recording is moved away. The next
// start says why the restart file could not be restored and keeps it;
// Open work file loads the damaged file without the bad event and the cut
// comment and says so in its box, and the templates can be recalculated;
// the file with the impossible offset is refused naming it, and the state in
// memory stays. The exit, answered No, leaves the kept restart file as it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "scenario_process.h"

namespace fs = std::filesystem;

namespace {

std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

int32_t word_at(const std::string& b, size_t at) {
  int32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

void put_word(std::string& b, size_t at, const void* v) { std::memcpy(b.data() + at, v, 4); }

// Version 8: 24-byte header, the recording's name (256), three paths
// (3 x 256), the format, then the counts of events, clusters and channels;
// the event arrays follow (times, channels, clusters, offsets).
constexpr size_t n_events_at = 24 + 256 + 3 * 256 + 4;
constexpr size_t event_times_at = n_events_at + 12;

int count_lines(const fs::path& p) {
  std::ifstream in(p);
  int n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

TEST(DamagedStateFiles, SaidKeptOrLeftOutThroughTheWholeProgram) {
  fs::path out = fs::temp_directory_path() / ("bw_damaged_state_" + std::to_string(::getpid()));
  fs::remove_all(out);
  fs::create_directories(out / "program");

  std::string output;
  const std::string sort = R"scn(write-demo demo.tsf
menu File "Open a recording file"
file demo.tsf 7
dialog 111
wait-idle
press 1
menu Sort Autosort
dialog 136
press 1067
answer ok "Finished Autosort" 120
wait-idle
press 1091
menu Review "View, clean and split clusters"
dialog 108
press 1220
dialog 186
set 1004 "first unit"
press 1
set 1004 3
press 1220
dialog 186
set 1004 "third unit, commented last"
press 1
press 1
write-events sorted_events.csv
menu File "Save work file"
file demo.wrk
answer ok "Work saved in file"
menu File Exit
answer yes "Save program state for next time?"
)scn";
  ASSERT_EQ(run_scenario_script(out, "sort", sort, output), 0) << output;
  ASSERT_TRUE(fs::exists(out / "program" / "bw_restart.sav")) << output;
  const std::string restart_before = file_bytes(out / "program" / "bw_restart.sav");

  // The damaged copies of the work file.
  const std::string good = file_bytes(out / "demo.wrk");
  ASSERT_GT(good.size(), event_times_at + 64);
  const int32_t n_events = word_at(good, n_events_at);
  ASSERT_GT(n_events, 100);
  ASSERT_EQ(good.substr(good.size() - 26), std::string("third unit, commented last"));
  std::string damaged = good;
  const int32_t far = 2000000000;
  put_word(damaged, event_times_at + 4 * 2, &far);  // event 3
  damaged.resize(damaged.size() - 5);               // into the last comment's text
  write_file(out / "damaged.wrk", damaged);
  std::string offset = good;
  const float huge = 1.0e30f;
  put_word(offset, event_times_at + 3 * 4 * size_t(n_events), &huge);  // event 1's offset
  write_file(out / "offset.wrk", offset);
  // The recording moves: the restart file's path no longer leads to it. A
  // copy of the same name in another folder is the one opened next.
  fs::create_directories(out / "moved");
  fs::create_directories(out / "again");
  fs::rename(out / "demo.tsf", out / "moved" / "demo.tsf");
  fs::copy_file(out / "moved" / "demo.tsf", out / "again" / "demo.tsf");

  const std::string reopen = R"scn(start
answer yes "Resume previous state?"
answer ok "bw_restart.sav is kept: the next start offers it again."
menu File "Open a recording file"
file again/demo.tsf 7
dialog 111
wait-idle
press 1
menu File "Open work file"
file damaged.wrk
answer ok "1 event outside the recording (samples 1..600000) left out"
write-events loaded_events.csv
write-comments loaded_comments.txt
menu Review "Recalculate templates"
answer ok "Templates recalculated"
wait-idle
save-png 30 voltage_after_damaged_file.png
menu File "Open work file"
file offset.wrk
answer ok "the time offset of event 1 (1.00000002e+30) is outside -1..1"
write-events refused_events.csv
menu File Exit
answer no "This replaces the earlier state kept in bw_restart.sav, which could not be restored."
)scn";
  output.clear();
  ASSERT_EQ(run_scenario_script(out, "reopen", reopen, output), 0) << output;
  // The failed restore says why, with the path it looked for.
  EXPECT_NE(output.find("The data file in bw_restart.sav cannot be found\n" + (out / "demo.tsf").string()),
            std::string::npos)
      << output;
  // Both changes of the damaged file are in the one box, after its result.
  const std::string damaged_path = (out / "damaged.wrk").string();
  const std::string box = "MESSAGE BOX [Brindlewick work file] Retrieved file " + damaged_path + "\n\nRead " +
                          damaged_path +
                          " with these changes:\n"
                          " - its last unit comment record is cut short by the end of the file and was left out\n"
                          " - 1 event outside the recording (samples 1..600000) left out\n";
  EXPECT_NE(output.find(box), std::string::npos) << output;
  // One event fewer; the first comment is there, the cut one blank.
  EXPECT_EQ(count_lines(out / "loaded_events.csv"), count_lines(out / "sorted_events.csv") - 1);
  EXPECT_EQ(count_lines(out / "loaded_events.csv"), n_events);  // the header line and n_events - 1 rows
  const std::string comments = file_bytes(out / "loaded_comments.txt");
  EXPECT_NE(comments.find("first unit"), std::string::npos) << comments;
  EXPECT_EQ(comments.find("third unit"), std::string::npos) << comments;
  // The refused file changed nothing in memory.
  EXPECT_EQ(file_bytes(out / "refused_events.csv"), file_bytes(out / "loaded_events.csv"));
  // The restart file that could not be restored is kept as it was.
  ASSERT_TRUE(fs::exists(out / "program" / "bw_restart.sav"));
  EXPECT_EQ(file_bytes(out / "program" / "bw_restart.sav"), restart_before);
  if (!::testing::Test::HasFailure() && !std::getenv("BW_SCENARIO_KEEP")) fs::remove_all(out);
}

// A recovery whose state is refused leaves the Messages dialog open over
// the program. A script that then chooses File > Exit, which a person could
// not reach under that modal dialog, is refused at once with the dialog
// named, and the run ends rather than waits.
TEST(DamagedStateFiles, AMenuUnderTheMessagesDialogOfAFailedRecoveryIsRefused) {
  fs::path out = fs::temp_directory_path() / ("bw_modal_menu_" + std::to_string(::getpid()));
  fs::remove_all(out);
  fs::create_directories(out / "program");
  std::string output;
  const std::string crash = R"scn(write-demo demo.tsf
menu File "Open a recording file"
file demo.tsf 7
dialog 111
wait-idle
press 1
autosave
crash
)scn";
  ASSERT_EQ(run_scenario_script(out, "crash", crash, output), 0) << output;
  const fs::path state = out / "program" / "bw_autorecover.sav";
  ASSERT_TRUE(fs::exists(state)) << output;
  // Another channel count: the recording opens, the state is refused.
  std::string damaged = file_bytes(state);
  const int32_t channels = 5;
  put_word(damaged, n_events_at + 8, &channels);
  write_file(state, damaged);

  const std::string recover = R"scn(start
answer yes "Recover information from previous run?"
dialog 111
wait-log "Autorecover failed"
menu File Exit
)scn";
  output.clear();
  EXPECT_EQ(run_scenario_script(out, "recover", recover, output), 1) << output;
  EXPECT_NE(output.find("SCENARIO FAILED: line 5 (menu): the menu bar cannot be reached while the modal dialog 111 "
                        "\"Messages\" is open"),
            std::string::npos)
      << output;
  if (!::testing::Test::HasFailure() && !std::getenv("BW_SCENARIO_KEEP")) fs::remove_all(out);
}

}  // namespace
