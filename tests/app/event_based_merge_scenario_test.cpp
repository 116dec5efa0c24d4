// The project's own spike-only .plx (three DSP channels that never share a
// time stamp, one spike a cluster), opened with four sites 50 µm apart as
// a user opens it, in the layout of its waveform records. Compare cluster
// pairs merges cluster 3 (channel 1) with cluster 4 (channel 2): the merged
// template is built on its reference event's channel only (the merged
// list's second event, cluster 3's spike on channel 1): channel 1 holds
// cluster 3's spike, -373..77 A/D units, every other channel is 0, and
// channel 1 is its only template channel. (Before, channel 2 held cluster
// 4's spike and was a template channel too.) The whole program runs
// through the scenario runner.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <cstdio>
#include <string>
#include <tuple>

#include "scenario_process.h"

namespace fs = std::filesystem;

namespace {

// Template means by (cluster, channel, point) from a write-templates dump.
std::map<std::tuple<int, int, int>, float> template_means(const fs::path& p) {
  std::map<std::tuple<int, int, int>, float> means;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) {
    int k = 0, c = 0, point = 0;
    float mean = 0.0f, sd = 0.0f;
    if (std::sscanf(line.c_str(), "%d,%d,%d,%f,%f", &k, &c, &point, &mean, &sd) == 5) means[{k, c, point}] = mean;
  }
  return means;
}

TEST(EventBasedMerge, EachChannelOfAMergedClusterKeepsTheTemplateOfItsOwnEvents) {
  const fs::path out = fs::temp_directory_path() / ("bw_event_based_merge_" + std::to_string(::getpid()));
  fs::remove_all(out);
  fs::create_directories(out / "program");
  fs::copy_file(fs::path(BW_SOURCE_DIR) / "tests" / "fuzz" / "corpus" / "plexon_reader" / "event_based.plx",
                out / "spikes.plx");
  std::ofstream(out / "spikes.cfg") << "four sites\n1 1 0 50\n2 2 0 100\n3 3 0 150\n4 4 0 200\n";
  const std::string script = R"(menu File "Open a recording file"
file spikes.plx 5
dialog 111
wait-idle
press 1
write-templates before.csv
menu Review "Compare cluster pairs"
dialog 109
wait-idle
set 1004 3
set 1005 4
wait-idle
press 1071
answer ok "were merged"
wait-idle
write-templates after.csv
press 1
menu File Exit
answer no "Save program state for next time?"
)";
  std::string output;
  ASSERT_EQ(run_scenario_script(out, "merge", script, output), 0) << output;
  const auto before = template_means(out / "before.csv"), after = template_means(out / "after.csv");
  int points = 0;
  while (before.count({3, 1, points + 1}) != 0) ++points;
  ASSERT_GT(points, 20);
  // Channel 1 of the merged template is the single spike's template
  // cluster 3 had, moved by the merge's realignment by a few samples: the
  // same values at points p and p + shift.
  auto same_spike = [&](int channel, int of_cluster) {
    for (int shift = -5; shift <= 5; ++shift) {
      bool same = true;
      for (int p = 8; p <= points - 8 && same; ++p) same = after.at({3, channel, p}) == before.at({of_cluster, channel, p + shift});
      if (same) return true;
    }
    return false;
  };
  EXPECT_TRUE(same_spike(1, 3)) << "channel 1: cluster 3's spike";
  ASSERT_NE(before.at({4, 2, points / 2}), 0.0f) << "cluster 4 had its spike on channel 2";
  float lowest = 0.0f, highest = 0.0f;
  for (int p = 1; p <= points; ++p) {
    for (int c : {2, 3, 4}) EXPECT_EQ(after.at({3, c, p}), 0.0f) << "channel " << c << " point " << p;
    lowest = std::min(lowest, after.at({3, 1, p}));
    highest = std::max(highest, after.at({3, 1, p}));
  }
  EXPECT_EQ(lowest, -373.0f);
  EXPECT_EQ(highest, 77.0f);
  std::ifstream in(out / "after.csv");
  std::string line;
  bool listed = false;
  while (std::getline(in, line))
    listed = listed || (line.rfind("cluster 3 width", 0) == 0 && line.size() >= 13 &&
                        line.compare(line.size() - 13, 13, "channels 1: 1") == 0);
  EXPECT_TRUE(listed) << "cluster 3's template channels: 1 alone";
  if (!::testing::Test::HasFailure()) fs::remove_all(out);
}

}  // namespace
