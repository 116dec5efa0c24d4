// A .nev whose acquisition clock had run before the file began, through
// the whole program (the scenario runner): the project's real .nev with
// every packet moved on by half an hour of its clock, and moved to the top
// of the 32-bit stamp field (tests/nev_clock_start.h). Opened, it lasts as
// long as its packets (the "Recording duration" line of the open); its
// channels made clusters and exported as .csv, every spike has its own
// packet's time; the state saved at exit resumes with the same export.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "nev_clock_start.h"
#include "saved_runs.h"

namespace {

using namespace saved_runs;
using NevClockStartScenario = SavedRuns;

// The time (s) and channel of each line of a .csv export.
struct CsvLine {
  double seconds = 0.0;
  int unit = 0, channel = 0;
};
std::vector<CsvLine> csv_lines(const fs::path& p) {
  std::vector<CsvLine> lines;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) {
    CsvLine l;
    if (std::sscanf(line.c_str(), "%lf, %d, %d", &l.seconds, &l.unit, &l.channel) == 3) lines.push_back(l);
  }
  return lines;
}

TEST_F(NevClockStartScenario, AMovedNevLastsAsLongAsItsPacketsAndExportsItsOwnTimes) {
  if (!fs::exists(real_nev)) GTEST_SKIP() << "no " << real_nev;
  const std::string real = nev_clock::file_bytes(real_nev);
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"moved half an hour", nev_clock::moved(real, nev_clock::half_hour_ticks)},
      {"moved to 2^32 - 1", nev_clock::moved(real, nev_clock::move_to_top(real))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_folder();
    ASSERT_FALSE(c.bytes.empty());
    std::ofstream(out_ / "FileSpec2.3001.nev", std::ios::binary)
        .write(c.bytes.data(), std::streamsize(c.bytes.size()));
    // 29.527 s from the first packet to the last: 29,527 ms, 0.4921167 min
    // (the real file timed from its clock's zero lasted 0.4945167 min).
    run("moved_nev", set_preference(false) + open_nev() + "expect-log \"Recording duration = .4921167 mins\"\n" +
                         convert_real_nev + dump_sort("converted") + export_csv("first.csv") +
                         "menu File Exit\nanswer yes \"Save program state for next time?\"\n");
    ASSERT_TRUE(sorted_by_channel(read_sort(out_, "converted"), real_nev_channel_sizes));
    run("resumed", std::string("start\nanswer yes \"Resume previous state?\"\nanswer yes \"continue anyway\"\n") +
                       "dialog 111\nwait-log \"Resumption was successful\"\nwait-idle\npress 1\n" +
                       "expect-log \"Recording duration = .4921167 mins\"\n" + export_csv("second.csv") +
                       "compare first.csv second.csv\n" + exit_without_saving);
    // Every spike at its own packet's time, in the file's order.
    const std::vector<nev_clock::Packet> packets = nev_clock::waveform_packets(c.bytes);
    const std::vector<CsvLine> lines = csv_lines(out_ / "first.csv");
    ASSERT_EQ(lines.size(), packets.size());
    for (size_t n = 0; n < lines.size(); ++n) {
      const int64_t us = nev_clock::stamp_us(packets[n].ticks, 30000);
      ASSERT_LE(std::llabs(std::llround(lines[n].seconds * 1e6) - us), 10) << "line " << n + 1;
      ASSERT_EQ(lines[n].channel, packets[n].electrode) << "line " << n + 1;
    }
  }
}

}  // namespace
