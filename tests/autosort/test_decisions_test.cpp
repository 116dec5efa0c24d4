// The test-decisions diagnostic: the header of both files, the fixed-width
// line of a pair, pairs without a shared channel left out, the mixed pair
// (two halves of one unit) judged a merge, and an unwritable folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../core/lock_holder.h"
#include "autosort/status_lists.h"
#include "core/pair_lists.h"
#include "templates/pair_measures.h"
#include "templates/template_channels.h"
#include "autosort/test_decisions.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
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
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("bw_test_decisions_" + std::to_string(::getpid()));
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
  // The two halves of unit 1 (pair index 3) are merged (not split), not
  // distinct. The line as the file layout gives it: nc1, nc2 in 6; o1, r1,
  // s1, rms in 6 with 3 decimals, nuc, nic in 6, dist in 6 with its decimal
  // point and no decimals, each after one blank; st_tst and diag in 4 after
  // three blanks; CR LF.
  const int32_t k = 3;
  char expected[128];
  std::snprintf(expected, sizeof expected, "%6d%6d %6.3f %6.3f %6.3f %6.3f %6d %6d %#6.0f   %4d   %4d\r\n", 1, 4,
                double(pair_overlap[k]), double(pair_correlation[k]), double(rms_template_shift[k]),
                double(template_rms_difference(1, 4, rms_template_shift[k], n_shift_template[k])),
                count_union_template_channels(1, 4), count_shared_template_channels(1, 4),
                double(cluster_position_distance(1, 4)), 0, 0);
  EXPECT_EQ(std::string(expected).size(), 77u) << "every field within its width";
  EXPECT_NE(merge.find(expected), std::string::npos) << merge;
  EXPECT_EQ(test_decision_line(1, 4, k, false), expected);
  std::filesystem::remove_all(dir);
  // A folder that does not exist: refused with a reason, nothing written.
  EXPECT_FALSE(test_decisions((dir / "missing").string()));
  cluster_test::close_all();
  clear_pair_status_lists();
}

// While another thread keeps the sorting state (an autosave writing it),
// the command is refused with its reason and writes no file.
TEST(TestDecisions, RefusedWhileRunningWorkKeepsTheState) {
  platform::headless::ScriptedResponder responder;
  platform::headless::HeadlessFrontEnd fe{&responder};
  platform::set_front_end(&fe);
  sorting_test::make_sorted_recording(true);
  ASSERT_TRUE(make_status_lists());
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("bw_test_decisions_refused_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    HeldSortingState held;
    responder.expect_message_box(platform::answer_ok,
                                 "Running work is changing the sorting state; test the decisions when it has finished");
    EXPECT_FALSE(test_decisions(dir.string()));
    EXPECT_TRUE(responder.all_used()) << responder.unused();
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "nnd_merge1.dat"));
  EXPECT_FALSE(std::filesystem::exists(dir / "nnd_split1.dat"));
  std::filesystem::remove_all(dir);
  platform::set_front_end(nullptr);
  cluster_test::close_all();
  clear_pair_status_lists();
}

}  // namespace
