// Cluster-pair status lists: the overlap statistic on hand-made points, the
// entries of separated, channel-apart and mixed pairs, review marks through
// a make, adding and removing clusters against a fresh make, and the same
// lists from serial and parallel runs.
#include <gtest/gtest.h>

#include <omp.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "autosort/pair_overlap.h"
#include "autosort/status_lists.h"
#include "core/pair_index.h"
#include "core/pair_lists.h"
#include "sorting_fixture.h"

namespace {

TEST(NearestNeighbourOverlap, HandMadePoints) {
  struct Case {
    const char* what;
    std::vector<float> xy;  // 2-D rows: a's then b's
    int32_t na, nb;
    float expected;
  };
  const Case cases[] = {
      {"two far groups", {0, 0, 1, 0, 0, 1, 100, 100, 101, 100, 100, 101, 101, 101}, 3, 4, 0.0f},
      // b examined on equal counts; every b row's nearest is an a row.
      {"interleaved, b examined", {0, 0, 10, 0, 1, 0, 11, 0}, 2, 2, 2.0f},
      // a rows 0 (0,0) and 2 (5,5), b rows 1 (2,0) and 3 (4,0): rows 0 and
      // 3 lie at the same distance from row 1, and the lower (0, of a) is
      // its nearest; row 3's nearest is row 1 (own). p = 1/2, f = 2/4.
      {"ties to the lower row", {0, 0, 2, 0, 5, 5, 4, 0}, 2, 2, 1.0f},
      {"no events of a", {0, 0, 1, 1}, 0, 2, overlap_not_measured},
      {"one event in all", {0, 0}, 1, 0, overlap_not_measured},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(nearest_neighbour_overlap(c.xy.data(), c.na, c.nb, 2), c.expected, 1e-6f);
  }
}

TEST(NearestNeighbourOverlap, SmallClusterHalfOwnNeighbours) {
  // 20 examined rows of a among 2000: ten sit beside another a row, ten
  // beside a b row; p = 0.5, f = 0.01, overlap = 0.5 / 0.99.
  std::vector<float> xy;
  for (int32_t i = 0; i < 10; ++i) {  // a: pairs of rows 0.1 apart, far from all
    xy.insert(xy.end(), {1000.0f * float(i + 1), 0.0f});
    xy.insert(xy.end(), {1000.0f * float(i + 1) + 0.1f, 0.0f});
  }
  // Ten of the a rows get a b row even closer than their partner.
  for (int32_t j = 0; j < 1980; ++j) {
    if (j < 10)
      xy.insert(xy.end(), {1000.0f * float(j + 1) - 0.05f, 0.0f});
    else
      xy.insert(xy.end(), {float(j), 5000.0f + float(j)});
  }
  EXPECT_NEAR(nearest_neighbour_overlap(xy.data(), 20, 1980, 2), 0.5f / 0.99f, 1e-5f);
}

class StatusLists : public ::testing::Test {
 protected:
  void TearDown() override {
    cluster_test::close_all();
    clear_pair_status_lists();
    multi_threaded = false;
  }
  struct Entry {
    float r, overlap, shift;
    int32_t shift_cluster;
    bool user, examined, apart;
    int32_t visits;
    bool operator==(const Entry&) const = default;
  };
  static Entry entry(int32_t k) {
    return {pair_correlation[k], pair_overlap[k], rms_template_shift[k], n_shift_template[k],
            pair_user_distinct[k], pair_examined[k], bw_templates_dont_overlap[k], pair_visit_count[k]};
  }
  static std::vector<Entry> all() {
    std::vector<Entry> v;
    for (int32_t k = 1; k <= n_bw_pairs; ++k) v.push_back(entry(k));
    return v;
  }
};

TEST_F(StatusLists, EntriesOfSeparatedApartAndMixedPairs) {
  sorting_test::make_sorted_recording(true);
  ASSERT_TRUE(make_status_lists());
  ASSERT_EQ(n_bw_pairs, 6);
  const int32_t n = 4;
  // Units 1 and 3 share no channel: the channel test settles the pair.
  const Entry apart = entry(cluster_pair_index(1, 3, n));
  EXPECT_EQ(apart, (Entry{0.0f, -1.0f, 0.0f, 3, false, false, true, 0}));
  EXPECT_TRUE(pair_is_distinct(cluster_pair_index(1, 3, n)));
  // Two different units on shared channels: well apart.
  const int32_t k12 = cluster_pair_index(1, 2, n);
  EXPECT_FALSE(bw_templates_dont_overlap[k12]);
  EXPECT_GE(pair_overlap[k12], 0.0f);
  EXPECT_LT(pair_overlap[k12], 0.15f);
  // One unit cut in two at random: as mixed as random labels.
  const int32_t k14 = cluster_pair_index(1, 4, n);
  EXPECT_GT(pair_overlap[k14], 0.6f);
  EXPECT_LE(pair_overlap[k14], 2.0f);
  EXPECT_GT(pair_correlation[k14], 0.9f);
  EXPECT_FALSE(pair_is_distinct(k14));
  for (int32_t k = 1; k <= n_bw_pairs; ++k) EXPECT_FALSE(std::isnan(pair_overlap[k])) << k;
}

TEST_F(StatusLists, MakeClearsReviewMarksAndFillsUnusedOverlaps) {
  sorting_test::make_sorted_recording(true);
  ASSERT_TRUE(make_status_lists());
  for (int32_t k = 1; k <= 3; ++k) {
    pair_user_distinct[k] = true;
    pair_examined[k] = true;
    pair_visit_count[k] = 4;
  }
  ASSERT_TRUE(make_status_lists());
  for (int32_t k = 1; k <= n_bw_pairs; ++k) {
    EXPECT_FALSE(pair_user_distinct[k]);
    EXPECT_FALSE(pair_examined[k]);
    EXPECT_EQ(pair_visit_count[k], 0);
  }
  EXPECT_EQ(pair_overlap[n_bw_pairs + 1], -10.0f);
  EXPECT_EQ(count_pairs_to_examine(), 1);  // only the two halves of unit 1 are not distinct
}

TEST_F(StatusLists, NothingHappensWithoutLists) {
  sorting_test::make_sorted_recording(true);
  n_bw_pairs = 0;
  update_status_lists_for_cluster(1);
  add_cluster_to_status_lists();
  remove_cluster_pairs(2);
  EXPECT_EQ(n_bw_pairs, 0);
}

TEST_F(StatusLists, AddingAClusterMatchesAFreshMakeAndKeepsMarks) {
  sorting_test::make_sorted_recording(true);
  // Lists of clusters 1..3, with marks on each pair naming its clusters.
  n_clusters = 3;
  ASSERT_TRUE(make_status_lists());
  for (int32_t k = 1; k <= 3; ++k) pair_visit_count[k] = 10 * k;
  pair_examined[3] = true;  // (2,3)
  n_clusters = 4;
  add_cluster_to_status_lists();
  ASSERT_EQ(n_bw_pairs, 6);
  // Order (1,2) (1,3) (1,4) (2,3) (2,4) (3,4): old (2,3) moved from 3 to 4.
  EXPECT_EQ(pair_visit_count[1], 10);
  EXPECT_EQ(pair_visit_count[2], 20);
  EXPECT_EQ(pair_visit_count[4], 30);
  EXPECT_TRUE(pair_examined[4]);
  for (int32_t k : {3, 5, 6}) {
    EXPECT_EQ(pair_visit_count[k], 0);
    EXPECT_FALSE(pair_examined[k]);
  }
  std::vector<Entry> added = all();
  ASSERT_TRUE(make_status_lists());
  std::vector<Entry> fresh = all();
  for (size_t i = 0; i < fresh.size(); ++i) {
    SCOPED_TRACE(i + 1);
    added[i].examined = fresh[i].examined;
    added[i].visits = fresh[i].visits;
    EXPECT_EQ(added[i], fresh[i]);
  }
}

TEST_F(StatusLists, RemovingThenAddingRestoresTheOrder) {
  // Remove cluster 4's pairs from the 4-cluster lists: the three left are
  // exactly those of clusters 1..3; adding 4 back reopens its pairs.
  sorting_test::make_sorted_recording(true);
  ASSERT_TRUE(make_status_lists());
  const std::vector<Entry> before = all();
  remove_cluster_pairs(4);
  ASSERT_EQ(n_bw_pairs, 3);
  EXPECT_EQ(entry(1), before[0]);
  EXPECT_EQ(entry(2), before[1]);
  EXPECT_EQ(entry(3), before[3]);
  add_cluster_to_status_lists();  // n_clusters is still 4
  EXPECT_EQ(all(), before);
}

// A make asks its stop before each pair: stopped after the j-th pair it
// leaves no lists at all (never some pairs computed and others not, nor
// the marks of the lists made before), and a stop that never says so gives
// the lists of a plain make.
TEST_F(StatusLists, AStoppedMakeLeavesNoLists) {
  sorting_test::make_sorted_recording(true);
  ASSERT_TRUE(make_status_lists());
  const std::vector<Entry> plain = all();
  ASSERT_EQ(plain.size(), 6u);
  for (bool threaded : {false, true}) {
    multi_threaded = threaded;
    for (int32_t stop_after : {0, 1, 5}) {
      SCOPED_TRACE(std::string(threaded ? "parallel" : "serial") + ", stopped after pair " +
                   std::to_string(stop_after));
      ASSERT_TRUE(make_status_lists());
      pair_visit_count[1] = 3;  // a mark of the lists made before
      std::atomic<int32_t> asked{0};
      EXPECT_TRUE(make_status_lists({}, [&] { return asked.fetch_add(1) >= stop_after; }));
      EXPECT_EQ(n_bw_pairs, 0);
      EXPECT_EQ(count_pairs_to_examine(), 0);
      EXPECT_EQ(pair_visit_count[1], 0);
      EXPECT_EQ(pair_overlap[1], -1.0f);  // as lists reset leave it
      EXPECT_GE(asked.load(), stop_after + 1);
    }
    ASSERT_TRUE(make_status_lists({}, [] { return false; }));
    EXPECT_EQ(all(), plain);
  }
}

TEST_F(StatusLists, SerialAndParallelGiveTheSameLists) {
  sorting_test::make_sorted_recording(true);
  multi_threaded = false;
  ASSERT_TRUE(make_status_lists());
  const std::vector<Entry> serial = all();
  update_status_lists_for_cluster(4);
  EXPECT_EQ(all(), serial);
  const int saved = omp_get_max_threads();
  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    omp_set_num_threads(threads);
    multi_threaded = true;
    std::vector<int32_t> seen;
    ASSERT_TRUE(make_status_lists([&](int32_t p) { seen.push_back(p); }));
    EXPECT_EQ(all(), serial);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 100);
    update_status_lists_for_cluster(1);
    EXPECT_EQ(all(), serial);
  }
  omp_set_num_threads(saved);
}

}  // namespace
