// The trial series on given points: the serial and the parallel driver
// leave identical results for any team size, and on two Gaussian blobs the
// trial the first pass would choose labels nearly every point with its
// blob's subcluster.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "clustering/split_choice.h"
#include "clustering/subcluster_drivers.h"
#include "core/preferences.h"
#include "platform/run_log.h"
#include "split_fixture.h"

namespace {

class SubclusterDrivers : public ::testing::Test {
 protected:
  void SetUp() override { reset_split_settings(); }
};

// Everything a series leaves that a caller can read.
struct SeriesResult {
  int32_t T = 0;
  bool obvious = false;
  SubclusterTable sizes, scores, map;
  std::vector<int32_t> labels;
  std::vector<int32_t> large, tiny, stable;

  bool operator==(const SeriesResult& o) const {
    return T == o.T && obvious == o.obvious && sizes.v == o.sizes.v && scores.v == o.scores.v && map.v == o.map.v &&
           labels == o.labels && large == o.large && tiny == o.tiny && stable == o.stable;
  }
};

SeriesResult run_series(const SplitWorkingSet& points, int threads) {
  SplitWorkingSet w;
  w.allocate(points.n, points.dims);
  w.points = points.points;
  clear_split_state();
  n_clusters_ge_threshold_list.fill(0);
  SeriesResult r;
  EXPECT_TRUE(run_subcluster_trials(w, threads, r.T, r.obvious));
  r.sizes = w.sizes;
  r.scores = w.scores;
  r.map = as_cluster_map;
  r.labels = w.labels;
  for (int32_t k = 1; k <= 50; ++k) {
    r.large.push_back(nc_ge_tszlist[k]);
    r.tiny.push_back(n_clusters_ge_tiny_size_list[k]);
    r.stable.push_back(n_clusters_ge_threshold_list[k]);
  }
  EXPECT_FALSE(stop_split_trials.load());
  EXPECT_EQ(fixed_split_sigma, starting_sigma);
  return r;
}

TEST_F(SubclusterDrivers, SerialAndParallelAgreeForAnyTeamSize) {
  struct Case {
    const char* name;
    std::vector<Blob> blobs;
    bool obvious_allowed;
    int32_t threshold;  // clustering_threshold
    int32_t expected_T; // -1: whatever the serial driver gives
  };
  const std::vector<Case> cases = {
      {"three blobs", {{500, {0, 0}, 1.0f}, {300, {7, 1}, 0.8f}, {200, {2, 9}, 1.2f}}, false, 8, 9},
      {"one wide blob in 3 dimensions", {{700, {0, 0, 0}, 3.0f}}, true, 8, -1},
      {"close pair", {{400, {0, 0}, 1.0f}, {350, {2.5f, 0}, 1.0f}}, false, 8, -1},
      // The blobs' chains (trials 2..6) reach 1.5 x 3 at the first trial
      // analysed; the obvious split is tested before convergence.
      {"obvious split", {{500, {0, 0}, 1.0f}, {300, {7, 1}, 0.8f}, {200, {2, 9}, 1.2f}}, true, 3, 6},
      // Nothing can be stable and three far points never join: all 50
      // trials run and no rule fires.
      {"no rule fires", {{500, {0, 0}, 1.0f}, {3, {5000, 0}, 3000.0f}}, true, 60, 0},
  };
  for (const Case& c : cases) {
    first_pass_split_mode = c.obvious_allowed;
    clustering_threshold = c.threshold;
    SplitWorkingSet points;
    std::vector<int32_t> truth;
    make_blob_points(points, c.blobs, 21, truth);
    const SeriesResult serial = run_series(points, 0);
    if (c.expected_T >= 0) { EXPECT_EQ(serial.T, c.expected_T) << c.name; }
    EXPECT_EQ(serial.obvious, std::string(c.name) == "obvious split") << c.name;
    for (int threads : {1, 8, 64}) {
      const SeriesResult parallel = run_series(points, threads);
      EXPECT_TRUE(parallel == serial) << c.name << ", " << threads << " threads: T " << parallel.T << " vs "
                                      << serial.T;
    }
  }
}

TEST_F(SubclusterDrivers, TwoBlobOracle) {
  // 3000 and 1500 points, s.d. 1, centres 6 apart, in units where trial 1's
  // kernel is exp(-d^2).
  SplitWorkingSet w;
  std::vector<int32_t> truth;
  make_blob_points(w, {{3000, {0, 0}, 1.0f}, {1500, {6, 0}, 1.0f}}, 17, truth);
  for (int threads : {0, 8}) {
    SplitWorkingSet v;
    v.allocate(w.n, 2);
    v.points = w.points;
    clear_split_state();
    int32_t T = 0;
    bool obvious = false;
    ASSERT_TRUE(run_subcluster_trials(v, threads, T, obvious));
    ASSERT_GT(T, 0);
    const SplitChoice choice = choose_split_trial(v.sizes, v.scores, T);
    ASSERT_TRUE(choice.found);
    EXPECT_GE(share_with_blob_label(v, truth, choice.trial, 2), 0.95) << "trial " << choice.trial;
    // The smaller blob is the one split off, and the two blobs differ.
    int32_t in_s_small = 0, in_s_large = 0;
    for (int32_t i = 1; i <= v.n; ++i)
      if (v.label(i, choice.trial) == choice.subcluster) ++(truth[size_t(i - 1)] == 2 ? in_s_small : in_s_large);
    EXPECT_GE(in_s_small, 1425);
    EXPECT_LE(in_s_large, 75);
  }
}

TEST_F(SubclusterDrivers, ObviousSplitLineOnceWhenVerbose) {
  // The three-blob series that stops at an obvious split (threshold 3)
  // says so once in a verbose run log, from either driver; the same
  // points without the obvious-split rule never do.
  SplitWorkingSet w;
  std::vector<int32_t> truth;
  make_blob_points(w, {{500, {0, 0}, 1.0f}, {300, {7, 1}, 0.8f}, {200, {2, 9}, 1.2f}}, 21, truth);
  clustering_threshold = 3;
  struct Case {
    bool rule_on, verbose;
    int threads;
    int expected;
  };
  for (const Case& c : {Case{true, true, 0, 1}, Case{true, true, 8, 1}, Case{true, false, 0, 0},
                        Case{false, true, 0, 0}, Case{false, true, 8, 0}}) {
    first_pass_split_mode = c.rule_on;
    verbose_run_log = c.verbose;
    platform::run_log_clear();
    EXPECT_EQ(run_series(w, c.threads).obvious, c.rule_on);
    const auto lines = platform::run_log_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Splitting obvious cluster"), c.expected)
        << c.rule_on << c.verbose << c.threads;
  }
  verbose_run_log = false;
  first_pass_split_mode = false;
}

TEST_F(SubclusterDrivers, TimingLineOnlyWhenVerbose) {
  SplitWorkingSet w;
  std::vector<int32_t> truth;
  make_blob_points(w, {{200, {0, 0}, 1.0f}}, 2, truth);
  for (bool verbose : {false, true}) {
    verbose_run_log = verbose;
    platform::run_log_clear();
    SplitWorkingSet v;
    v.allocate(w.n, 2);
    v.points = w.points;
    int32_t T = 0;
    bool obvious = false;
    run_subcluster_trials(v, 0, T, obvious);
    auto lines = platform::run_log_lines();
    const bool found = !lines.empty() && lines.back().rfind(" Unthreaded clustering time =  ", 0) == 0 &&
                       lines.back().size() > 34 && lines.back().substr(lines.back().size() - 6) == " msecs";
    EXPECT_EQ(found, verbose);
  }
  verbose_run_log = false;
}

}  // namespace
