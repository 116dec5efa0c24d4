// Runs of the whole program on a recording and its saved state, driven by
// the scenario runner: a fixture whose output folder holds the recording,
// the exports and the program folder (state and settings files) that the
// runs of one case share, and the script lines those runs are made of.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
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
// Sort > Convert channels to clusters on the real .nev: its 4 channels.
inline const std::string convert_real_nev =
    "menu Sort \"Convert channels to clusters\"\nanswer ok \"Events clustered by channel,    4 clusters found.\"\n";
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

// Script lines that dump the sort as NAME_clusters.csv and NAME_events.csv.
inline std::string dump_sort(const std::string& name) {
  return "write-clusters " + name + "_clusters.csv\nwrite-events " + name + "_events.csv\n";
}

// A sort as dumped: per cluster the channels of its events, their count
// and its centre channel.
struct DumpedSort {
  std::map<int, std::set<int>> channels_of;
  std::map<int, int> events_of, centre_of;
  int clusters = 0;
};
inline DumpedSort read_sort(const fs::path& out, const std::string& name) {
  DumpedSort s;
  std::ifstream ce(out / (name + "_clusters.csv"));
  std::string line;
  std::getline(ce, line);  // header
  while (std::getline(ce, line)) {
    int k = 0, n = 0, centre = 0;
    if (std::sscanf(line.c_str(), "%d,%d,%d", &k, &n, &centre) == 3) {
      ++s.clusters;
      s.centre_of[k] = centre;
    }
  }
  std::ifstream ev(out / (name + "_events.csv"));
  std::getline(ev, line);
  while (std::getline(ev, line)) {
    int t = 0, c = 0, k = 0;
    if (std::sscanf(line.c_str(), "%d,%d,%d", &t, &c, &k) == 3 && k > 0) {
      s.channels_of[k].insert(c);
      ++s.events_of[k];
    }
  }
  return s;
}

// Whether the dumped sort holds one cluster per channel of `sizes`, every
// event of each on its centre channel, in the number given for that channel.
inline ::testing::AssertionResult sorted_by_channel(const DumpedSort& s, const std::map<int, int>& sizes) {
  if (s.clusters != int(sizes.size()))
    return ::testing::AssertionFailure() << s.clusters << " clusters, not " << sizes.size();
  std::set<int> centres;
  for (int k = 1; k <= s.clusters; ++k) {
    const int c = s.centre_of.count(k) ? s.centre_of.at(k) : 0;
    if (!sizes.count(c)) return ::testing::AssertionFailure() << "cluster " << k << " has centre channel " << c;
    if (!s.channels_of.count(k) || s.channels_of.at(k) != std::set<int>{c})
      return ::testing::AssertionFailure() << "cluster " << k << " has events off its channel " << c;
    if (s.events_of.at(k) != sizes.at(c))
      return ::testing::AssertionFailure() << "cluster " << k << " on channel " << c << " has " << s.events_of.at(k)
                                           << " events, not " << sizes.at(c);
    centres.insert(c);
  }
  if (centres.size() != sizes.size()) return ::testing::AssertionFailure() << "two clusters share a channel";
  return ::testing::AssertionSuccess();
}

// The real .nev's channels made clusters: each channel's packets.
inline const std::map<int, int> real_nev_channel_sizes = {{1, 259}, {3, 234}, {5, 218}, {7, 253}};

// The units the spike packets of a .nev carry, by channel (electrode id).
inline std::map<int, std::set<int>> nev_packet_units(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u32 = [&b](size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(b[at + size_t(i)])) << (8 * i);
    return v;
  };
  std::map<int, std::set<int>> units;
  if (b.size() < 20) return units;
  const size_t headers = u32(12), packet = u32(16);
  if (packet < 8) return units;
  for (size_t at = headers; at + packet <= b.size(); at += packet) {
    const int id = int(uint8_t(b[at + 4])) | (int(uint8_t(b[at + 5])) << 8);
    if (id >= 1 && id <= 2048) units[id].insert(int(uint8_t(b[at + 6])));
  }
  return units;
}

// Whether every spike packet of a .nev carries a unit, one unit a channel,
// on the channels given.
inline ::testing::AssertionResult nev_units_by_channel(const fs::path& path, const std::set<int>& channels) {
  const std::map<int, std::set<int>> units = nev_packet_units(path);
  std::set<int> seen;
  for (const auto& [c, u] : units) {
    seen.insert(c);
    if (u.size() != 1 || *u.begin() == 0)
      return ::testing::AssertionFailure() << path << ": channel " << c << "'s packets carry " << u.size()
                                           << " units, the first " << *u.begin();
  }
  if (seen != channels) return ::testing::AssertionFailure() << path << ": packets on " << seen.size() << " channels";
  return ::testing::AssertionSuccess();
}

}  // namespace saved_runs
