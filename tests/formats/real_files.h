// The real recordings of the shared test data, opened as a user opens
// them: each row links its file (and side files) into a fresh output
// folder, runs the scenario runner through File > Open with the "All
// files" filter, answers what the row says, saves unit 30 as a picture and
// dumps the recording and the event list, then checks the dumps. A row
// whose file is absent is skipped. Each reader adds its rows from its own
// file with BW_REAL_FILE_ROWS.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

// What one run produced.
struct RealFileRun {
  std::string out_folder;                          // pictures and dumps
  std::string output;                              // everything the runner printed
  std::map<std::string, std::string> recording;    // write-recording: name -> value
  std::vector<std::vector<int64_t>> events;        // write-events rows: time, channel, cluster
  std::string data_path;                           // the recording as linked into out_folder
};

struct RealFileRow {
  std::string name{};                 // test name: letters, digits, underscores
  std::string file{};                 // relative to the shared data/formats folder
  std::vector<std::string> side_files{};  // relative to the same folder, linked beside it
  // Extra files written into the output folder beside the recording:
  // name -> contents (an electrode configuration, a geometry file).
  std::map<std::string, std::string> written_files{};
  // Script lines run after the file is chosen, before the Messages
  // dialog is closed (answers to questions, dialog steps).
  std::vector<std::string> steps{};
  bool expect_loaded = true;        // false: the open must leave nothing loaded
  std::map<std::string, std::string> expect{};  // write-recording fields, exact text
  int64_t n_events = -1;            // rows of write-events; -1 not checked
  std::vector<std::string> expect_log{};  // texts the output must contain
  std::function<void(const RealFileRun&)> check{};  // further checks (gtest EXPECTs)
};

std::vector<RealFileRow>& real_file_rows();
// Rows print as their names in test output.
void PrintTo(const RealFileRow& row, std::ostream* os);
bool add_real_file_rows(std::vector<RealFileRow> rows);

#define BW_REAL_FILE_ROWS_CAT2(a, b) a##b
#define BW_REAL_FILE_ROWS_CAT(a, b) BW_REAL_FILE_ROWS_CAT2(a, b)
// BW_REAL_FILE_ROWS(nsx) { return {RealFileRow{...}, ...}; }
#define BW_REAL_FILE_ROWS(group)                                                   \
  static std::vector<RealFileRow> real_file_rows_##group();                        \
  static const bool BW_REAL_FILE_ROWS_CAT(real_file_rows_added_, group) =          \
      add_real_file_rows(real_file_rows_##group());                                \
  static std::vector<RealFileRow> real_file_rows_##group()
