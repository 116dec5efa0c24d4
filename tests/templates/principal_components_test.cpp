// Principal components of clusters and pairs: the scale, rows and columns
// written, degenerate clusters, the sub-sample step, the pair shift (the
// same as moving the shifted cluster's events), the pair row count and
// the caller's capacity, and two units in noise landing apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <limits>
#include <vector>

#include "core/pair_index.h"
#include "core/pair_lists.h"
#include "detection/alignment_kernels.h"
#include "pc_fixture.h"
#include "platform/run_log.h"
#include "templates/pc_points.h"
#include "templates/pc_sampling.h"
#include "templates/principal_components.h"
#include "templates/template_builds.h"

namespace {

using namespace pc_test;

constexpr float sentinel = -12345.0f;

class PrincipalComponents : public ::testing::Test {
 protected:
  void SetUp() override {
    cluster_test::make_line_recording(6, 60000, 25.0f, 4.0f, 30000);
    default_pc_settings();
    uv_per_bit = 0.5f;
    vscale_norm = 2.0f;
  }
  void TearDown() override {
    cluster_test::close_all();
    n_bw_pairs = 0;
  }
};

TEST_F(PrincipalComponents, ScaleAndSubSampleStep) {
  set_pc_voltage_scale();
  EXPECT_FLOAT_EQ(pc_voltage_scale.load(), 2.0f * 0.5f / (1.4142135f * 5.0f));
  interpolation_depth = 10;
  EXPECT_EQ(interpolation_step_of(-0.35f), -3);
  EXPECT_EQ(interpolation_step_of(0.99f), 9);
  EXPECT_EQ(interpolation_step_of(0.0f), 0);
  // Reads stay inside the record: an event at its very end is sampled at
  // the last readable place.
  EXPECT_EQ(sample_voltage(int64_t(max_vd_samples) + 500, 1, 3), sample_voltage(max_vd_samples - 6, 1, 3));
}

TEST_F(PrincipalComponents, RowsColumnsAndDegenerateClusters) {
  // One event: the covariance is zero, the eigenvectors unit vectors, so
  // each coordinate is one scaled feature value.
  pc_point_selection = -1;
  pc_point_limit = 3;
  n_pc_dimensions = 5;
  set_list(1, {2});
  set_sd(1, 2, [](int32_t p) { return p == 20 ? 9.0f : p == 30 ? 8.0f : p == 40 ? 7.0f : 1.0f; });
  const int32_t e = cluster_test::add_event(5000, 0.0f, 2, 1);
  n_clusters = 1;
  std::vector<float> pc(4 * 5, sentinel);  // room for 4 rows
  ASSERT_TRUE(cluster_principal_components(pc.data(), 4, 1));
  const float scale = pc_voltage_scale.load();
  const int32_t s0 = template_window_first_offset();
  const float features[3] = {float(voltage_data(event_time[e] + s0 + 19, 2)) * scale,
                             float(voltage_data(event_time[e] + s0 + 29, 2)) * scale,
                             float(voltage_data(event_time[e] + s0 + 39, 2)) * scale};
  std::vector<float> coords = {pc[0], pc[4], pc[8]};
  std::sort(coords.begin(), coords.end());
  std::vector<float> expected(features, features + 3);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(coords, expected);
  EXPECT_EQ(pc[12], 0.0f);  // columns 4 and 5: more dimensions than feature points
  EXPECT_EQ(pc[16], 0.0f);
  EXPECT_EQ(pc[1], sentinel);  // rows past the events keep their contents

  // No feature point (no template channel): every coordinate 0.
  n_template_channels[1] = 0;
  ASSERT_TRUE(cluster_principal_components(pc.data(), 4, 1));
  for (int32_t d = 0; d < 5; ++d) EXPECT_EQ(pc[size_t(d) * 4], 0.0f);
  // An empty cluster writes nothing.
  std::vector<float> untouched(2 * 5, sentinel);
  ASSERT_TRUE(cluster_principal_components(untouched.data(), 2, 3));
  for (float v : untouched) EXPECT_EQ(v, sentinel);
}

TEST_F(PrincipalComponents, RowsNeverPassTheCallersCapacity) {
  set_list(1, {3});
  for (int32_t ch = 1; ch <= 6; ++ch) set_template(1, ch, [](int32_t p) { return std::sin(float(p)); });
  for (int32_t i = 0; i < 10; ++i) cluster_test::add_event(1000 + 300 * i, 0.0f, 3, 1);
  n_clusters = 1;
  platform::run_log_clear();
  std::vector<float> pc(6 * 2, sentinel);
  ASSERT_TRUE(cluster_principal_components(pc.data(), 6, 1));  // 10 events, room for 6
  for (float v : pc) EXPECT_NE(v, sentinel);
  auto lines = platform::run_log_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), " possible mismatch with nevents 10 6");
}

TEST_F(PrincipalComponents, TwoUnitsLandApart) {
  // 120 spikes of each of two units (different sites and sizes) in noise:
  // the first component separates them.
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> frac(0.0f, 1.0f);
  std::vector<int32_t> unit;
  for (int32_t i = 0; i < 240; ++i) {
    const int32_t t = 500 + 240 * i;
    const bool first = i % 2 == 0;
    cluster_test::add_unit_spike(double(t), 0.0f, first ? 25.0f : 100.0f, first ? 150.0f : 90.0f);
    cluster_test::add_event(t, 0.0f, first ? 2 : 5, 1);
    unit.push_back(first ? 1 : 2);
  }
  n_clusters = 1;
  make_cluster_template(1);
  std::vector<float> pc(240 * 2);
  ASSERT_TRUE(cluster_principal_components(pc.data(), 240, 1));
  // The two units' means on component 1 lie many of their s.d.s apart.
  double m[3] = {0, 0, 0}, s2[3] = {0, 0, 0};
  for (int32_t i = 0; i < 240; ++i) m[unit[size_t(i)]] += pc[size_t(i)] / 120.0;
  for (int32_t i = 0; i < 240; ++i) s2[unit[size_t(i)]] += std::pow(pc[size_t(i)] - m[unit[size_t(i)]], 2) / 120.0;
  EXPECT_GT(std::fabs(m[1] - m[2]), 5.0 * (std::sqrt(s2[1]) + std::sqrt(s2[2])));
}

TEST_F(PrincipalComponents, ParallelSamplingGivesTheSameCoordinates) {
  // 2400 events (enough for the parallel loops over events) of a cluster
  // and of a pair, sampled serially and in parallel.
  set_list(1, {2, 3});
  set_list(2, {3, 4});
  for (int32_t ch = 1; ch <= 6; ++ch) {
    set_template(1, ch, [ch](int32_t p) { return float(ch) * std::sin(0.3f * float(p)); });
    set_template(2, ch, [ch](int32_t p) { return float(ch) * std::cos(0.3f * float(p)); });
  }
  for (int32_t i = 0; i < 2400; ++i) cluster_test::add_event(200 + 24 * i, 0.1f * float(i % 10), 3, i % 12 == 0 ? 2 : 1);
  n_clusters = 2;
  std::vector<std::vector<float>> cluster_runs, pair_runs;
  for (bool parallel : {false, true}) {
    multi_threaded = inner_threads_allowed = parallel;
    std::vector<float> pc(2200 * 2);
    ASSERT_TRUE(cluster_principal_components(pc.data(), 2200, 1));
    cluster_runs.push_back(pc);
    std::vector<float> pp(2400 * 2);
    int32_t rows = 2400;
    ASSERT_TRUE(pair_principal_components(pp.data(), rows, 1, 2, 0));
    EXPECT_EQ(rows, 2400);
    pair_runs.push_back(pp);
  }
  multi_threaded = inner_threads_allowed = false;
  EXPECT_EQ(cluster_runs[0], cluster_runs[1]);
  EXPECT_EQ(pair_runs[0], pair_runs[1]);
}

// Clusters 1 and 2: 30 spikes each of two units 40 µm apart, alternating,
// each event `offset` samples past its sample and on its unit's channel.
void two_spiking_clusters(float offset) {
  for (int32_t i = 0; i < 60; ++i) {
    const int32_t t = 400 + 700 * i;
    cluster_test::add_unit_spike(double(t) + double(offset), 0.0f, i % 2 ? 40.0f : 80.0f, 120.0f);
    cluster_test::add_event(t, offset, i % 2 ? 2 : 3, i % 2 ? 2 : 1);
  }
  n_clusters = 2;
  make_cluster_template(1);
  make_cluster_template(2);
}

TEST_F(PrincipalComponents, PairShiftIsTheSameAsMovingTheShiftedEvents) {
  // Cluster 1 (a) and cluster 2 (b). Run A: b's events at t with a stored
  // shift of exactly 1 sample on b. Run B: b's events at t + 1, no shift,
  // and b's template moved one point later, so that the pair template and
  // its feature points are those of run A. The coordinates agree exactly.
  two_spiking_clusters(0.3f);
  ensure_pair_capacity(1);
  n_bw_pairs = 1;
  const int32_t k = cluster_pair_index(1, 2, 2);
  rms_template_shift[k] = 1.0f;
  n_shift_template[k] = 2;
  std::vector<float> run_a(60 * 2), run_b(60 * 2);
  int32_t rows = 60;
  ASSERT_TRUE(pair_principal_components(run_a.data(), rows, 1, 2, 0));
  EXPECT_EQ(rows, 60);

  rms_template_shift[k] = 0.0f;
  n_shift_template[k] = 0;
  for (int32_t e = 1; e <= n_events; ++e)
    if (event_cluster[e] == 2) event_time[e] += 1;
  for (int32_t ch = 1; ch <= n_channels; ++ch)
    for (int32_t p = n_template_points; p >= 2; --p) cluster_templates.at(2, ch, p) = cluster_templates(2, ch, p - 1);
  rows = 60;
  ASSERT_TRUE(pair_principal_components(run_b.data(), rows, 1, 2, 0));
  for (size_t i = 0; i < run_a.size(); ++i) ASSERT_EQ(run_a[i], run_b[i]) << i;
}

TEST_F(PrincipalComponents, AShiftTheListsDoNotHoldIsNotApplied) {
  // The arrays keep a 7-sample shift of an earlier sort at the pair's index,
  // but no lists exist (n_bw_pairs 0, as after Convert channels to clusters
  // or Delete All): the coordinates are those without any shift. Once the
  // lists hold the pair, the shift counts.
  two_spiking_clusters(0.0f);
  ensure_pair_capacity(1);
  n_bw_pairs = 0;
  rms_template_shift[1] = 0.0f;
  n_shift_template[1] = 0;
  std::vector<float> clean(60 * 2), stale(60 * 2), held(60 * 2);
  int32_t rows = 60;
  ASSERT_TRUE(pair_principal_components(clean.data(), rows, 1, 2, 0));
  rms_template_shift[1] = 7.0f;
  n_shift_template[1] = 2;
  rows = 60;
  ASSERT_TRUE(pair_principal_components(stale.data(), rows, 1, 2, 0));
  EXPECT_EQ(stale, clean);
  n_bw_pairs = 1;
  rows = 60;
  ASSERT_TRUE(pair_principal_components(held.data(), rows, 1, 2, 0));
  EXPECT_NE(held, clean);
}

TEST_F(PrincipalComponents, PairRowsInEventOrder) {
  // 30 events of a, 20 of b interleaved with 10 of another cluster: 50
  // rows; the nevents count comes back; rows beyond stay untouched.
  set_list(1, {2});
  set_list(2, {3});
  for (int32_t i = 0; i < 60; ++i) cluster_test::add_event(300 + 500 * i, 0.0f, 2, i % 6 == 5 ? 3 : (i % 2 ? 2 : 1));
  n_clusters = 3;
  for (int32_t ch = 1; ch <= 6; ++ch) {
    set_template(1, ch, [](int32_t p) { return std::sin(0.2f * float(p)); });
    set_template(2, ch, [](int32_t p) { return std::cos(0.2f * float(p)); });
  }
  for (bool equal : {true, false}) {
    use_equal_numbers_for_overlap = equal;
    std::vector<float> pc(55 * 2, sentinel);
    int32_t rows = 55;
    ASSERT_TRUE(pair_principal_components(pc.data(), rows, 1, 2, 0));
    EXPECT_EQ(rows, 50);
    EXPECT_NE(pc[49], sentinel);
    EXPECT_EQ(pc[50], sentinel);
  }
}

}  // namespace
