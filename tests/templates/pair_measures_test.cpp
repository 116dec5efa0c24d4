// Cluster-pair match measures: template comparisons, shared channels and
// the no-overlap test, tetrode pairs, the rate bins, and each method of
// pair_measure with the upward measures faked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/pair_index.h"
#include "core/pair_lists.h"
#include "core/pair_settings.h"
#include "core/stage_hooks.h"
#include "event_record_layout.h"
#include "pc_fixture.h"
#include "replaced_hook.h"
#include "templates/pair_measures.h"
#include "templates/template_shift.h"

namespace {

using namespace pc_test;

class PairMeasures : public ::testing::Test {
 protected:
  ReplacedHook<SortingHooks> keep_sorting_hooks_{sorting_hooks};
  void SetUp() override {
    sorting_hooks = SortingHooks{};
    cluster_test::make_line_recording(8, 600000, 25.0f, 0.0f, 20000);  // 30 s
    n_clusters = 3;
    set_list(1, {1, 2, 3});
    set_list(2, {1, 2, 3});
    for (int32_t ch = 1; ch <= 8; ++ch) {
      set_template(1, ch, [ch](int32_t p) { return float(ch) * std::sin(0.4f * float(p)); });
      set_template(2, ch, [ch](int32_t p) { return float(ch) * std::sin(0.4f * float(p)); });
    }
  }
  void TearDown() override {
    cluster_test::close_all();
    n_bw_pairs = 0;
    electrode_type = 10;
  }
};

TEST_F(PairMeasures, IdenticalAndNegatedTemplates) {
  EXPECT_NEAR(template_correlation(1, 2, 0.0f, 0), 1.0f, 1e-6);
  EXPECT_EQ(template_rms_difference(1, 2, 0.0f, 0), 0.0f);
  EXPECT_EQ(shared_channel_fraction(1, 2), 1.0f);
  float r = 0.0f;
  EXPECT_FALSE(templates_dont_overlap(1, 2, 0.0f, 0, r));
  EXPECT_NEAR(r, 1.0f, 1e-6);
  for (int32_t ch = 1; ch <= 8; ++ch) set_template(2, ch, [ch](int32_t p) { return -float(ch) * std::sin(0.4f * float(p)); });
  EXPECT_NEAR(template_correlation(1, 2, 0.0f, 0), -1.0f, 1e-6);
  EXPECT_TRUE(templates_dont_overlap(1, 2, 0.0f, 0, r));
  // rms of 2 x the template over 3 channels, µV (uv_per_bit 1).
  double ss = 0.0;
  for (int32_t ch = 1; ch <= 3; ++ch)
    for (int32_t p = 1; p <= n_template_points; ++p) ss += std::pow(2.0 * ch * std::sin(0.4 * p), 2);
  EXPECT_NEAR(template_rms_difference(1, 2, 0.0f, 0), std::sqrt(ss / (3.0 * n_template_points)), 1e-3);
  // Zero templates: 0, not 0/0.
  for (int32_t ch = 1; ch <= 8; ++ch) set_template(2, ch, [](int32_t) { return 0.0f; });
  EXPECT_EQ(template_correlation(1, 2, 0.0f, 0), 0.0f);
}

TEST_F(PairMeasures, SharedChannelsDecideOverlap) {
  // Lists (1, 2, 3, 4) and (3, 4, 5, 6): 2 shared of 6, fraction 1/3; the
  // pair does not overlap when the correlation is below 1.1 - 1/3.
  set_list(1, {1, 2, 3, 4});
  set_list(2, {3, 4, 5, 6});
  EXPECT_NEAR(shared_channel_fraction(1, 2), 1.0f / 3.0f, 1e-6);
  float r = 0.0f;
  const bool dont = templates_dont_overlap(1, 2, 0.0f, 0, r);
  EXPECT_EQ(dont, r < 1.1f - 1.0f / 3.0f);
  set_list(2, {7, 8});
  EXPECT_EQ(shared_channel_fraction(1, 2), 0.0f);
  EXPECT_TRUE(templates_dont_overlap(1, 2, 0.0f, 0, r));
}

TEST_F(PairMeasures, ShiftedTemplateIsReadAtPPlusShift) {
  // Cluster 2's template is cluster 1's two points earlier: read at p + 2
  // it matches.
  for (int32_t ch = 1; ch <= 8; ++ch)
    set_template(2, ch, [ch](int32_t p) { return float(ch) * std::sin(0.4f * float(p - 2)); });
  const float unshifted = template_correlation(1, 2, 0.0f, 0);
  const float shifted = template_correlation(1, 2, 2.0f, 2);
  EXPECT_LT(unshifted, 0.8f);
  EXPECT_GT(shifted, 0.95f);  // all but the last two points match
  EXPECT_EQ(template_correlation(1, 2, 2.0f, 9), unshifted);  // neither cluster: both unshifted
}

TEST_F(PairMeasures, TetrodesOnDifferentGroups) {
  electrode_type = 4;
  for (int32_t ch = 1; ch <= 8; ++ch) channel_group[ch] = (ch - 1) / 4 + 1;
  set_list(2, {5, 6});
  for (int32_t m = 1; m <= 7; ++m) EXPECT_EQ(pair_measure(MatchMethod(m), 1, 2, 0.0f, 0, 0), 1000.0f) << m;
  float r = 0.0f;
  EXPECT_TRUE(templates_dont_overlap(1, 2, 0.0f, 0, r));
  EXPECT_EQ(r, -1.0f);
  set_list(2, {2, 3});
  EXPECT_FALSE(templates_dont_overlap(1, 2, 0.0f, 0, r));
  EXPECT_NEAR(r, template_correlation(1, 2, 0.0f, 0), 1e-6);
}

TEST_F(PairMeasures, PairOverlapFlagsOfAllPairsAreThoseOfTheShiftAndTestOfEachPair) {
  // Eight clusters: 1 to 4 with events and templates (2 is 1 displaced by
  // three points on partly shared channels, so the shift decides its flag; 3
  // is 1 negated; 4 lies on the far channels), 5 with a template of zeros,
  // 6 to 8 with no template (6 and 7 on a list naming channel 1 twice, so
  // their shared fraction is 2 and the test fails even at correlation 0).
  pair_shift_alignment = true;
  n_clusters = 8;
  const int32_t events[] = {0, 30, 20, 12, 8, 0, 0, 0, 0};
  for (int32_t k = 1; k <= 8; ++k)
    for (int32_t i = 0; i < events[k]; ++i) cluster_test::add_event(1000 + 400 * i + 7 * k, 0.0f, 1, k);
  set_list(1, {1, 2, 3, 4});
  set_list(2, {3, 4, 5, 6});
  set_list(3, {1, 2, 3});
  set_list(4, {5, 6, 7, 8});
  set_list(5, {1, 2, 3});
  set_list(6, {1, 1});
  set_list(7, {1, 1});
  set_list(8, {4, 5});
  for (int32_t ch = 1; ch <= 8; ++ch) {
    const float g = float(ch);
    set_template(1, ch, [g](int32_t p) { return g * std::exp(-std::pow(float(p) - 15.0f, 2.0f) / 8.0f); });
    set_template(2, ch, [g](int32_t p) { return g * std::exp(-std::pow(float(p) - 18.0f, 2.0f) / 8.0f); });
    set_template(3, ch, [g](int32_t p) { return -g * std::exp(-std::pow(float(p) - 15.0f, 2.0f) / 8.0f); });
    set_template(4, ch, [g](int32_t p) { return g * std::sin(0.4f * float(p)); });
    set_template(5, ch, [](int32_t) { return 0.0f; });
  }
  const int64_t pairs = 28;
  ASSERT_TRUE(ensure_pair_capacity(pairs + 1));
  float r = 0.0f;
  // The shift matters for pair (1, 2): unshifted the test says apart.
  ASSERT_TRUE(templates_dont_overlap(1, 2, 0.0f, 2, r));
  for (int32_t electrode : {10, 4}) {
    SCOPED_TRACE("electrode type " + std::to_string(electrode));
    electrode_type = electrode;
    for (int32_t ch = 1; ch <= 8; ++ch) channel_group[ch] = electrode == 4 ? (ch - 1) / 4 + 1 : 0;
    int apart = 0;
    std::vector<bool> expected(size_t(pairs) + 1);
    for (int32_t a = 1; a < n_clusters; ++a)
      for (int32_t b = a + 1; b <= n_clusters; ++b) {
        float shift = 0.0f;
        int32_t shifted = b;
        get_template_shift(a, b, shift, shifted);
        expected[size_t(cluster_pair_index(a, b, n_clusters))] = templates_dont_overlap(a, b, shift, shifted, r);
      }
    for (int64_t k = 1; k <= pairs; ++k) bw_templates_dont_overlap[k] = !expected[size_t(k)];
    recompute_pair_overlap_flags();
    for (int32_t a = 1; a < n_clusters; ++a)
      for (int32_t b = a + 1; b <= n_clusters; ++b) {
        const int64_t k = cluster_pair_index(a, b, n_clusters);
        EXPECT_EQ(bw_templates_dont_overlap[k], expected[size_t(k)]) << a << "," << b;
        apart += expected[size_t(k)];
      }
    EXPECT_FALSE(expected[size_t(cluster_pair_index(1, 2, n_clusters))]);
    EXPECT_FALSE(expected[size_t(cluster_pair_index(6, 7, n_clusters))]);
    EXPECT_GT(apart, 0);
  }
  // One cluster has no pair; nothing is written.
  n_clusters = 1;
  bw_templates_dont_overlap[1] = true;
  recompute_pair_overlap_flags();
  EXPECT_TRUE(bw_templates_dont_overlap[1]);
}

TEST_F(PairMeasures, PairsOfEmptyClustersPassUnlessARepeatedChannelMakesTheFractionExceedOne) {
  // Six clusters without events (templates of zeros, correlation 0): the
  // test passes while shared / united + 0 < 1.1. Only (1, 3) fails: {1}
  // against {1, 1} shares 2 pairs of entries over a union of 1. (3, 4),
  // {1, 1} against {1}, shares 2 over a union of 2 and passes. In grouped
  // mode the main channels' groups decide: channels 1-2 in group 1, 3-4
  // in group 2, so only the pairs of cluster 5 (main channel 4) pass.
  n_clusters = 6;
  for (int32_t k = 1; k <= 6; ++k)
    for (int32_t ch = 1; ch <= 8; ++ch) set_template(k, ch, [](int32_t) { return 0.0f; });
  set_list(1, {1});
  set_list(2, {2, 3});
  set_list(3, {1, 1});
  set_list(4, {1});
  set_list(5, {4});
  set_list(6, {2});
  const int64_t pairs = 15;
  ASSERT_TRUE(ensure_pair_capacity(pairs + 1));
  struct Case {
    int32_t electrode;
    std::vector<std::pair<int32_t, int32_t>> failing;
  };
  const Case cases[] = {{10, {{1, 3}}},
                        {4, {{1, 2}, {1, 3}, {1, 4}, {1, 6}, {2, 3}, {2, 4}, {2, 6}, {3, 4}, {3, 6}, {4, 6}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("electrode type " + std::to_string(c.electrode));
    electrode_type = c.electrode;
    for (int32_t ch = 1; ch <= 8; ++ch) channel_group[ch] = (ch - 1) / 2 + 1;
    for (int64_t k = 1; k <= pairs; ++k) bw_templates_dont_overlap[k] = false;
    recompute_pair_overlap_flags();
    for (int32_t a = 1; a < n_clusters; ++a)
      for (int32_t b = a + 1; b <= n_clusters; ++b) {
        const bool fails = std::find(c.failing.begin(), c.failing.end(), std::make_pair(a, b)) != c.failing.end();
        EXPECT_EQ(bw_templates_dont_overlap[cluster_pair_index(a, b, n_clusters)], !fails) << a << "," << b;
      }
  }
}

TEST_F(PairMeasures, RateBins) {
  // (minutes, a's event at s, b's at s, r): events in one bin give a
  // constant series (r = 1); in two bins, r = -1. 250 minutes: 60 s bins;
  // 20 minutes: 12 s bins; 30 s: 0.3 s bins, the times in whole seconds,
  // so 0.1 s and 0.5 s both fall in the first bin and 1.2 s and 1.9 s in
  // bin 4 (1 s / 0.3 s).
  struct Case {
    float minutes;
    double ta, tb;
    float r;
  };
  for (Case c : {Case{250.0f, 10.0, 50.0, 1.0f}, Case{20.0f, 10.0, 50.0, -1.0f}, Case{20.0f, 1.0, 11.0, 1.0f},
                 Case{0.5f, 0.1, 0.5, 1.0f}, Case{0.5f, 0.05, 0.25, 1.0f}, Case{0.5f, 1.2, 1.9, 1.0f},
                 Case{0.5f, 0.9, 1.1, -1.0f}, Case{0.0f, 10.0, 50.0, 0.0f}}) {
    recording_duration = c.minutes;
    ASSERT_TRUE(ensure_event_capacity(2));
    event_time[1] = int32_t(c.ta * 20000.0);
    event_cluster[1] = 1;
    event_time[2] = int32_t(c.tb * 20000.0);
    event_cluster[2] = 2;
    n_events = 2;
    float r = 9.0f;
    rate_time_course_correlation(1, 2, r);
    EXPECT_EQ(r, c.r) << c.minutes << " min";
  }
  // Disjoint halves: a negative r, a positive "Rate complementarity".
  recording_duration = 20.0f;
  clear_event_list();
  for (int32_t i = 0; i < 400; ++i) cluster_test::add_event(int32_t((i + 0.5) * 3.0 * 20000), 0.0f, 1, i < 200 ? 1 : 2);
  float r = 0.0f;
  rate_time_course_correlation(1, 2, r);
  EXPECT_LT(r, -0.9f);
  EXPECT_NEAR(pair_measure(match_rate_complementarity, 1, 2, 0.0f, 0, 0), -r, 1e-6);
}

// On an event-based recording the counts over time follow the records'
// time stamps: 20 minutes in 12 s bins, cluster 1's spikes in the first
// ten minutes, cluster 2's in the last ten, on two channels whose records
// share their slots (the slot positions would put both at the start).
TEST_F(PairMeasures, RateBinsOfAnEventBasedRecordingFollowTheTimeStamps) {
  std::vector<event_record_layout::Spike> spikes;
  for (int32_t i = 0; i < 50; ++i) {
    spikes.push_back({1, 6000.0 + 12000.0 * i, 1});
    spikes.push_back({2, 606000.0 + 12000.0 * i, 2});
  }
  event_record_layout::Recording rec(spikes, 2, 32, 20000);
  const float duration = recording_duration;
  recording_duration = 20.0f;
  float r = 0.0f;
  rate_time_course_correlation(1, 2, r);
  EXPECT_NEAR(r, -1.0f, 1e-5f);
  recording_duration = duration;
}

TEST_F(PairMeasures, EveryMethod) {
  cluster_position[1] = {3.0f, 0.0f};
  cluster_position[2] = {0.0f, 4.0f};
  EXPECT_EQ(pair_measure(match_spatial_separation, 1, 2, 0.0f, 0, 0), 5.0f);
  EXPECT_EQ(pair_measure(match_cluster_overlap, 1, 2, 0.0f, 0, 0), -1.0f);  // no status lists
  ensure_pair_capacity(3);
  n_bw_pairs = 3;
  pair_overlap[cluster_pair_index(1, 2, 3)] = 0.25f;
  EXPECT_EQ(pair_measure(match_cluster_overlap, 2, 1, 0.0f, 0, 0), 0.25f);
  EXPECT_NEAR(pair_measure(match_template_correlation, 1, 2, 0.0f, 0, 0), 1.0f, 1e-6);
  EXPECT_EQ(pair_measure(match_rms_distance, 1, 2, 0.0f, 0, 0), 0.0f);
  // Upward measures: the hooks receive the window and the option.
  float window = 0.0f;
  int32_t option = -1;
  sorting_hooks.doublet_measure = [&](int32_t, int32_t, float& result, float w) { window = w, result = 0.5f; };
  sorting_hooks.pc_adjacency_measure = [&](int32_t, int32_t, float& result, int32_t o) { option = o, result = 0.75f; };
  EXPECT_EQ(pair_measure(match_doublet_pairs, 1, 2, 0.0f, 0, 0), 0.5f);
  EXPECT_EQ(window, 20.0f);
  EXPECT_EQ(pair_measure(match_pc_adjacency, 1, 2, 0.0f, 0, 6), 0.75f);
  EXPECT_EQ(option, 6);
  continuous_recording = false;
  treat_event_based_as_continuous = false;
  // Not applicable to a recording that is not continuous: -1, and the
  // measure is not asked.
  window = 0.0f;
  EXPECT_EQ(pair_measure(match_doublet_pairs, 1, 2, 0.0f, 0, 0), -1.0f);
  EXPECT_EQ(window, 0.0f);
  waveforms_at_their_times = true;  // read with the waveforms at their times: measured
  EXPECT_EQ(pair_measure(match_doublet_pairs, 1, 2, 0.0f, 0, 0), 0.5f);
  waveforms_at_their_times = false;
  continuous_recording = true;
  match_method = 4;
  EXPECT_EQ(pair_measure(1, 2, 0.0f, 0, 0), 0.0f);  // the setting's method
  match_method = 9;
  EXPECT_EQ(pair_measure(1, 2, 0.0f, 0, 0), 0.0f);
  match_method = 3;
}

}  // namespace
