// The pair match list: which pairs enter under each measure, the best-first
// order of all seven measures on hand-made clusters, the cut to 5000, equal
// values, and the serial and parallel builders giving one list.
#include <gtest/gtest.h>

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../clustering/two_unit_fixture.h"
#include "../templates/pc_fixture.h"
#include "core/pair_index.h"
#include "core/pair_lists.h"
#include "core/pair_match_list.h"
#include "core/pair_settings.h"
#include "core/stage_hooks.h"
#include "pairs/pair_list_steps.h"
#include "pairs/pair_match_builder.h"
#include "pairs/pc_adjacency.h"
#include "replaced_hook.h"
#include "templates/pair_measures.h"
#include "templates/template_builds.h"
#include "templates/template_channels.h"

namespace {

using namespace pc_test;
using Pair = std::pair<int32_t, int32_t>;

std::vector<Pair> listed_pairs() {
  std::vector<Pair> v;
  for (int32_t e = 1; e <= n_pair_matches; ++e) v.push_back({pair_match_first[e], pair_match_second[e]});
  return v;
}
std::vector<float> listed_values() {
  std::vector<float> v;
  for (int32_t e = 1; e <= n_pair_matches; ++e) v.push_back(pair_match_value[e]);
  return v;
}

class PairMatchList : public ::testing::Test {
 protected:
  ReplacedHook<SortingHooks> keep_sorting_hooks_{sorting_hooks};
  void SetUp() override {
    sorting_hooks = SortingHooks{};
    cluster_test::make_line_recording(8, 60000, 25.0f, 0.0f, 20000);
    multi_threaded = false;
    clear_pair_match_list();
  }
  void TearDown() override {
    cluster_test::close_all();
    clear_pair_match_list();
    match_method = 3;
    n_bw_pairs = 0;
    multi_threaded = false;
  }
  // Clusters 1..4 on channels 1-3, at x = 0, 10, 40, 100 µm, cluster 5
  // on channels 7-8 (no channel shared with them). On every channel,
  // cluster k's template is 40 cos(angle) at point 1 and 40 sin(angle) at
  // point 2, 0 elsewhere, with angles 0, 0.2, 0.6, 1.4, 0: two templates
  // a and b then correlate as cos(angle a - angle b) and differ by
  // 40 sqrt(2 (1 - cos(angle a - angle b)) / n_template_points) µV r.m.s.
  void make_four_plus_one() {
    n_clusters = 5;
    const float x[] = {0.0f, 10.0f, 40.0f, 100.0f, 10.0f};
    const float angle[] = {0.0f, 0.2f, 0.6f, 1.4f, 0.0f};
    for (int32_t k = 1; k <= 5; ++k) {
      cluster_position[k] = {x[k - 1], 0.0f};
      if (k < 5)
        set_list(k, {1, 2, 3});
      else
        set_list(k, {7, 8});
      for (int32_t ch = 1; ch <= 8; ++ch) {
        const float c = std::cos(angle[k - 1]), s = std::sin(angle[k - 1]);
        set_template(k, ch, [=](int32_t p) { return p == 1 ? 40.0f * c : p == 2 ? 40.0f * s : 0.0f; });
      }
    }
    ASSERT_TRUE(ensure_pair_capacity(10));
    n_bw_pairs = 10;
    for (int64_t k = 1; k <= 10; ++k) rms_template_shift[k] = 0.0f, n_shift_template[k] = 0;
  }
  // Events for the firing-rate measure. The 3 s recording has 100 bins of
  // 0.03 s; events at 0, 1 and 2 s (plus 0.5 ms) fall in bins 1, 34 and
  // 67. Counts there: cluster 1 (1, 2, 3), cluster 2 (3, 2, 1), cluster 3
  // (1, 3, 2), clusters 4 and 5 none. Correlations over the bins where
  // either count is not 0: 1-2: -1; 1-3: deviations (-1, 0, 1) and
  // (-1, 1, 0), 1 / sqrt(2 x 2) = 0.5; 2-3: (1, 0, -1) and (-1, 1, 0),
  // -0.5; a series with no events is constant there: 1; 4-5 has no bin:
  // 0. "Rate complementarity" is minus the correlation.
  static void add_rate_events() {
    const int32_t counts[3][3] = {{1, 2, 3}, {3, 2, 1}, {1, 3, 2}};
    for (int32_t k = 1; k <= 3; ++k)
      for (int32_t second = 0; second < 3; ++second)
        for (int32_t e = 0; e < counts[k - 1][second]; ++e)
          cluster_test::add_event(20000 * second + 10 + 3 * e, 0.0f, 1, k);
  }
};

TEST_F(PairMatchList, EntryConditions) {
  // (list a, list b, distance µm, method, enters)
  struct Case {
    std::vector<int32_t> a, b;
    float distance;
    int32_t method;
    bool enters;
  };
  const std::vector<Case> cases = {
      {{1, 2, 3}, {3, 4, 5}, 10.0f, 3, true},           // one shared channel is enough
      {{1, 2}, {4, 5}, 10.0f, 3, false},                // none shared
      {{1, 2}, {4, 5}, 10.0f, 1, false},
      {{1, 2, 3, 4}, {2, 3, 4, 5, 6}, 10.0f, 7, true},  // 3 shared of 6: 3 >= 3
      {{1, 2, 3}, {2, 3, 4, 5}, 10.0f, 7, false},       // 2 shared of 5
      {{1, 2, 3}, {2, 3, 4, 5}, 10.0f, 4, true},
      {{1, 2}, {2, 3}, 49.9f, 6, true},                 // rate pairs closer than 50 µm
      {{1, 2}, {2, 3}, 50.0f, 6, false},
      {{1, 2}, {2, 3}, 50.0f, 2, true},
  };
  n_clusters = 2;
  for (const Case& c : cases) {
    ensure_template_channels();
    n_template_channels[1] = 0;
    n_template_channels[2] = 0;
    for (size_t i = 0; i < c.a.size(); ++i) template_channels(1, int32_t(i) + 1) = c.a[i];
    for (size_t i = 0; i < c.b.size(); ++i) template_channels(2, int32_t(i) + 1) = c.b[i];
    n_template_channels[1] = int32_t(c.a.size());
    n_template_channels[2] = int32_t(c.b.size());
    cluster_position[1] = {0.0f, 0.0f};
    cluster_position[2] = {0.0f, c.distance};
    EXPECT_EQ(pair_enters_match_list(1, 2, c.method), c.enters) << "method " << c.method << " distance " << c.distance;
  }
}

TEST_F(PairMatchList, BestFirstUnderEveryMeasure) {
  make_four_plus_one();
  // Overlaps stored per pair; doublets and adjacency faked as a x 10 + b
  // and a x b.
  const std::vector<std::pair<Pair, float>> overlaps = {{{1, 2}, 0.2f}, {{1, 3}, 0.7f}, {{1, 4}, 0.1f},
                                                        {{2, 3}, 0.5f}, {{2, 4}, 0.9f}, {{3, 4}, 0.3f}};
  for (auto [p, v] : overlaps) pair_overlap[cluster_pair_index(p.first, p.second, 5)] = v;
  sorting_hooks.doublet_measure = [](int32_t a, int32_t b, float& r, float) { r = float(a * 10 + b); };
  sorting_hooks.pc_adjacency_measure = [](int32_t a, int32_t b, float& r, int32_t) { r = float(a * b); };
  struct Case {
    int32_t method;
    std::vector<Pair> order;
  };
  const std::vector<Case> cases = {
      {1, {{1, 2}, {2, 3}, {1, 3}, {3, 4}, {2, 4}, {1, 4}}},  // distance, closest first
      {2, {{2, 4}, {1, 3}, {2, 3}, {3, 4}, {1, 2}, {1, 4}}},  // overlap, largest first
      {3, {{1, 2}, {2, 3}, {1, 3}, {3, 4}, {2, 4}, {1, 4}}},  // correlation, largest first
      {4, {{1, 2}, {2, 3}, {1, 3}, {3, 4}, {2, 4}, {1, 4}}},  // rms distance, smallest first
      {5, {{3, 4}, {2, 4}, {2, 3}, {1, 4}, {1, 3}, {1, 2}}},  // doublets, largest first
      {7, {{3, 4}, {2, 4}, {2, 3}, {1, 4}, {1, 3}, {1, 2}}},  // adjacency, largest first
  };
  for (const Case& c : cases) {
    match_method = c.method;
    ASSERT_TRUE(get_template_pair_match_list());
    EXPECT_EQ(listed_pairs(), c.order) << "method " << c.method;
    const std::vector<float> v = listed_values();
    if (match_method_ascending(c.method))
      EXPECT_TRUE(std::is_sorted(v.begin(), v.end())) << c.method;
    else
      EXPECT_TRUE(std::is_sorted(v.rbegin(), v.rend())) << c.method;
  }
  // Rate complementarity: only the pairs closer than 50 µm (1-2, 1-3,
  // 2-3), valued 1, -0.5 and 0.5 (see add_rate_events).
  add_rate_events();
  match_method = 6;
  ASSERT_TRUE(get_template_pair_match_list());
  EXPECT_EQ(listed_pairs(), (std::vector<Pair>{{1, 2}, {2, 3}, {1, 3}}));
  EXPECT_EQ(listed_values(), (std::vector<float>{1.0f, 0.5f, -0.5f}));
  EXPECT_EQ(n_bw_pairs, 10);  // the status-list count is left alone
}

TEST_F(PairMatchList, AStopEndsTheBuildAtAUnitBoundaryWithTheListEmpty) {
  // The stop is asked before each row of pairs (4 rows of 5 clusters) and
  // before each pair measured (6 pairs share a channel; with 3 threads the
  // first thread, which asks, measures 2 of them). Answering true at its
  // 1st, 3rd or 6th question (a row, a later row, a pair) ends the build
  // there: false, the list empty (a full one was in place), no question
  // asked after that answer, the clusters as they were. A stop that never
  // answers true builds the whole list.
  make_four_plus_one();
  match_method = 2;
  for (int32_t k = 1; k <= 10; ++k) pair_overlap[k] = 0.1f * float(k);
  ASSERT_TRUE(get_template_pair_match_list());
  const std::vector<Pair> full = listed_pairs();
  ASSERT_EQ(full.size(), 6u);
  omp_set_num_threads(3);
  for (bool threaded : {false, true}) {
    multi_threaded = threaded;
    auto run = [threaded](const PairListStop& stop) {
      return threaded ? get_template_pair_match_list_threaded({}, stop) : get_template_pair_match_list({}, stop);
    };
    for (int32_t answers_false : {0, 2, 5}) {
      SCOPED_TRACE(std::string(threaded ? "threaded" : "serial") + ", stop at question " +
                   std::to_string(answers_false + 1));
      ASSERT_TRUE(get_template_pair_match_list());
      ASSERT_EQ(n_pair_matches, 6);
      std::atomic<int32_t> asked{0};
      EXPECT_FALSE(run([&asked, answers_false] { return ++asked > answers_false; }));
      EXPECT_EQ(asked.load(), answers_false + 1);
      EXPECT_EQ(n_pair_matches, 0);
      EXPECT_EQ(n_clusters, 5);
      EXPECT_EQ(n_bw_pairs, 10);
    }
    std::atomic<int32_t> asked{0};
    EXPECT_TRUE(run([&asked] { return ++asked < 0; }));
    EXPECT_GE(asked.load(), 4 + 2);
    EXPECT_EQ(listed_pairs(), full);
  }
  omp_set_num_threads(omp_get_num_procs());
  multi_threaded = false;
}

TEST_F(PairMatchList, NotApplicableValuesAreNoSortKeys) {
  // Cluster 3's measures do not apply (NaN): no position, no overlap, a
  // template that cannot be compared, doublet and adjacency hooks saying
  // so. Under every measure that yields NaN, and from both builders and
  // the re-sort after a merge, the pairs with a value come first, best
  // first, and (1,3), (2,3), (3,4) follow in pair order.
  make_four_plus_one();
  const float nan = std::nanf("");
  cluster_position[3] = {nan, nan};
  for (int32_t a = 1; a <= 4; ++a)
    for (int32_t b = a + 1; b <= 4; ++b)
      pair_overlap[cluster_pair_index(a, b, 5)] = (a == 3 || b == 3) ? nan : 0.1f * float(a + 2 * b);
  for (int32_t ch = 1; ch <= 3; ++ch) set_template(3, ch, [nan](int32_t) { return nan; });
  sorting_hooks.doublet_measure = [nan](int32_t a, int32_t b, float& r, float) {
    r = (a == 3 || b == 3) ? nan : float(a * 10 + b);
  };
  sorting_hooks.pc_adjacency_measure = [nan](int32_t a, int32_t b, float& r, int32_t) {
    r = (a == 3 || b == 3) ? nan : float(a * b);
  };
  auto check = [](const std::string& what, int32_t method) {
    const std::vector<float> v = listed_values();
    const std::vector<Pair> p = listed_pairs();
    ASSERT_EQ(v.size(), 6u) << what;
    for (size_t i = 0; i < 3; ++i) ASSERT_FALSE(std::isnan(v[i])) << what << " entry " << i + 1;
    for (size_t i = 3; i < 6; ++i) EXPECT_TRUE(std::isnan(v[i])) << what << " entry " << i + 1;
    if (match_method_ascending(method))
      EXPECT_TRUE(v[0] < v[1] && v[1] < v[2]) << what;
    else
      EXPECT_TRUE(v[0] > v[1] && v[1] > v[2]) << what;
    EXPECT_EQ(std::vector<Pair>(p.begin() + 3, p.end()), (std::vector<Pair>{{1, 3}, {2, 3}, {3, 4}})) << what;
  };
  for (int32_t method : {1, 2, 4, 5, 7}) {
    match_method = method;
    multi_threaded = false;
    ASSERT_TRUE(get_template_pair_match_list());
    check("serial builder, method " + std::to_string(method), method);
    multi_threaded = true;
    omp_set_num_threads(3);
    ASSERT_TRUE(get_template_pair_match_list_threaded());
    check("threaded builder, method " + std::to_string(method), method);
    omp_set_num_threads(omp_get_num_procs());
    // The re-sort after a merge, from the valued entries reversed and the
    // NaN entries first.
    const std::vector<float> v = listed_values();
    const std::vector<Pair> p = listed_pairs();
    const size_t from[6] = {3, 4, 5, 2, 1, 0};
    for (int32_t e = 1; e <= 6; ++e) {
      pair_match_value[e] = v[from[e - 1]];
      pair_match_first[e] = p[from[e - 1]].first;
      pair_match_second[e] = p[from[e - 1]].second;
    }
    sort_pair_list();
    check("re-sort, method " + std::to_string(method), method);
  }
}

TEST_F(PairMatchList, MeasuresTableHasEveryPairAndEveryMeasure) {
  make_four_plus_one();
  add_rate_events();
  for (int32_t a = 1; a <= 5; ++a)
    for (int32_t b = a + 1; b <= 5; ++b) pair_overlap[cluster_pair_index(a, b, 5)] = 0.01f * float(10 * a + b);
  sorting_hooks.doublet_measure = [](int32_t a, int32_t b, float& r, float) { r = float(a * 10 + b); };
  sorting_hooks.pc_adjacency_measure = [](int32_t a, int32_t b, float& r, int32_t) { r = float(a * b); };
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("bw_pair_table_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "pairs.txt").string();
  std::string error;
  ASSERT_TRUE(write_pair_measures_table(path, error)) << error;
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  for (size_t from = 0, to; (to = text.find("\r\n", from)) != std::string::npos; from = to + 2)
    lines.push_back(text.substr(from, to - from));
  ASSERT_EQ(lines.size(), 11u) << "a header and the ten pairs of five clusters";
  EXPECT_EQ(lines[0],
            "     a     b separation_um       overlap   correlation        rms_uv      doublets          rate"
            "  pc_adjacency");
  const float x[] = {0.0f, 10.0f, 40.0f, 100.0f, 10.0f};
  // Per pair in table order: the templates' correlation cos(d), with d the
  // difference of their angles; 40 sqrt(2 (1 - cos d)) = 80 sin(d / 2),
  // the r.m.s. difference times sqrt(n_template_points); rate
  // complementarity (add_rate_events).
  struct Row {
    double correlation, rms_times_root_n, rate;
  };
  const Row rows[] = {
      {0.98007, 7.9867, 1.0},   // 1-2, d = 0.2
      {0.82534, 23.6416, -0.5}, // 1-3, d = 0.6
      {0.16997, 51.5374, -1.0}, // 1-4, d = 1.4
      {1.0, 0.0, -1.0},         // 1-5, d = 0
      {0.92106, 15.8935, 0.5},  // 2-3, d = 0.4
      {0.36236, 45.1714, -1.0}, // 2-4, d = 1.2
      {0.98007, 7.9867, -1.0},  // 2-5, d = 0.2
      {0.69671, 31.1535, -1.0}, // 3-4, d = 0.8
      {0.82534, 23.6416, -1.0}, // 3-5, d = 0.6
      {0.16997, 51.5374, 0.0},  // 4-5, d = 1.4; no events
  };
  size_t row = 1;
  for (int32_t a = 1; a <= 5; ++a)
    for (int32_t b = a + 1; b <= 5; ++b, ++row) {
      SCOPED_TRACE(std::to_string(a) + "," + std::to_string(b));
      const std::string& l = lines[row];
      ASSERT_EQ(l.size(), 12u + 7u * 14u);
      EXPECT_EQ(std::stoi(l.substr(0, 6)), a);
      EXPECT_EQ(std::stoi(l.substr(6, 6)), b);
      auto column = [&](int m) { return std::stod(l.substr(12 + 14 * size_t(m - 1), 14)); };
      EXPECT_NEAR(column(1), std::fabs(x[a - 1] - x[b - 1]), 1e-4);
      EXPECT_NEAR(column(2), 0.01 * (10 * a + b), 1e-4);
      EXPECT_NEAR(column(5), a * 10 + b, 1e-4);
      EXPECT_NEAR(column(7), a * b, 1e-4);
      const Row& want = rows[row - 1];
      EXPECT_NEAR(column(3), want.correlation, 1e-4);
      EXPECT_NEAR(column(4), want.rms_times_root_n / std::sqrt(double(n_template_points)), 2e-4);
      EXPECT_NEAR(column(6), want.rate, 1e-4);
    }
  EXPECT_FALSE(write_pair_measures_table((dir / "missing" / "pairs.txt").string(), error));
  EXPECT_FALSE(error.empty());
  fs::remove_all(dir);
}

TEST_F(PairMatchList, EmptyLists) {
  // One cluster; then method 6 with every pair at least 50 µm apart.
  n_clusters = 1;
  set_list(1, {1, 2});
  match_method = 3;
  ASSERT_TRUE(get_template_pair_match_list());
  EXPECT_EQ(n_pair_matches, 0);
  make_four_plus_one();
  for (int32_t k = 1; k <= 5; ++k) cluster_position[k] = {float(k) * 50.0f, 0.0f};
  match_method = 6;
  ASSERT_TRUE(get_template_pair_match_list_threaded());
  EXPECT_EQ(n_pair_matches, 0);
}

// 111 clusters on one channel at x = 0, 1, ..., 110 µm: 6105 pairs, many
// of them at equal distances.
void make_line_of_clusters(int32_t n) {
  n_clusters = n;
  for (int32_t k = 1; k <= n; ++k) {
    set_list(k, {1});
    cluster_position[k] = {float(k - 1), 0.0f};
  }
}

TEST_F(PairMatchList, KeepsTheBest5000) {
  make_line_of_clusters(111);
  match_method = 1;
  ASSERT_TRUE(get_template_pair_match_list());
  ASSERT_EQ(n_pair_matches, 5000);
  std::vector<float> all;
  for (int32_t i = 1; i <= 111; ++i)
    for (int32_t j = i + 1; j <= 111; ++j) all.push_back(float(j - i));
  ASSERT_EQ(all.size(), 6105u);
  std::sort(all.begin(), all.end());
  all.resize(5000);
  EXPECT_EQ(listed_values(), all);
  for (int32_t e = 1; e <= n_pair_matches; ++e)
    EXPECT_EQ(pair_match_value[e], float(pair_match_second[e] - pair_match_first[e]));
  // Largest-first measures keep the largest: negated distance by method 6's
  // sign is not at hand, so fake the adjacency as the distance.
  sorting_hooks.pc_adjacency_measure = [](int32_t a, int32_t b, float& r, int32_t) { r = float(b - a); };
  match_method = 7;
  ASSERT_TRUE(get_template_pair_match_list());
  ASSERT_EQ(n_pair_matches, 5000);
  std::vector<float> largest;
  for (int32_t i = 1; i <= 111; ++i)
    for (int32_t j = i + 1; j <= 111; ++j) largest.push_back(float(j - i));
  std::sort(largest.rbegin(), largest.rend());
  largest.resize(5000);
  EXPECT_EQ(listed_values(), largest);
}

TEST_F(PairMatchList, SerialAndParallelGiveOneList) {
  // Equal values in plenty (integer distances, a faked measure with ties):
  // both builders list the same pairs in the same order, whatever the
  // thread count.
  make_line_of_clusters(111);
  sorting_hooks.doublet_measure = [](int32_t a, int32_t b, float& r, float) { r = float((a + b) % 7); };
  for (int32_t method : {1, 5}) {
    match_method = method;
    multi_threaded = false;
    ASSERT_TRUE(get_template_pair_match_list());
    const auto serial = listed_pairs();
    const auto serial_values = listed_values();
    multi_threaded = true;
    for (int threads : {2, 8}) {
      omp_set_num_threads(threads);
      std::vector<int32_t> seen;
      ASSERT_TRUE(get_template_pair_match_list_threaded([&](int32_t p) { seen.push_back(p); }));
      EXPECT_EQ(listed_pairs(), serial) << method << " " << threads;
      EXPECT_EQ(listed_values(), serial_values);
      ASSERT_FALSE(seen.empty());
      EXPECT_EQ(seen.back(), 100);
      EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    }
    omp_set_num_threads(omp_get_num_procs());
  }
}

TEST_F(PairMatchList, AdjacencyOfRealClustersSerialAndParallel) {
  // Unit 1's events split between clusters 1 and 3 by parity, unit 2's in
  // cluster 2: the adjacency list is the same serially and in parallel,
  // and each value is the measure of its pair.
  two_units::make_cluster(300);
  default_pc_settings();
  int32_t seen1 = 0;
  for (int32_t e = 1; e <= n_events; ++e)
    event_cluster[e] = two_units::event_unit[size_t(e)] == 2 ? 2 : (seen1++ % 2 == 0 ? 1 : 3);
  n_clusters = 3;
  for (int32_t k = 1; k <= 3; ++k) make_cluster_template(k);
  get_all_template_channels();
  sorting_hooks.pc_adjacency_measure = pc_adjacency_measure;
  match_method = 7;
  ASSERT_TRUE(get_template_pair_match_list());
  const auto serial = listed_pairs();
  const auto values = listed_values();
  ASSERT_GE(n_pair_matches, 1);
  multi_threaded = true;
  omp_set_num_threads(3);
  ASSERT_TRUE(get_template_pair_match_list_threaded());
  omp_set_num_threads(omp_get_num_procs());
  EXPECT_EQ(listed_pairs(), serial);
  EXPECT_EQ(listed_values(), values);
  for (int32_t e = 1; e <= n_pair_matches; ++e) {
    float v = -9.0f;
    pc_adjacency_measure(pair_match_first[e], pair_match_second[e], v, 0);
    EXPECT_EQ(pair_match_value[e], v);
  }
}

}  // namespace
