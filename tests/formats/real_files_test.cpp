// Runs every row of the real-file table through the scenario runner (see
// real_files.h) and checks its dumps.
#include "real_files.h"
#include "scenario_process.h"
#include "../near_channel_rule.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

// The table is a function-local static because rows are added while other source files initialize
// their statics; it is built on the first call, whichever file comes first.
std::vector<RealFileRow>& real_file_rows() {
  static std::vector<RealFileRow> rows;
  return rows;
}

void PrintTo(const RealFileRow& row, std::ostream* os) { *os << row.name; }

// Returns a value only so that a namespace-scope constant can be initialized with the call, which
// makes the rows register before main.
bool add_real_file_rows(std::vector<RealFileRow> rows) {
  for (auto& r : rows) real_file_rows().push_back(std::move(r));
  return true;
}

namespace {

fs::path formats_folder() { return fs::path(BW_SHARED_DIR) / "data" / "formats"; }

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}


class RealFileTest : public ::testing::TestWithParam<RealFileRow> {};

TEST_P(RealFileTest, OpensAsAUserOpensIt) {
  const RealFileRow& row = GetParam();
  fs::path source = formats_folder() / row.file;
  if (!fs::exists(source)) GTEST_SKIP() << source << " is not present";
  // The process id keeps parallel runs of the same row apart; a folder left by an earlier process
  // with the same id is cleared first.
  fs::path out = fs::temp_directory_path() / ("bw_real_" + row.name + "_" + std::to_string(::getpid()));
  fs::remove_all(out);
  fs::create_directories(out / "program");
  // Linked, not copied: removing the output folder later deletes the link and leaves the shared
  // recording alone.
  fs::create_symlink(source, out / source.filename());
  for (const auto& side : row.side_files) {
    fs::path s = formats_folder() / side;
    // An absent recording skips the row, but an absent side file fails it.
    ASSERT_TRUE(fs::exists(s)) << s;
    fs::create_symlink(s, out / s.filename());
  }
  for (const auto& [name, text] : row.written_files) std::ofstream(out / name, std::ios::binary) << text;

  std::string script = "menu File \"Open a recording file\"\nfile " + source.filename().string() + " 16\n";
  for (const auto& s : row.steps) script += s + "\n";
  script += "dialog 111\nwait-idle\npress 1\n";
  if (row.expect_loaded) script += "save-png 30 unit30.png\n";
  script += "write-recording recording.txt\nwrite-events events.csv\nmenu File Exit\n";
  // Exit is followed by an answer only when a recording is loaded.
  if (row.expect_loaded) script += "answer no\n";

  RealFileRun run;
  run.out_folder = out.string();
  run.data_path = (out / source.filename()).string();
  int code = run_scenario_script(out, "open", script, run.output);
  ASSERT_EQ(code, 0) << run.output;

  std::istringstream rec(read_text(out / "recording.txt"));
  std::vector<std::pair<int32_t, int32_t>> sites;
  std::vector<std::vector<int32_t>> near;
  // Sorts the dump by its first word. "near 3 2 1 4" gives the list {1, 4}, whose length must
  // equal the stated 2; "n_channels 32" becomes a field of the map. Sites and lists are stored in
  // file order, and their channel number is not kept.
  for (std::string line; std::getline(rec, line);) {
    auto sp = line.find(' ');
    // A line without a space gives an empty stream, so its reads fail and the line is dropped.
    std::istringstream fields(line.substr(sp == std::string::npos ? line.size() : sp + 1));
    int32_t c = 0, a = 0, b = 0;
    if (line.compare(0, 5, "site ") == 0 && (fields >> c >> a >> b)) {
      sites.emplace_back(a, b);
    } else if (line.compare(0, 5, "near ") == 0 && (fields >> c >> a)) {
      near.emplace_back();
      while (fields >> b) near.back().push_back(b);
      EXPECT_EQ(int32_t(near.back().size()), a) << line;
    } else if (sp != std::string::npos && line.compare(0, 6, "noise ") != 0) {
      run.recording[line.substr(0, sp)] = line.substr(sp + 1);
    }
  }
  std::istringstream ev(read_text(out / "events.csv"));
  std::string line;
  std::getline(ev, line);  // header
  while (std::getline(ev, line)) {
    std::vector<int64_t> v;
    std::istringstream f(line);
    // std::stoll throws on an empty or non-numeric cell, which fails the test.
    for (std::string cell; std::getline(f, cell, ',');) v.push_back(std::stoll(cell));
    run.events.push_back(v);
  }

  if (!row.expect_loaded) {
    EXPECT_EQ(run.recording["n_channels"], "0") << run.output;
  } else {
    // The near-channel lists detection uses follow the rule for the
    // layout the open gave, whatever the format.
    ASSERT_EQ(std::to_string(sites.size()), run.recording["n_channels"]);
    // std::stoi throws if either field is missing from the dump.
    const auto rule = near_channel_rule(sites, std::stoi(run.recording["lockout_distance_um"]),
                                        std::stoi(run.recording["electrode_type"]));
    EXPECT_EQ(near_lists_against_rule(near, rule), "");
  }
  // A field missing from the dump reads as empty text, so it shows up as a mismatch.
  for (const auto& [k, v] : row.expect) EXPECT_EQ(run.recording[k], v) << k << "\n" << run.output;
  if (row.n_events >= 0) {
    EXPECT_EQ(int64_t(run.events.size()), row.n_events);
  }
  for (const auto& t : row.expect_log) EXPECT_NE(run.output.find(t), std::string::npos) << t << "\n" << run.output;
  if (row.check) row.check(run);
  // A failed row keeps its folder for inspection, as does setting BW_SCENARIO_KEEP.
  if (!::testing::Test::HasFailure() && !std::getenv("BW_SCENARIO_KEEP")) fs::remove_all(out);
}

std::string row_name(const ::testing::TestParamInfo<RealFileRow>& info) { return info.param.name; }

// googletest evaluates the generator in InitGoogleTest, after static initialization, so rows
// registered by other source files are included.
INSTANTIATE_TEST_SUITE_P(Shared, RealFileTest, ::testing::ValuesIn(real_file_rows()), row_name);

}  // namespace
