// Split-state operations: trial sigmas, nearest-subcluster merges and
// folds, size statistics, the choice of the split trial and the exact
// lines of the trial listing.
#include <unistd.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "clustering/autosort_split.h"
#include "clustering/split_choice.h"
#include "core/message_log.h"
#include "core/preferences.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/run_log.h"
#include "split_fixture.h"

namespace {

class SplitState : public ::testing::Test {
 protected:
  void SetUp() override { reset_split_settings(); }
};

// A working set of points on the x axis with given labels in trial k.
void place(SplitWorkingSet& w, const std::vector<std::pair<float, int32_t>>& xl, int32_t k) {
  w.allocate(int32_t(xl.size()), 2);
  for (int32_t i = 1; i <= w.n; ++i) {
    w.point(i, 1) = xl[size_t(i - 1)].first;
    w.label(i, k) = xl[size_t(i - 1)].second;
    ++w.sizes(xl[size_t(i - 1)].second, k);
  }
}

TEST_F(SplitState, TrialSigma) {
  EXPECT_EQ(trial_sigma(1), 5.0f);
  EXPECT_NEAR(trial_sigma(8), 5.0 * std::pow(1.1, 7), 1e-4);  // about 1.95 sigma
  EXPECT_NEAR(trial_sigma(50) / 5.0f, 106.7, 0.05);
  EXPECT_EQ(trial_scale(2), float(double(1.1f)));
}

TEST_F(SplitState, NearestSubclusterVotesAndKeepsTheLowerNumber) {
  // Subcluster 5 at 0 and 1; its nearest points are a 4 (at -1) and a 2
  // (at 2): one vote each, the tie goes to 2.
  const std::vector<std::pair<float, int32_t>> pts = {{-1.0f, 4}, {0.0f, 5}, {1.0f, 5}, {2.0f, 2}, {9.0f, 1}};
  SplitWorkingSet w;
  place(w, pts, 3);
  int32_t nearest = -1;
  nearest_subcluster(w, 5, nearest, 3, 100);
  EXPECT_EQ(nearest, 2);
  EXPECT_EQ(w.label(2, 3), 2);
  EXPECT_EQ(w.label(3, 3), 2);
  EXPECT_EQ(w.sizes(2, 3), 3);
  EXPECT_EQ(w.sizes(5, 3), 0);
  // Merging 2 into 5 also leaves the merged subcluster numbered 2.
  const std::vector<std::pair<float, int32_t>> pts2 = {{0.0f, 2}, {0.5f, 5}, {0.6f, 5}, {7.0f, 1}};
  SplitWorkingSet v;
  place(v, pts2, 1);
  nearest_subcluster(v, 2, nearest, 1, 100);
  EXPECT_EQ(nearest, 5);
  for (int32_t i = 1; i <= 3; ++i) EXPECT_EQ(v.label(i, 1), 2);
  EXPECT_EQ(v.sizes(5, 1), 0);
  // Labels above max_label are neither voted for nor recounted.
  SplitWorkingSet u;
  place(u, {{0.0f, 3}, {0.1f, 7}, {5.0f, 1}}, 1);
  nearest_subcluster(u, 3, nearest, 1, 6);
  EXPECT_EQ(nearest, 1);
  EXPECT_EQ(u.sizes(7, 1), 1);
  // A subcluster without points changes nothing.
  nearest_subcluster(u, 9, nearest, 1, 100);
  EXPECT_EQ(nearest, 0);
}

TEST_F(SplitState, NearestSubclusterStopsAfter101Votes) {
  // 250 points of subcluster 3: the first 101 lie next to subcluster 2,
  // the other 149 next to subcluster 1, which would win if they voted; the
  // scan stops after 101 votes.
  std::vector<std::pair<float, int32_t>> pts;
  for (int32_t i = 0; i < 101; ++i) pts.push_back({float(i) * 0.01f, 3});
  for (int32_t i = 0; i < 149; ++i) pts.push_back({100.0f + float(i) * 0.01f, 3});
  pts.push_back({-0.5f, 2});
  pts.push_back({102.0f, 1});
  SplitWorkingSet w;
  place(w, pts, 1);
  int32_t nearest = 0;
  nearest_subcluster(w, 3, nearest, 1, 100);
  EXPECT_EQ(nearest, 2);
  // merge_into_nearest_subcluster lets every point vote: 149 against 101.
  sigma_trial_cluster_map.assign(size_t(w.n) * 50, 0);
  sigma_trial_cluster_map_rows = w.n;
  for (int32_t i = 1; i <= w.n; ++i) sigma_trial_cluster_map[size_t(i - 1)] = int8_t(pts[size_t(i - 1)].second);
  merge_into_nearest_subcluster(w, 3, nearest, 1, 100);
  EXPECT_EQ(nearest, 1);
  EXPECT_EQ(sigma_trial_cluster_map[0], 1);
  EXPECT_EQ(w.sizes(1, 1), 251);
  EXPECT_EQ(w.sizes(3, 1), 0);
  sigma_trial_cluster_map.clear();
  sigma_trial_cluster_map_rows = 0;
}

TEST_F(SplitState, NearestLargeSubclusterFoldsOrDiscards) {
  min_cluster_size = 3;
  // Subcluster 4 (two points) next to a small subcluster 2 and a large 1.
  struct Case {
    float far;          // x of subcluster 4's points; subcluster 1 lies at 0..2
    int32_t new_label;  // what subcluster 4 becomes
  };
  for (Case c : {Case{5.0f, 1}, Case{15.0f, 100}}) {
    SplitWorkingSet w;
    place(w, {{0.0f, 1}, {1.0f, 1}, {2.0f, 1}, {c.far, 4}, {c.far + 0.1f, 4}, {c.far + 0.5f, 2}}, 2);
    int32_t nearest = 0;
    nearest_large_subcluster(w, 4, nearest, 2);
    EXPECT_EQ(nearest, 1) << c.far;  // never the small subcluster 2
    EXPECT_EQ(w.label(4, 2), c.new_label);
    EXPECT_EQ(w.label(5, 2), c.new_label);
    EXPECT_EQ(w.sizes(1, 2), c.new_label == 1 ? 5 : 3);
    EXPECT_EQ(w.sizes(100, 2), 0);  // label 100 is not counted
    EXPECT_EQ(w.sizes(4, 2), 0);
  }
}

TEST_F(SplitState, SizeStatistics) {
  SubclusterTable sizes;
  // Three large subclusters, then 7 and 4.
  sizes(1, 4) = 300, sizes(2, 4) = 200, sizes(3, 4) = 100, sizes(4, 4) = 7, sizes(5, 4) = 4;
  nc_ge_tszlist[4] = 3;
  EXPECT_EQ(count_small_subcluster_events(sizes, 4), 11.0f);
  EXPECT_NEAR(subcluster_size_sd(sizes, 4), std::sqrt(20000.0f / 3.0f), 1e-3);
  nc_ge_tszlist[4] = 100;
  EXPECT_EQ(count_small_subcluster_events(sizes, 4), 0.0f);
  EXPECT_EQ(subcluster_size_sd(sizes, 9), 0.0f);  // nothing qualifies
}

// ------------------------------------------------------------ choice of the split
struct ChoiceFixture {
  SubclusterTable sizes, scores;
  // Sets trial t's large subclusters (sizes and scores) and their count.
  void trial(int32_t t, std::vector<std::pair<int32_t, int32_t>> size_score) {
    for (size_t j = 0; j < size_score.size(); ++j) {
      sizes(int32_t(j) + 1, t) = size_score[j].first;
      scores(int32_t(j) + 1, t) = size_score[j].second;
    }
    int32_t large = 0;
    while (large < int32_t(size_score.size()) && size_score[size_t(large)].first >= min_cluster_size) ++large;
    nc_ge_tszlist[t] = large;
  }
};

TEST_F(SplitState, ChooseSplitTrial) {
  {
    // Two chains over trials 6..8 (links 1->1 and 2->2): the smaller one
    // (sizes 300, 310, 310) is chosen at its largest, the later trial on a tie.
    ChoiceFixture f;
    f.trial(6, {{900, 8}, {300, 8}});
    f.trial(7, {{880, 8}, {310, 8}});
    f.trial(8, {{870, 8}, {310, 8}});
    for (int32_t t = 6; t <= 7; ++t) as_cluster_map(1, t) = 1, as_cluster_map(2, t) = 2;
    const SplitChoice c = choose_split_trial(f.sizes, f.scores, 8);
    EXPECT_TRUE(c.found);
    EXPECT_EQ(c.trial, 8);
    EXPECT_EQ(c.subcluster, 2);
    EXPECT_EQ(c.count, 1);
  }
  clear_split_state();
  {
    // The only stable large subcluster is alone in its trial: no split.
    ChoiceFixture f;
    f.trial(6, {{900, 9}, {20, 9}});
    const SplitChoice c = choose_split_trial(f.sizes, f.scores, 6);
    EXPECT_FALSE(c.found);
    EXPECT_EQ(c.trial, 0);
    EXPECT_EQ(c.count, 0);
  }
  clear_split_state();
  {
    // Ten large subclusters in a trial offer no candidate; nine do.
    ChoiceFixture f;
    std::vector<std::pair<int32_t, int32_t>> ten(10, {100, 9});
    f.trial(6, ten);
    EXPECT_FALSE(choose_split_trial(f.sizes, f.scores, 6).found);
    ten.pop_back();
    clear_split_state();
    ChoiceFixture g;
    g.trial(6, ten);
    const SplitChoice c = choose_split_trial(g.sizes, g.scores, 6);
    EXPECT_TRUE(c.found);
    EXPECT_EQ(c.subcluster, 1);  // equal means: the first chain
  }
  clear_split_state();
  {
    // Unstable subclusters are no candidates; no candidate at all: nothing.
    ChoiceFixture f;
    f.trial(6, {{900, 7}, {300, 7}});
    EXPECT_FALSE(choose_split_trial(f.sizes, f.scores, 6).found);
    EXPECT_FALSE(choose_split_trial(f.sizes, f.scores, 0).found);
  }
}

// ------------------------------------------------------------ listing
class ColourFrontEnd : public platform::headless::HeadlessFrontEnd {
 public:
  using HeadlessFrontEnd::HeadlessFrontEnd;
  void run_log_line(std::string_view line, uint32_t colour) override { lines.emplace_back(std::string(line), colour); }
  std::vector<std::pair<std::string, uint32_t>> lines;
};

TEST_F(SplitState, ListingLinesAndColours) {
  platform::headless::ScriptedResponder r;
  ColourFrontEnd fe(&r);
  platform::set_front_end(&fe);
  verbose_run_log = true;
  SubclusterTable sizes, scores;
  sizes(1, 1) = 3000, sizes(2, 1) = 1500, sizes(3, 1) = 7;
  scores(1, 1) = 1, scores(2, 1) = 1, scores(3, 1) = 1;
  sizes(1, 2) = 2990, sizes(2, 2) = 1510;
  scores(1, 2) = 12, scores(2, 2) = 12;
  nc_ge_tszlist[1] = 2, n_clusters_ge_threshold_list[1] = 0;
  nc_ge_tszlist[2] = 2, n_clusters_ge_threshold_list[2] = 2;
  trial_split_score[2] = 41.5f;
  print_subcluster_trials(sizes, scores, 2, 2);
  ASSERT_EQ(fe.lines.size(), 3u);
  EXPECT_EQ(fe.lines[0].first, "  # sigma  nc nt    sc     C1[S1]     C2[S2]     C3[S3]     C4[S4]     C5[S5]");
  EXPECT_EQ(fe.lines[1].first, "  1   5.0   2  0   0.0   3000[ 1]   1500[ 1]      7[ 1]      0[ 0]      0[ 0]");
  EXPECT_EQ(fe.lines[2].first, "  2   5.5   2  2  41.5   2990[12]   1510[12]      0[ 0]      0[ 0]      0[ 0]");
  EXPECT_EQ(fe.lines[1].second, 0u);
  EXPECT_EQ(fe.lines[2].second, 0x0000FFu);  // red
  fe.lines.clear();
  verbose_run_log = false;
  print_subcluster_trials(sizes, scores, 2, 2);
  EXPECT_TRUE(fe.lines.empty());
  platform::set_front_end(nullptr);
}

TEST_F(SplitState, WideListingWithTinyCountsLargestScoresAndElevenPairs) {
  platform::headless::ScriptedResponder r;
  ColourFrontEnd fe(&r);
  platform::set_front_end(&fe);
  verbose_run_log = false;  // the wide listing is written all the same
  SubclusterTable sizes, scores;
  sizes(1, 1) = 3000, sizes(2, 1) = 1500, sizes(3, 1) = 7;
  scores(1, 1) = 1, scores(2, 1) = 1, scores(3, 1) = 1;
  sizes(1, 2) = 2990, sizes(2, 2) = 1510, sizes(12, 2) = 4;
  scores(1, 2) = 12, scores(2, 2) = 12, scores(12, 2) = 13;
  nc_ge_tszlist[1] = 2, n_clusters_ge_threshold_list[1] = 0, n_clusters_ge_tiny_size_list[1] = 3;
  nc_ge_tszlist[2] = 2, n_clusters_ge_threshold_list[2] = 2, n_clusters_ge_tiny_size_list[2] = 2;
  print_subcluster_trials_wide(sizes, scores, 2, 2);
  ASSERT_EQ(fe.lines.size(), 5u);
  const std::string rule(145, '_'), empty = "      0[ 0]";
  auto empties = [&](int n) {
    std::string t;
    for (int i = 0; i < n; ++i) t += empty;
    return t;
  };
  EXPECT_EQ(fe.lines[0].first, rule);
  EXPECT_EQ(fe.lines[1].first,
            "  # sigma  nc nt nz smax   C1[S1]     C2[S2]     C3[S3]     C4[S4]     C5[S5]     C6[S6]");
  EXPECT_EQ(fe.lines[2].first, "  1   5.0   2  0  3    1   3000[ 1]   1500[ 1]      7[ 1]" + empties(8));
  // The largest score of trial 2 is that of label 12, beyond the pairs shown.
  EXPECT_EQ(fe.lines[3].first, "  2   5.5   2  2  2   13   2990[12]   1510[12]" + empties(9));
  EXPECT_EQ(fe.lines[4].first, rule);
  EXPECT_EQ(fe.lines[2].second, 0u);
  EXPECT_EQ(fe.lines[3].second, 0x0000FFu);  // the chosen trial in red
  platform::set_front_end(nullptr);
}

TEST_F(SplitState, LogFileListingsMarkTheChosenTrial) {
  // The .log file variants: no split-score column in the lines, six pairs,
  // "*" before the chosen trial; the first-pass header says "sc" all the same.
  const std::filesystem::path path = std::filesystem::temp_directory_path() / ("bw_split_listing_" + std::to_string(::getpid()) + ".log");
  save_log_file = true;
  ASSERT_TRUE(open_log_file(path.string()));
  verbose_run_log = false;
  SubclusterTable sizes, scores;
  for (int32_t k = 1; k <= 2; ++k)
    for (int32_t j = 1; j <= 6; ++j) sizes(j, k) = 1000 * j + k, scores(j, k) = j;
  nc_ge_tszlist[1] = 6, n_clusters_ge_threshold_list[1] = 3;
  nc_ge_tszlist[2] = 5, n_clusters_ge_threshold_list[2] = 4;
  print_subcluster_trials(sizes, scores, 2, 2);
  print_first_pass_trials(sizes, scores, 1, 2);
  close_log_file();
  save_log_file = false;
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string pairs1 = "   1001[ 1]   2001[ 2]   3001[ 3]   4001[ 4]   5001[ 5]   6001[ 6]";
  const std::string pairs2 = "   1002[ 1]   2002[ 2]   3002[ 3]   4002[ 4]   5002[ 5]   6002[ 6]";
  const std::string expected =
      "   # sigma  nc nt       C1[S1]     C2[S2]     C3[S3]     C4[S4]     C5[S5]     C6[S6]\r\n"
      "   1   5.0   6  3" + pairs1 + "\r\n"
      "*  2   5.5   5  4" + pairs2 + "\r\n"
      "   # sigma  nc nt   sc     C1[S1]     C2[S2]     C3[S3]     C4[S4]     C5[S5]     C6[S6]\r\n"
      "*  1   5.0   6  3" + pairs1 + "\r\n"
      "   2   5.5   5  4" + pairs2 + "\r\n";
  EXPECT_EQ(text, expected);
  std::filesystem::remove(path);
}

}  // namespace
