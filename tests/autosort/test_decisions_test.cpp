// The test-decisions diagnostic: the header of both files, the fixed-width
// line of a pair, pairs without a shared channel left out, the mixed pair
// (two halves of one unit) judged a merge, and an unwritable folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "autosort/status_lists.h"
#include "autosort/test_decisions.h"
#include "platform/run_log.h"
#include "sorting_fixture.h"

namespace {

std::string read_all(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(TestDecisions, FilesAndLines) {
  sorting_test::make_sorted_recording(true);
  ASSERT_TRUE(make_status_lists());
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "bw_test_decisions";
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(test_decisions(dir.string()));
  const std::string merge = read_all(dir / "nnd_merge1.dat"), split = read_all(dir / "nnd_split1.dat");
  const std::string header = "   nc1   nc2     o1     r1     s1    rms  nuc    nic  dist  st_tst  diag\r\n";
  ASSERT_EQ(merge.substr(0, header.size()), header);
  ASSERT_EQ(split.substr(0, header.size()), header);
  // Pairs sharing a channel: (1,2), (1,4), (2,4); unit 3 shares none.
  const std::string lines = merge.substr(header.size()) + split.substr(header.size());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3);
  EXPECT_EQ(lines.find("     3"), std::string::npos);
  // The two halves of unit 1 are merged (not split), not distinct.
  const std::string line14 = test_decision_line(1, 4, 3, false);
  EXPECT_NE(merge.find(line14), std::string::npos) << merge;
  EXPECT_EQ(line14.size(), 6u + 6u + 4u * 7u + 2u * 7u + 7u + 2u * 7u + 2u);
  EXPECT_EQ(line14.substr(line14.size() - 16), "      0      0\r\n");  // st_tst 0, diag 0
  std::filesystem::remove_all(dir);
  // A folder that does not exist: refused with a reason, nothing written.
  EXPECT_FALSE(test_decisions((dir / "missing").string()));
  cluster_test::close_all();
  clear_pair_status_lists();
}

}  // namespace
