// Alignment sharpness and alignment cleaning: the curvature of a known
// difference table, the edge of the shift table, the score table and its
// threshold, marking and removing on a sorted recording, and the same
// result for any thread count.
#include "review/alignment_cleaning.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "core/cluster_events.h"
#include "core/review_settings.h"
#include "lost_events_fixture.h"
#include "review/alignment_sharpness.h"

namespace {

using lost_events_test::capture_events;
using lost_events_test::EventState;
using lost_events_test::restore_events;

TEST(AlignmentScore, TableOfCurvatureAndTemplateRms) {
  struct Case {
    float c, rms, score;
  };
  const Case cases[] = {
      {1.0f, 1.0f, 4.3f},       // 5 (2 - 1.14 + 0)
      {10.0f, 16.0f, 3.6f},     // 5 (2 - 2.28 + 1)
      {100.0f, 0.0f, 20.0f},    // flat template: 5 (2 + 2)
      {0.01f, 1.0f, -5.7f},     // 5 (2 - 1.14 - 2)
      {0.0f, 1.0f, 0.0f},       // no curvature scores 0
      {-1.0f, 1.0f, 0.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(alignment_score(c.c, c.rms), c.score, 1e-4f) << c.c << " " << c.rms;
}

TEST(AlignmentScore, CurvatureOneIsBelowTheDefaultThresholdExactlyWhenRmsQuarterPowerExceeds1_5Over1_14) {
  const float boundary = std::pow(1.5f / 1.14f, 4.0f);  // about 2.9975
  const float threshold = 2.5f;
  EXPECT_TRUE(threshold > alignment_score(1.0f, boundary * 1.001f));
  EXPECT_FALSE(threshold > alignment_score(1.0f, boundary * 0.999f));
}

// A two-channel silent recording, a one-point template of height 40 on
// channel 1 and an event whose single voltage sample of 40 lies `offset`
// samples after the template point's place: the table is 0 at the shift
// that lines them up and 2 x 40² / P wherever both points show.
class SharpnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cluster_test::make_line_recording(2, 4000, 25.0f, 0.0f);
    n_clusters = 1;
    pc_test::set_list(1, {1});
    points = n_template_points;
    pc_test::set_template(1, 1, [&](int32_t p) { return p == points / 2 ? 40.0f : 0.0f; });
    ws = int32_t(std::trunc(float(sampling_frequency) * template_window_start_ms / 1000.0f));
  }
  void TearDown() override { cluster_test::close_all(); }

  float curvature_with_spike_at(int32_t offset) {
    clear_event_list();
    cluster_test::add_event(2000, 0.0f, 1, 1);
    for (int64_t s = 1; s <= n_samples; ++s) voltage_data(s, 1) = 0;
    voltage_data(2000 + ws + points / 2 - 1 + offset, 1) = 40;
    float c = -1.0f;
    const int32_t list[] = {1};
    event_alignment_sharpness(1, 1, list, c);
    return c;
  }

  int32_t points = 0, ws = 0;
};

TEST_F(SharpnessTest, CurvatureIsTheSecondDifferenceAtTheMinimumAndZeroAtTheTableEdge) {
  realignment_window_ms = 0.5f;  // W = 15 at 30 kHz
  ASSERT_EQ(sharpness_shift_window(), 15);
  const float side = 2.0f * 40.0f * 40.0f / float(points);
  struct Case {
    int32_t offset;
    float curvature;
  };
  const Case cases[] = {
      {0, 2.0f * side},   // minimum at shift 0: |0 - side - side|
      {14, 2.0f * side},  // one inside the edge
      {15, 0.0f},         // best shift on the edge: no spurious curvature
      {-15, 0.0f},
      {40, 0.0f},         // no fit anywhere: the first (edge) shift wins ties
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(curvature_with_spike_at(c.offset), c.curvature) << c.offset;
}

TEST_F(SharpnessTest, ShiftTableGrowsWithTheWindowBeyondFiftySamples) {
  realignment_window_ms = 2.5f;  // W = 75
  ASSERT_EQ(sharpness_shift_window(), 75);
  const float side = 2.0f * 40.0f * 40.0f / float(points);
  EXPECT_FLOAT_EQ(curvature_with_spike_at(60), 2.0f * side);
  EXPECT_FLOAT_EQ(curvature_with_spike_at(75), 0.0f);
}

TEST_F(SharpnessTest, RawCurvatureStatisticsCountTheZerosTheLogarithmsLeaveOut) {
  // Three events of the current cluster, the spike lined up (curvature
  // 2 x side), on the table's edge (0) and lined up again.
  realignment_window_ms = 0.5f;
  const float c = 2.0f * 2.0f * 40.0f * 40.0f / float(points);
  clear_event_list();
  for (int64_t s = 1; s <= n_samples; ++s) voltage_data(s, 1) = 0;
  const int32_t offsets[] = {0, 15, 0};
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t t = 1000 + 1000 * i;
    cluster_test::add_event(t, 0.0f, 1, 1);
    voltage_data(t + ws + points / 2 - 1 + offsets[i], 1) = 40;
  }
  current_cluster = 1;
  float mean = -1.0f, sd = -1.0f;
  EXPECT_EQ(cluster_sharpness_statistics(mean, sd), 3);
  EXPECT_NEAR(mean, 2.0f * c / 3.0f, 1e-3f * c);
  EXPECT_NEAR(sd, c / std::sqrt(3.0f), 1e-3f * c);  // sqrt((2c² - 4c²/3) / 2)
  cluster_log_sharpness_statistics(mean, sd);
  EXPECT_NEAR(mean, std::log(c), 1e-5f);
  EXPECT_NEAR(sd, 0.0f, 1e-2f);
}

TEST_F(SharpnessTest, NothingToCompareGivesZero) {
  float c = -1.0f;
  cluster_test::add_event(2000, 0.0f, 1, 1);
  event_alignment_sharpness(1, 1, {}, c);
  EXPECT_EQ(c, 0.0f);
  const int32_t bad[] = {0, 99};
  event_alignment_sharpness(1, 1, bad, c);
  EXPECT_EQ(c, 0.0f);
  event_alignment_sharpness(n_events + 1, 1, std::span<const int32_t>(), c);
  EXPECT_EQ(c, 0.0f);
}

// The correlation form against the current cluster's one-point template
// (40 at point P/2 of channel 1), with the event's samples placed by their
// shift from that point (the template window at shift 0 reaches less than
// 30 samples either way). A sample of 40 at shift o (|o| >= 30) and one of
// 20 at shift 0 give c(o) = 1600 and c(0) = 800, the norm sqrt(1600) x
// sqrt(20²) = 800, and the table -40/800 = -0.05 at o, -sqrt(800)/800 =
// -0.0354 at 0 and 0 elsewhere.
TEST_F(SharpnessTest, CorrelationFormTakesTheLowestLocalMinimumWithinFortyNineShifts) {
  ASSERT_LT(points - points / 2, 30);
  ASSERT_LT(points / 2, 30);
  current_cluster = 1;
  const int32_t list[] = {1};
  auto curvature = [&](std::vector<std::pair<int32_t, int16_t>> samples) {
    clear_event_list();
    cluster_test::add_event(2000, 0.0f, 1, 1);
    for (int64_t s = 1; s <= n_samples; ++s) voltage_data(s, 1) = 0;
    for (auto [shift, v] : samples) voltage_data(2000 + ws + points / 2 - 1 + shift, 1) = v;
    float c = -1.0f;
    event_alignment_sharpness_correlation(1, list, c);
    return c;
  };
  const float at_zero = std::sqrt(800.0f) / 800.0f;
  struct Case {
    std::vector<std::pair<int32_t, int16_t>> samples;
    float curvature;
  };
  const Case cases[] = {
      {{{30, 40}, {0, 20}}, 0.1f},             // |0 + 2 x 0.05 + 0|
      {{{-49, 40}, {0, 20}}, 0.1f},            // the outermost shift that counts
      {{{50, 40}, {0, 20}}, 2.0f * at_zero},   // shift 50 is no candidate: shift 0 wins
      {{{0, 40}}, 2.0f * 40.0f / 1600.0f},     // alone at 0: -40/1600 between zeros
      {{{-30, 20}, {0, 40}}, 2.0f * 40.0f / 1600.0f},  // c(0) = 1600 beats c(-30) = 800
  };
  for (const Case& c : cases) EXPECT_NEAR(curvature(c.samples), c.curvature, 1e-6f) << c.samples[0].first;
  // A flat record (the same product at every shift) has no minimum, and a
  // silent one no scale: the curvature stays as it was.
  clear_event_list();
  cluster_test::add_event(2000, 0.0f, 1, 1);
  for (int16_t level : {10, 0}) {
    for (int64_t s = 1; s <= n_samples; ++s) voltage_data(s, 1) = level;
    float c = -1.0f;
    event_alignment_sharpness_correlation(1, list, c);
    EXPECT_EQ(c, -1.0f) << level;
  }
}

class CleaningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rec = lost_events_test::make_lost_events_recording();
    // The noise events join cluster 1: they fit its template nowhere.
    for (int32_t e : rec.noise) event_cluster[e] = 1;
    mark_threshold = 2.5f;
  }
  void TearDown() override { cluster_test::close_all(); }
  lost_events_test::Recording rec;
};

TEST_F(CleaningTest, MarkingLabelsTheBadlyAlignedEventsTwoAndEveryOtherZeroTwiceAlike) {
  for (int32_t i = 1; i <= n_events; ++i) sub_cluster_assignments[i] = 1;  // earlier labels go
  int32_t removed = -1, marked = -1;
  alignment_clean_one_cluster(1, removed, marked, true);
  EXPECT_EQ(removed, 0);
  int32_t noise_marked = 0, spikes_marked = 0, spikes = 0;
  for (int32_t i = 1; i <= n_events; ++i) {
    if (event_cluster[i] != 1) {
      EXPECT_EQ(sub_cluster_assignments[i], 1) << "other clusters are not touched";
      continue;
    }
    EXPECT_TRUE(sub_cluster_assignments[i] == 0 || sub_cluster_assignments[i] == 2);
    const bool noise = std::find(rec.noise.begin(), rec.noise.end(), i) != rec.noise.end();
    if (noise) noise_marked += sub_cluster_assignments[i] == 2;
    else {
      ++spikes;
      spikes_marked += sub_cluster_assignments[i] == 2;
    }
  }
  EXPECT_EQ(marked, noise_marked + spikes_marked);
  EXPECT_GE(noise_marked, int32_t(rec.noise.size()) * 9 / 10);
  EXPECT_LE(spikes_marked, spikes / 10);
  const EventState once = capture_events();
  alignment_clean_one_cluster(1, removed, marked, true);
  EXPECT_TRUE(capture_events() == once);
}

// A cluster without template channels has no curvature to measure: its
// events score 0, so marking relabels every one of them (2 below a positive
// threshold, 0 at a negative one) whatever labels they had, twice alike,
// and removal at a positive threshold takes them all.
TEST_F(CleaningTest, AClusterWithoutTemplateChannelsScoresZero) {
  n_template_channels[2] = 0;
  const std::vector<int32_t> second = [] {
    std::vector<int32_t> v;
    for (int32_t i = 1; i <= n_events; ++i)
      if (event_cluster[i] == 2) v.push_back(i);
    return v;
  }();
  ASSERT_FALSE(second.empty());
  for (int32_t i : second) sub_cluster_assignments[i] = 1;
  int32_t cleaned = -1, marked = -1;
  alignment_clean_all_clusters({}, cleaned, marked, true);
  for (int32_t i : second) EXPECT_EQ(sub_cluster_assignments[i], 2) << i;
  const EventState once = capture_events();
  alignment_clean_all_clusters({}, cleaned, marked, true);
  EXPECT_TRUE(capture_events() == once) << "marking twice gives the same labels";
  mark_threshold = -1.0f;
  alignment_clean_all_clusters({}, cleaned, marked, true);
  for (int32_t i : second) EXPECT_EQ(sub_cluster_assignments[i], 0) << i;
  mark_threshold = 2.5f;
  const int32_t before = count_cluster_events(2);
  alignment_clean_all_clusters({}, cleaned, marked, false);
  EXPECT_EQ(count_cluster_events(2), 0);
  EXPECT_GE(cleaned, before);
}

TEST_F(CleaningTest, RemovingAfterMarkingTakesOnlyEventsStillBelowTheThreshold) {
  int32_t removed = 0, marked = 0, cleaned = 0;
  alignment_clean_all_clusters({}, cleaned, marked, true);
  ASSERT_GT(marked, 0);
  const EventState after_mark = capture_events();
  mark_threshold = -3.0f;  // a lower threshold: fewer events below it
  alignment_clean_all_clusters({}, cleaned, removed, false);
  EXPECT_EQ(removed, 0);
  EXPECT_GT(cleaned, 0);
  EXPECT_LT(cleaned, marked);
  int32_t still_marked_in_cluster = 0;
  for (int32_t i = 1; i <= n_events; ++i) {
    const size_t x = size_t(i - 1);
    if (event_cluster[i] == 0 && after_mark.cluster[x] != 0) {
      EXPECT_EQ(after_mark.label[x], 2) << "only marked events can fall below a lower threshold";
      EXPECT_EQ(sub_cluster_assignments[i], 0);
    } else {
      EXPECT_EQ(sub_cluster_assignments[i], after_mark.label[x]) << "survivors keep their labels";
      still_marked_in_cluster += event_cluster[i] > 0 && sub_cluster_assignments[i] == 2;
    }
  }
  EXPECT_EQ(still_marked_in_cluster, marked - cleaned);
}

TEST_F(CleaningTest, AClusterThatLosesEveryEventKeepsItsNumber) {
  mark_threshold = 1000.0f;
  const int32_t clustered = count_cluster_events(1) + count_cluster_events(2);
  int32_t cleaned = 0, marked = 0;
  std::vector<int32_t> seen;
  alignment_clean_all_clusters([&](int32_t p) { seen.push_back(p); }, cleaned, marked, false);
  EXPECT_EQ(n_clusters, 2);
  EXPECT_EQ(count_cluster_events(1) + count_cluster_events(2), 0);
  EXPECT_EQ(cleaned, clustered);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 100);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST_F(CleaningTest, AllClustersGiveTheSameEventsAndTemplatesForAnyThreadCount) {
  const EventState start = capture_events();
  auto run = [&](bool threads) {
    restore_events(start);
    for (int32_t k = 1; k <= n_clusters; ++k) rebuild_cluster_template(k);
    multi_threaded = threads;
    inner_threads_allowed = threads;
    int32_t cleaned = 0, marked = 0;
    alignment_clean_all_clusters({}, cleaned, marked, false);
    multi_threaded = false;
    inner_threads_allowed = false;
    std::vector<float> templates;
    for (int32_t k = 1; k <= n_clusters; ++k) {
      for (int32_t c = 1; c <= n_channels; ++c)
        for (int32_t p = 1; p <= n_template_points; ++p) templates.push_back(cluster_templates(k, c, p));
      templates.push_back(cluster_position[k].x);
      templates.push_back(cluster_position[k].y);
    }
    return std::make_pair(capture_events(), templates);
  };
  const auto serial = run(false);
  const auto parallel = run(true);
  EXPECT_TRUE(serial.first == parallel.first);
  EXPECT_EQ(serial.second, parallel.second);
  EXPECT_LT(count_cluster_events(1), int32_t(start.cluster.size()));
}

// Five events of unit A filed in cluster 2 (unit B): the test of the two
// clusters' curvatures lists every event of both, one line each, and moves
// the five back, since each fits A's template far better than B's.
TEST(SharpnessTestFile, ListsBothClustersAndMovesEventsToTheTemplateTheyFit) {
  const lost_events_test::Recording rec = lost_events_test::make_lost_events_recording();
  alignment_sd_limit = -1.0f;
  std::vector<int32_t> misfiled;
  for (int32_t i = 1; i <= n_events && misfiled.size() < 5; ++i)
    if (event_cluster[i] == 1 && i % 7 == 0) misfiled.push_back(i);
  ASSERT_EQ(misfiled.size(), 5u);
  for (int32_t e : misfiled) event_cluster[e] = 2;
  // Independent statistics of cluster 1 as it stands: ln of the positive
  // curvatures against its own template.
  double sum = 0.0, sum2 = 0.0;
  int32_t m = 0, listed = 0;
  for (int32_t i = 1; i <= n_events; ++i) {
    listed += event_cluster[i] == 1 || event_cluster[i] == 2;
    if (event_cluster[i] != 1) continue;
    float c = 0.0f;
    event_alignment_sharpness(i, 1, cluster_channel_list(1), c);
    if (c > 0.0f) sum += std::log(double(c)), sum2 += std::log(double(c)) * std::log(double(c)), ++m;
  }
  const double mean_a = sum / m, sd_a = std::sqrt((sum2 - sum * sum / m) / (m - 1));
  const int32_t first = [] {
    for (int32_t i = 1; i <= n_events; ++i)
      if (event_cluster[i] == 1 || event_cluster[i] == 2) return i;
    return 0;
  }();
  float c_first = 0.0f;
  event_alignment_sharpness(first, 1, cluster_channel_list(1), c_first);

  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("bw_sharpness_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "test sharpness values.dat").string();
  const lost_events_test::EventState before = capture_events();
  int32_t moved = -1;
  EXPECT_FALSE(write_template_sharpness_test(1, 2, moved, (dir / "none" / "x.dat").string()));
  EXPECT_TRUE(capture_events() == before) << "no file, no moves";
  ASSERT_TRUE(write_template_sharpness_test(1, 2, moved, path));
  EXPECT_EQ(moved, 5);
  for (int32_t e : misfiled) EXPECT_EQ(event_cluster[e], 1) << e;

  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  for (size_t from = 0, to; (to = text.find("\r\n", from)) != std::string::npos; from = to + 2)
    lines.push_back(text.substr(from, to - from));
  ASSERT_EQ(int32_t(lines.size()), listed);
  const std::regex layout(R"([ 0-9]{3}[01]  [ 0-9.-]{8}  [ 0-9.-]{8}  [ 0-9.-]{32})");
  int32_t flagged = 0;
  for (const std::string& l : lines) {
    ASSERT_TRUE(std::regex_match(l, layout)) << l;
    flagged += l[3] == '1';
  }
  EXPECT_EQ(flagged, int32_t(rec.unit_b.size()) + 5) << "the flag says cluster 2 as the line was written";
  EXPECT_NEAR(std::stod(lines[0].substr(6, 8)), std::log(double(c_first)), 6e-4);
  EXPECT_NEAR(std::stod(lines[0].substr(26, 8)), mean_a, 2e-4);
  EXPECT_NEAR(std::stod(lines[0].substr(34, 8)), sd_a, 2e-4);
  fs::remove_all(dir);
  cluster_test::close_all();
}

}  // namespace
