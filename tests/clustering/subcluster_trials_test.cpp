// Mechanics of one mean-shift trial (merging, freezing, passes, sampled
// points), the grid forms checked against the plain all-pairs forms, the
// recording of a trial, the links between trials and their scores, and the
// two stop rules.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "clustering/subcluster_drivers.h"
#include "clustering/subcluster_trials.h"
#include "detection/kernel_lookup.h"
#include "split_fixture.h"

namespace {

class SubclusterTrials : public ::testing::Test {
 protected:
  void SetUp() override { reset_split_settings(); }
};

// ------------------------------------------------------------ plain forms
// The merge sweep as the in-place all-pairs scan: i absorbs every later
// surviving j, the centres above j moving down one place.
void naive_merge(std::vector<float>& c, std::vector<uint8_t>& frozen, std::vector<int32_t>& small, int32_t& nc,
                 std::vector<int32_t>& labels, int32_t dims, float h) {
  for (int32_t i = 1; i < nc; ++i) {
    for (int32_t j = i + 1; j <= nc;) {
      const float* ci = &c[size_t(i - 1) * dims];
      const float* cj = &c[size_t(j - 1) * dims];
      bool absorb = std::fabs(ci[0] - cj[0]) < h && std::fabs(ci[1] - cj[1]) <= h;
      if (absorb) {
        float d2 = 0.0f;
        for (int32_t d = 0; d < dims; ++d) d2 += (ci[d] - cj[d]) * (ci[d] - cj[d]);
        absorb = d2 < h * h;
      }
      if (!absorb) {
        ++j;
        continue;
      }
      for (int32_t& l : labels) {
        if (l == j) l = i;
        else if (l > j) --l;
      }
      c.erase(c.begin() + (j - 1) * dims, c.begin() + j * dims);
      frozen.erase(frozen.begin() + j);
      small.erase(small.begin() + j);
      --nc;
    }
  }
}

// The relabelling as the selection sort over the counts.
void naive_relabel(std::vector<int32_t>& labels, int32_t nc) {
  std::vector<int64_t> count(size_t(nc) + 1, 0);
  for (int32_t l : labels) ++count[size_t(l)];
  for (int32_t q = 1; q < nc; ++q) {
    int32_t p = q + 1;
    for (int32_t r = q + 2; r <= nc; ++r)
      if (count[size_t(r)] > count[size_t(p)]) p = r;
    if (count[size_t(p)] > count[size_t(q)]) {
      std::swap(count[size_t(p)], count[size_t(q)]);
      for (int32_t& l : labels) {
        if (l == q) l = p;
        else if (l == p) l = q;
      }
    }
  }
}

// One step of a centre as the plain scan over every sampled point.
void naive_shift(const TrialCentres& t, std::vector<float>& ci) {
  const int32_t dims = t.dims;
  double acc[8] = {0.0}, wsum = 0.0;
  for (int32_t p = 1; p <= t.n; p += t.stride) {
    const float* sp = &t.p[size_t(p - 1) * dims];
    const float dx = std::fabs(sp[0] - ci[0]), dy = std::fabs(sp[1] - ci[1]);
    if (!(dy <= 3.0f && dx <= 3.0f)) continue;
    float d2 = dx * dx + dy * dy;
    for (int32_t d = 2; d < dims; ++d) d2 += (sp[d] - ci[size_t(d)]) * (sp[d] - ci[size_t(d)]);
    const float f = 500.0f * d2;
    const float w = f < 10001.0f ? kernel_table[size_t(int32_t(f))] : 0.0f;
    for (int32_t d = 0; d < dims; ++d) acc[d] += double((sp[d] - ci[size_t(d)]) * w);
    wsum += double(w);
  }
  if (wsum <= 0.0) return;
  const float g = float(1.0 / wsum);
  for (int32_t d = 0; d < dims; ++d) ci[size_t(d)] += float(acc[d] * double(g));
}

// Clumpy random points: a few dense groups and a sparse background.
void clumpy_points(SplitWorkingSet& w, int32_t n, int32_t dims, float spread, uint32_t seed) {
  w.allocate(n, dims);
  std::mt19937 rng(seed);
  std::normal_distribution<float> g(0.0f, 1.0f);
  std::uniform_real_distribution<float> u(-spread, spread);
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t group = i % 5;
    for (int32_t d = 1; d <= dims; ++d)
      w.point(i, d) = group == 4 ? u(rng) : float(group * 7 - 10 + d) + 0.6f * g(rng);
  }
}

// ------------------------------------------------------------ mechanics
TEST_F(SubclusterTrials, IdenticalPointsFormOneSubclusterAndStopAtTrialSix) {
  SplitWorkingSet w;
  w.allocate(200, 2);
  for (int32_t i = 1; i <= 200; ++i) w.point(i, 1) = 1.5f, w.point(i, 2) = -2.0f;
  TrialCentres t;
  bool ran = false;
  ASSERT_TRUE(start_trial_centres(t, w, 1));
  merge_close_centres(t);
  EXPECT_EQ(t.nc, 1);

  SplitWorkingSet v;
  v.allocate(200, 2);
  v.points = w.points;
  int32_t T = -1;
  bool obvious = true;
  ASSERT_TRUE(run_subcluster_trials(v, 0, T, obvious));
  EXPECT_EQ(T, 6);
  EXPECT_FALSE(obvious);
  for (int32_t k = 1; k <= 6; ++k) {
    EXPECT_EQ(v.sizes(1, k), 200);
    EXPECT_EQ(v.sizes(2, k), 0);
    EXPECT_EQ(v.label(200, k), 1);
  }
  (void)ran;
}

TEST_F(SubclusterTrials, EmptyPointSetStopsAtTrialSix) {
  SplitWorkingSet w;
  w.allocate(0, 2);
  int32_t T = -1;
  bool obvious = true;
  ASSERT_TRUE(run_subcluster_trials(w, 0, T, obvious));
  EXPECT_EQ(T, 6);
  EXPECT_EQ(nc_ge_tszlist[6], 0);
  EXPECT_EQ(n_clusters_ge_tiny_size_list[6], 0);
}

TEST_F(SubclusterTrials, CentreWithEmptyBoxFreezesWithoutMoving) {
  SplitWorkingSet w;
  w.allocate(50, 2);
  for (int32_t i = 1; i <= 50; ++i) w.point(i, 1) = 0.1f * float(i % 7), w.point(i, 2) = 0.1f * float(i % 5);
  TrialCentres t;
  ASSERT_TRUE(start_trial_centres(t, w, 1));
  t.c[0] = 10.0f, t.c[1] = 10.0f;  // centre 1 far from every point
  EXPECT_FALSE(shift_centre(t, 1));
  EXPECT_EQ(t.frozen[1], 1);
  EXPECT_EQ(t.c[0], 10.0f);
  EXPECT_EQ(t.c[1], 10.0f);
  EXPECT_TRUE(shift_centre(t, 2));  // a centre among the points moves on
}

TEST_F(SubclusterTrials, OnePassLimitGivesOnePassAndTwoMerges) {
  SplitWorkingSet w;
  clumpy_points(w, 300, 2, 10.0f, 3);
  subcluster_max_iterations = 1;
  TrialCentres t;
  bool ran = false;
  ASSERT_TRUE(run_subcluster_trial(t, w, 1, ran));
  EXPECT_TRUE(ran);
  EXPECT_EQ(t.passes, 1);
  EXPECT_EQ(t.merges, 2);
  subcluster_max_iterations = 500;
  TrialCentres u;
  ASSERT_TRUE(run_subcluster_trial(u, w, 1, ran));
  EXPECT_GT(u.passes, 1);
  EXPECT_EQ(u.merges, u.passes + 1);
}

TEST_F(SubclusterTrials, KernelSumsSubsampleAboveFiveThousandPoints) {
  struct Case {
    int32_t n;
    bool subsample;
    int32_t stride, sampled;
  };
  for (Case c : {Case{4999, true, 1, 4999}, Case{5000, true, 2, 2500}, Case{12001, true, 3, 4001},
                 Case{5000, false, 1, 5000}}) {
    subsample_trial_points = c.subsample;
    SplitWorkingSet w;
    clumpy_points(w, c.n, 2, 10.0f, 1);
    TrialCentres t;
    ASSERT_TRUE(start_trial_centres(t, w, 1));
    EXPECT_EQ(t.stride, c.stride) << c.n;
    EXPECT_EQ(int32_t(t.sampled.size() / 2), c.sampled) << c.n;
  }
}

TEST_F(SubclusterTrials, MergeDistanceIsHalfTheMergeRadiusInEveryTrial) {
  // The second point's offset from the first, the trial, the centres left.
  struct Case {
    float dx, dy;
    int32_t trial;
    int32_t centres;
  };
  // |dx| must be below 0.5, |dy| at most 0.5 and the squared distance below 0.25.
  for (Case c : {Case{0.5f, 0.0f, 1, 2}, Case{0.4999f, 0.0f, 1, 1}, Case{0.0f, 0.5f, 1, 2},
                 Case{0.0f, 0.4999f, 1, 1}, Case{0.5f, 0.0f, 5, 2}, Case{0.499f, 0.0f, 5, 1},
                 Case{0.36f, 0.36f, 1, 2}, Case{0.35f, 0.35f, 1, 1}, Case{0.36f, 0.34f, 1, 1},
                 Case{0.4f, 0.4f, 1, 2}}) {
    SplitWorkingSet w;
    w.allocate(2, 2);
    w.point(1, 1) = 0.0f, w.point(1, 2) = 0.0f;
    w.point(2, 1) = c.dx, w.point(2, 2) = c.dy;
    TrialCentres t;
    ASSERT_TRUE(start_trial_centres(t, w, c.trial));
    merge_close_centres(t);
    EXPECT_EQ(t.nc, c.centres) << c.dx << " " << c.dy << " trial " << c.trial;
  }
}

TEST_F(SubclusterTrials, GridMergeEqualsThePlainSweep) {
  for (int32_t n : {40, 1500, 2600}) {
    for (int32_t dims : {2, 3}) {
      SplitWorkingSet w;
      clumpy_points(w, n, dims, 6.0f, uint32_t(n + dims));
      merge_radius = 2.0f;  // many absorptions, chains of them
      TrialCentres t;
      ASSERT_TRUE(start_trial_centres(t, w, 1));
      std::vector<float> c = t.c;
      std::vector<uint8_t> frozen = t.frozen;
      std::vector<int32_t> small = t.small_steps;
      for (int32_t i = 1; i <= n; ++i) frozen[size_t(i)] = uint8_t(i % 3 == 0), small[size_t(i)] = i % 11;
      t.frozen = frozen;
      t.small_steps = small;
      std::vector<int32_t> labels(t.labels, t.labels + n);
      int32_t nc = n;
      naive_merge(c, frozen, small, nc, labels, dims, t.h);
      merge_close_centres(t);
      ASSERT_EQ(t.nc, nc) << n;
      EXPECT_TRUE(std::equal(labels.begin(), labels.end(), t.labels)) << n;
      for (int32_t i = 0; i < nc * dims; ++i) ASSERT_EQ(t.c[size_t(i)], c[size_t(i)]) << n;
      for (int32_t i = 1; i <= nc; ++i) {
        ASSERT_EQ(t.frozen[size_t(i)], frozen[size_t(i)]);
        ASSERT_EQ(t.small_steps[size_t(i)], small[size_t(i)]);
      }
      EXPECT_LT(nc, n);
    }
  }
}

TEST_F(SubclusterTrials, RelabelBySizeEqualsTheSelectionSort) {
  std::mt19937 rng(11);
  for (int32_t nc : {1, 2, 7, 60, 400}) {
    for (int rep = 0; rep < 3; ++rep) {
      // Sizes from a small range so that ties are common.
      std::uniform_int_distribution<int32_t> pick(1, nc);
      std::vector<int32_t> labels;
      for (int32_t l = 1; l <= nc; ++l) labels.push_back(l);  // every label used
      for (int32_t i = 0; i < nc * 3; ++i) labels.push_back(pick(rng) % std::max(1, nc / 3 + 1) + 1);
      std::shuffle(labels.begin(), labels.end(), rng);
      std::vector<int32_t> expected = labels;
      naive_relabel(expected, nc);
      relabel_subclusters_by_size(labels.data(), int32_t(labels.size()), nc);
      EXPECT_EQ(labels, expected) << nc;
    }
  }
  // Equal sizes are not kept in order: counts (1, 1, 2) become labels 3, 2, 1
  // rather than 2, 3, 1, because the selection sort swaps 1 and 3.
  std::vector<int32_t> labels = {1, 2, 3, 3};
  relabel_subclusters_by_size(labels.data(), 4, 3);
  const std::vector<int32_t> expected = {3, 2, 1, 1};
  EXPECT_EQ(labels, expected);
}

TEST_F(SubclusterTrials, GridKernelSumsEqualThePlainScan) {
  for (int32_t dims : {2, 4}) {
    for (int32_t n : {600, 7000}) {
      SplitWorkingSet w;
      clumpy_points(w, n, dims, 25.0f, uint32_t(7 * n + dims));
      for (int32_t trial : {1, 30}) {
        TrialCentres t;
        ASSERT_TRUE(start_trial_centres(t, w, trial));
        for (int32_t i = 1; i <= n; i += 37) {
          std::vector<float> expected(t.c.begin() + (i - 1) * dims, t.c.begin() + i * dims);
          naive_shift(t, expected);
          shift_centre(t, i);
          for (int32_t d = 0; d < dims; ++d)
            ASSERT_EQ(t.c[size_t((i - 1) * dims + d)], expected[size_t(d)]) << "point " << i << " trial " << trial;
        }
      }
    }
  }
}

// ------------------------------------------------------------ recording and links
// Sets the labels of trial k from a function of the point and records it.
template <class F>
void record_labels(SplitWorkingSet& w, int32_t k, F label_of) {
  for (int32_t i = 1; i <= w.n; ++i) w.label(i, k) = label_of(i);
  record_subcluster_trial(w, k);
}

TEST_F(SubclusterTrials, RecordingCountsLargeAndTinySubclusters) {
  // Sizes 300, 120, 40, 30, 4: two large (min 50), four of at least 5.
  SplitWorkingSet w;
  w.allocate(494, 2);
  record_labels(w, 3, [](int32_t i) { return i <= 300 ? 1 : i <= 420 ? 2 : i <= 460 ? 3 : i <= 490 ? 4 : 5; });
  EXPECT_EQ(nc_ge_tszlist[3], 2);
  EXPECT_EQ(n_clusters_ge_tiny_size_list[3], 4);
  EXPECT_EQ(w.sizes(1, 3), 300);
  EXPECT_EQ(w.sizes(5, 3), 4);
}

TEST_F(SubclusterTrials, OverflowLabelTakesTheSmallestAndBlocksLinks) {
  // 60 groups of 50 points and 100 single points: the singles numbered 100
  // and above share label 100; the large count stops at 50; no link leads
  // into a trial that uses label 100.
  SplitWorkingSet w;
  w.allocate(60 * 50 + 100, 2);
  auto label_of = [](int32_t i) { return i <= 3000 ? (i - 1) / 50 + 1 : 60 + (i - 3000); };
  for (int32_t k = 1; k <= 3; ++k) record_labels(w, k, label_of);
  EXPECT_EQ(w.sizes(99, 1), 1);
  EXPECT_EQ(w.sizes(100, 1), 61);
  EXPECT_EQ(w.label(3100, 1), 100);
  EXPECT_EQ(nc_ge_tszlist[1], 50);
  EXPECT_EQ(n_clusters_ge_tiny_size_list[1], 61);  // the overflow label holds 61 points
  const TrialLinks links = link_subcluster_trial(w, 3);
  for (int32_t b = 1; b <= 100; ++b) EXPECT_EQ(links[size_t(b)], 0);
}

TEST_F(SubclusterTrials, LinkNeedsAllButFivePercentFromOnePredecessor) {
  // Trial 2 has subclusters 1 (100 points) and 2; `from_two` of subcluster
  // 1's points were in subcluster 2 of trial 1.
  struct Case {
    int32_t from_two;
    float tolerance;
    int32_t link_of_1;  // as_cluster_map(1, 1)
  };
  for (Case c : {Case{4, 5.0f, 1}, Case{5, 5.0f, 0}, Case{6, 5.0f, 0}, Case{6, 10.0f, 1}, Case{0, 0.0f, 0}}) {
    split_test_threshold = c.tolerance;
    SplitWorkingSet w;
    w.allocate(150, 2);
    record_labels(w, 1, [&](int32_t i) { return i <= 100 - c.from_two ? 1 : 2; });
    record_labels(w, 2, [](int32_t i) { return i <= 100 ? 1 : 2; });
    const TrialLinks links = link_subcluster_trial(w, 2);
    EXPECT_EQ(links[1], c.link_of_1) << c.from_two << " " << c.tolerance;
  }
  split_test_threshold = 5.0f;
  // Two subclusters of trial 2 from the same predecessor: the later one keeps the link.
  SplitWorkingSet w;
  w.allocate(100, 2);
  record_labels(w, 1, [](int32_t) { return 1; });
  record_labels(w, 2, [](int32_t i) { return i <= 60 ? 1 : 2; });
  EXPECT_EQ(link_subcluster_trial(w, 2)[1], 2);
  // A tie between two predecessors goes to the lower label (and fails the 95% test).
  record_labels(w, 1, [](int32_t i) { return i % 2 + 1; });
  EXPECT_EQ(link_subcluster_trial(w, 2)[1], 0);
}

TEST_F(SubclusterTrials, ScoresAreChainLengthsAndTrialOneNeverLinks) {
  SplitWorkingSet w;
  std::vector<int32_t> truth;
  make_blob_points(w, {{300, {0.0f, 0.0f}, 0.5f}, {200, {8.0f, 0.0f}, 0.5f}}, 3, truth);
  for (int32_t k = 1; k <= 8; ++k) {
    ASSERT_TRUE(subcluster_trial(w, k));
    record_subcluster_trial(w, k);
  }
  TrialSeriesAnalysis analysis(w);
  bool obvious = true;
  EXPECT_FALSE(analysis.analyse(8, obvious));
  for (int32_t j = 1; j <= 100; ++j) {
    EXPECT_EQ(as_cluster_map(j, 1), 0);
    EXPECT_EQ(as_cluster_map(j, 8), 0);
    EXPECT_EQ(w.scores(j, 1), 1);  // linked to nothing
  }
  // The two blobs are linked from trial 2 through trial 8: chains of 7.
  for (int32_t k = 2; k <= 7; ++k) {
    EXPECT_EQ(as_cluster_map(1, k), 1);
    EXPECT_EQ(as_cluster_map(2, k), 2);
  }
  for (int32_t k = 2; k <= 8; ++k) {
    EXPECT_EQ(w.scores(1, k), 7);
    EXPECT_EQ(w.scores(2, k), 7);
  }
  EXPECT_EQ(w.scores(3, 8), 0);  // no chain reaches an empty subcluster of the last trial
  EXPECT_EQ(w.scores(3, 7), 1);
}

TEST_F(SubclusterTrials, StopRules) {
  // Group A (100 points, label 1) and B (40, label 2) keep their labels in
  // every trial; group C (60) is split in two by a different bit of the
  // point number in each trial, so its halves never link and it stays
  // unstable (60 >= 50).
  auto fill = [](SplitWorkingSet& w, int32_t trials) {
    for (int32_t k = 1; k <= trials; ++k)
      record_labels(w, k, [&](int32_t i) {
        if (i <= 100) return 1;
        if (i <= 140) return 2;
        return 3 + (((i - 141) >> (k % 5)) & 1);
      });
  };
  struct Case {
    bool obvious_allowed;
    int32_t expected_T;
    bool expected_obvious;
  };
  // The obvious split fires once A's chain (trials 2..t) reaches 12 = 1.5 x 8.
  for (Case c : {Case{true, 13, true}, Case{false, 0, false}}) {
    first_pass_split_mode = c.obvious_allowed;
    SplitWorkingSet w;
    w.allocate(200, 2);
    fill(w, 50);
    TrialSeriesAnalysis analysis(w);
    int32_t T = 0;
    bool obvious = false;
    for (int32_t t = 6; t <= 50 && T == 0; ++t)
      if (analysis.analyse(t, obvious)) T = t;
    EXPECT_EQ(T, c.expected_T);
    EXPECT_EQ(obvious, c.expected_obvious);
  }
  // Without group C the unstable points fall below 50 when A and B reach
  // a score of 8 (trial 9).
  first_pass_split_mode = true;
  SplitWorkingSet w;
  w.allocate(140, 2);
  for (int32_t k = 1; k <= 20; ++k) record_labels(w, k, [](int32_t i) { return i <= 100 ? 1 : 2; });
  TrialSeriesAnalysis analysis(w);
  int32_t T = 0;
  bool obvious = false;
  for (int32_t t = 6; t <= 20 && T == 0; ++t)
    if (analysis.analyse(t, obvious)) T = t;
  EXPECT_EQ(T, 9);
  EXPECT_FALSE(obvious);
  // All but two points in the largest subcluster: stop at the first trial analysed.
  SplitWorkingSet v;
  v.allocate(100, 2);
  for (int32_t k = 1; k <= 6; ++k) record_labels(v, k, [k](int32_t i) { return i <= 98 ? 1 : (i + k) % 2 + 2; });
  TrialSeriesAnalysis a2(v);
  EXPECT_TRUE(a2.analyse(6, obvious));
}

}  // namespace
