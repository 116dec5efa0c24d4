// The review's readers of an event's samples on a spike-only recording
// laid out in waveform records (tests/own_time_recording.h): the marking
// scores and the waveform windows, the cluster sharpness, the alignment
// sharpness, and the reclaiming and re-matching of lost events. Each reads
// an event only in its own record (never in another channel's record of
// the same time stamp) and takes only the points that exist; an event with
// none is not judged, and one that none of the feature points' channels
// holds is not taken into a cluster.
// Expected values come from the recording's table and samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "core/autosort_settings.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/preferences.h"
#include "core/review_settings.h"
#include "core/split_settings.h"
#include "core/waveform_marks.h"
#include "detection/alignment_kernels.h"
#include "detection/detection_settings.h"
#include "own_time_recording.h"
#include "platform/run_log.h"
#include "review/alignment_cleaning.h"
#include "review/alignment_sharpness.h"
#include "review/cluster_measures.h"
#include "review/event_marking.h"
#include "review/reclaim_lost_events.h"
#include "review/rematch_lost_events.h"
#include "templates/pc_points.h"
#include "templates/template_builds.h"

namespace {

using own_time::position_on;
using own_time::RecordsLayoutTest;

constexpr int32_t lo = -9;  // offset of template point 1 (-0.3 ms at 32 kHz)

class OwnTimeReview : public RecordsLayoutTest {
 protected:
  void SetUp() override {
    RecordsLayoutTest::SetUp();
    kept_window_ = realignment_window_ms;
    kept_cluster_ = current_cluster;
    realignment_window_ms = 0.125f;  // 4 samples either way
    n_clusters = 2;
    set_list(1, {1, 2, 3});
    // Cluster 1's template: the trough shape of the recording, spread 5.
    for (int32_t c = 1; c <= own_time::channels; ++c)
      for (int32_t p = 1; p <= n_template_points; ++p) {
        const double x = double(lo + p - 1);
        cluster_templates.at(1, c, p) = float(-90.0 * std::exp(-x * x / 6.0) + 30.0 * std::exp(-(x - 5.0) * (x - 5.0) / 10.0));
        template_sd.at(1, c, p) = 5.0f + 0.25f * float(p);
      }
  }
  void TearDown() override {
    realignment_window_ms = kept_window_;
    current_cluster = kept_cluster_;
    clear_waveform_marks();
    RecordsLayoutTest::TearDown();
  }
  // Sample `at` of channel c relative to event i's place there.
  float value(int32_t i, int32_t c, int64_t at) const {
    return float(voltage_data(position_on(*rec_, i, c) + at, c));
  }

 private:
  float kept_window_ = 0.0f;
  int32_t kept_cluster_ = 0;
};

// Mark's scores: the RMS deviation from the template over the interior
// points of the channels of the event's own record; NaN when none of them
// is scored. (Event 4 was once read on channel 1 in the record of 104 ms
// and on channel 3 in its slot's record of 115 ms; events 2, 3 and 5 were
// then still read in the other channels' records of their time stamps.)
TEST_F(OwnTimeReview, MarkScoresTakeOnlyThePointsThatExist) {
  for (const std::vector<int32_t>& channels : {std::vector<int32_t>{1, 2, 3}, std::vector<int32_t>{3}}) {
    const TemplateMatchScorer scorer(1, 2, channels);
    for (int32_t i : events_of(1)) {
      double sum = 0.0;
      int64_t used = 0;
      for (int32_t c : channels) {
        if (position_on(*rec_, i, c) < 0) continue;
        for (int32_t p = 2; p <= n_template_points - 1; ++p) {
          const float dev = (cluster_templates(1, c, p) - value(i, c, lo + p - 1)) / template_sd(1, c, p);
          sum += double(dev * dev);
          ++used;
        }
      }
      const float score = scorer.score(i);
      if (used == 0) {
        EXPECT_TRUE(std::isnan(score)) << "event " << i << " has no record on channel 3";
      } else {
        EXPECT_FLOAT_EQ(score, float(std::sqrt(sum / double(used)))) << "event " << i;
      }
    }
  }
}

// Windows: an event is judged by a window only on a channel of its own
// record. A window on channel 1 five samples after the alignment point
// that passes channel 1's records of 104 and 110 ms but not that of 100 ms:
// events 2 and 5 pass, event 1 fails; events 3 (channel 2, 104 ms, whose
// time channel 1's record shares) and 4 (107 ms) are not judged by it.
TEST_F(OwnTimeReview, WindowsJudgeAnEventOnlyWhereItHasARecord) {
  current_cluster = 1;
  const int16_t at100 = own_time::sample_on(1, 1, 5), at104 = own_time::sample_on(1, 2, 5),
                at110 = own_time::sample_on(1, 3, 5);
  ASSERT_LT(at100, std::min(at104, at110) - 2);
  n_waveform_marks[1] = 1;
  waveform_mark_channel[1][0] = 1;
  waveform_mark_time[1][0] = 5.0f;
  waveform_mark_limits[1][0] = {std::min(at104, at110) - 1, std::max(at104, at110) + 1};
  ASSERT_TRUE(mark_events_outside_windows());
  const int16_t expected[] = {0, 1, 0, 0, 0, 0};  // events 1..5: only the 100 ms record fails
  for (int32_t i = 1; i <= 5; ++i) EXPECT_EQ(sub_cluster_assignments[i], expected[i]) << "event " << i;
}

// The cluster sharpness of an event: the mean squared difference from the
// template over the shifts of the realignment window, on the template
// channels that hold it at its own time, and its curvature at the best
// shift; and the alignment sharpness, in both of its forms.
TEST_F(OwnTimeReview, SharpnessTablesTakeOnlyTheChannelsWithARecord) {
  const std::vector<int32_t> channels = {1, 2, 3};
  const int32_t w = 4, points = n_template_points;
  for (int32_t i : events_of(1)) {
    SCOPED_TRACE("event " + std::to_string(i));
    // cluster_sharpness: table over s = -w..w, indexed -50..50.
    float table[101] = {};
    int32_t best = 0;
    double best_sum = 0.0;
    for (int32_t s = -w; s <= w; ++s) {
      double sum = 0.0;
      int64_t terms = 0;
      for (int32_t c : channels) {
        if (position_on(*rec_, i, c) < 0) continue;
        for (int32_t j = 1; j <= points; ++j) {
          const double d = double(cluster_templates(1, c, j)) - double(value(i, c, lo + s + j - 1));
          sum += d * d;
          ++terms;
        }
      }
      table[s + 50] = float(sum / double(terms));
      if (s == -w || sum < best_sum) best = s, best_sum = sum;
    }
    float delta = 0.0f, expected = 0.0f;
    interpolate_peak_parabolic(table, best, delta, expected);
    int32_t k = 0;
    float curvature = -1.0f;
    ASSERT_TRUE(cluster_sharpness(i, k, curvature));
    EXPECT_EQ(k, 1);
    EXPECT_FLOAT_EQ(curvature, expected);

    // event_alignment_sharpness: the same differences per shift, over
    // (channels held) x points, curvature at the lowest inside the table.
    std::vector<float> d(2 * size_t(w) + 1, 0.0f);
    int32_t used = 0;
    for (int32_t c : channels) {
      if (position_on(*rec_, i, c) < 0) continue;
      ++used;
      for (int32_t s = 0; s <= 2 * w; ++s) {
        float sum = 0.0f;
        for (int32_t p = 0; p < points; ++p) {
          const float diff = cluster_templates(1, c, p + 1) - value(i, c, lo - w + s + p);
          sum += diff * diff;
        }
        d[size_t(s)] += sum;
      }
    }
    for (float& x : d) x /= float(used) * float(points);
    int32_t b = 0;
    for (int32_t s = 1; s <= 2 * w; ++s)
      if (d[size_t(s)] < d[size_t(b)]) b = s;
    const float aligned = (b == 0 || b == 2 * w) ? 0.0f : std::fabs(2.0f * d[size_t(b)] - d[size_t(b - 1)] - d[size_t(b + 1)]);
    float c1 = -1.0f;
    event_alignment_sharpness(i, 1, channels, c1);
    EXPECT_FLOAT_EQ(c1, aligned);

    // The correlation form: shifts -50..50 of the template against the
    // event, normalised by both energies at shift 0.
    current_cluster = 1;
    std::vector<float> corr(101, 0.0f);
    float te = 0.0f, ee = 0.0f;
    for (int32_t c : channels) {
      if (position_on(*rec_, i, c) < 0) continue;
      for (int32_t p = 0; p < points; ++p) {
        te += cluster_templates(1, c, p + 1) * cluster_templates(1, c, p + 1);
        ee += value(i, c, lo + p) * value(i, c, lo + p);
      }
      for (int32_t s = 0; s <= 100; ++s) {
        float sum = 0.0f;
        for (int32_t p = 0; p < points; ++p) sum += cluster_templates(1, c, p + 1) * value(i, c, lo - 50 + s + p);
        corr[size_t(s)] += sum;
      }
    }
    const float norm = std::sqrt(te) * std::sqrt(ee);
    float t2[101];
    for (int32_t s = 0; s <= 100; ++s) {
      const float sign = corr[size_t(s)] > 0.0f ? 1.0f : corr[size_t(s)] < 0.0f ? -1.0f : 0.0f;
      t2[s] = -sign * std::sqrt(std::fabs(corr[size_t(s)])) / norm;
    }
    int32_t bc = -1;
    for (int32_t s = 1; s < 100; ++s)
      if (t2[s] < t2[s - 1] && t2[s] < t2[s + 1] && (bc < 0 || t2[s] < t2[bc])) bc = s;
    float expected_corr = 0.0f;
    if (bc >= 0) interpolate_peak_parabolic(t2, bc - 50, delta, expected_corr);
    float c2 = -1.0f;
    event_alignment_sharpness_correlation(i, channels, c2);
    EXPECT_FLOAT_EQ(c2, expected_corr);
  }
}

// Lost events offered to a cluster whose feature points all lie on
// channel 1: an unclustered event of channel 2 at a time channel 1 has no
// record of has no feature of its own, and is neither reclaimed nor
// re-matched (before, it was read in channel 1's record in its slot, one
// of the cluster's own spikes, and joined it); a lost event of channel 1
// comes back.
class OwnTimeLostEvents : public OwnTimeReview {
 protected:
  // 60 spikes of one unit on channel 1 every 2 ms (cluster 1), the 31st
  // left out of the cluster, and 8 unclustered spikes on channel 2 at odd
  // milliseconds, where channel 1 has no record.
  static std::vector<own_time::Spike> lost_spikes() {
    std::vector<own_time::Spike> sp;
    for (int32_t k = 0; k < 60; ++k) sp.push_back({1, 100.0 + 2.0 * k, k == 30 ? 0 : 1});
    for (int32_t k = 0; k < 8; ++k) sp.push_back({2, 101.0 + 2.0 * k, 0});
    return sp;
  }
  // The unit's waveform, a depth and small wiggles of its own per record.
  static int16_t unit_wave(int32_t c, int64_t k, int32_t p) {
    const double x = double(p - own_time::s / 2);
    const double depth = 90.0 + double((k * 37) % 11) - 5.0;
    const double wiggle = double(((k * 7 + p * 13 + c) % 5) - 2);
    return int16_t(std::lround(depth * (-std::exp(-x * x / 6.0) + 0.33 * std::exp(-(x - 5.0) * (x - 5.0) / 10.0)) + wiggle));
  }
  void SetUp() override {
    OwnTimeReview::SetUp();
    lay_out(lost_spikes(), unit_wave);
    n_clusters = 1;
    set_list(1, {1, 2});
    // Feature points on channel 1 only: its spreads rank far above channel 2's.
    for (int32_t p = 1; p <= n_template_points; ++p) {
      template_sd.at(1, 1, p) = 50.0f - float(std::abs(p - 10));
      template_sd.at(1, 2, p) = 1.0f;
    }
    kept_ = {pc_point_selection, pc_point_limit, n_pc_dimensions, reclaim_selectivity, lockout_distance_um};
    kept_flags_ = {use_spatiotemporal_lockout, multi_threaded, inner_threads_allowed};
    kept_sigma_ = starting_sigma;
    kept_norm_ = vscale_norm;
    kept_position_ = cluster_position[1];
    pc_point_selection = pc_points_max_variance;
    pc_point_limit = 5;
    n_pc_dimensions = 2;
    starting_sigma = 5.0f;
    vscale_norm = 1.0f;
    use_spatiotemporal_lockout = true;
    lockout_distance_um = 150;
    multi_threaded = false;
    inner_threads_allowed = false;
    cluster_position[1] = {0.0f, 0.0f};
    FeaturePoints points;
    select_pc_points(points, 1);
    for (int32_t c : points.channels) ASSERT_EQ(c, 1);
  }
  void TearDown() override {
    pc_point_selection = kept_[0];
    pc_point_limit = kept_[1];
    n_pc_dimensions = kept_[2];
    reclaim_selectivity = kept_[3];
    lockout_distance_um = kept_[4];
    use_spatiotemporal_lockout = kept_flags_[0];
    multi_threaded = kept_flags_[1];
    inner_threads_allowed = kept_flags_[2];
    starting_sigma = kept_sigma_;
    vscale_norm = kept_norm_;
    cluster_position[1] = kept_position_;
    OwnTimeReview::TearDown();
  }
  static constexpr int32_t lost_channel_1 = 31;  // the 31st spike of channel 1
  static constexpr int32_t first_channel_2 = 61;

 private:
  std::array<int32_t, 5> kept_{};
  std::array<bool, 3> kept_flags_{};
  float kept_sigma_ = 0.0f, kept_norm_ = 0.0f;
  ClusterXY kept_position_{};
};

TEST_F(OwnTimeLostEvents, AnEventWithoutAFeatureOfItsOwnIsNotReclaimed) {
  for (int32_t i = first_channel_2; i < first_channel_2 + 8; ++i) ASSERT_TRUE(is_reclaim_candidate(1, i)) << i;
  ASSERT_TRUE(is_reclaim_candidate(1, lost_channel_1));
  reclaim_selectivity = 1;
  int32_t n = 0;
  std::vector<int32_t> accepted;
  reclaim_cluster_lost_events(1, n, &accepted);
  EXPECT_EQ(accepted, std::vector<int32_t>{lost_channel_1});
  for (int32_t i = first_channel_2; i < first_channel_2 + 8; ++i) EXPECT_EQ(event_cluster[i], 0) << i;
}

TEST_F(OwnTimeLostEvents, AnEventWithoutAFeatureOfItsOwnIsNotRematched) {
  rematch_lost_events(1, 1);
  EXPECT_EQ(event_cluster[lost_channel_1], 1);
  for (int32_t i = first_channel_2; i < first_channel_2 + 8; ++i) EXPECT_EQ(event_cluster[i], 0) << i;
}

// Alignment cleaning on the recording with channel 2's spikes at an eighth
// of their size: cluster 1's template lies on its reference event's
// channel, 1, alone (cluster 2's on channel 3). Events 3 and 4 of cluster 1
// lie on channel 2, which holds no template point (event 3's time stamp is
// also that of channel 1's record 2, event 2's spike), and event 8 of
// cluster 2 as well: none of them can be scored, and no Mark or Remove
// judges them. Each run that meets them says how many. (Before, Remove
// took event 4 out of cluster 1 at the default threshold, as a score of
// 0, while the template-match marks left it unmarked.)
class OwnTimeCleaning : public OwnTimeReview {
 protected:
  static int16_t small_on_channel_2(int32_t c, int64_t k, int32_t p) {
    const int16_t v = own_time::wave(c, k, p);
    return c == 2 ? int16_t(v / 8) : v;
  }
  void SetUp() override {
    OwnTimeReview::SetUp();
    keep(mark_threshold);
    keep(mark_method);
    keep(mark_channels);
    keep(multi_threaded);
    keep(inner_threads_allowed);
    keep(current_cluster);
    multi_threaded = false;
    lay_out(own_time::spikes(), small_on_channel_2);
    clusters_ = {0};
    for (int32_t i = 1; i <= n_events; ++i) clusters_.push_back(event_cluster[i]);
  }
  void TearDown() override {
    for (int32_t i = 1; i <= n_events; ++i) sub_cluster_assignments[i] = 0;
    OwnTimeReview::TearDown();
  }
  static int32_t log_count(const std::string& line) {
    int32_t n = 0;
    for (const std::string& l : platform::run_log_lines()) n += l == line ? 1 : 0;
    return n;
  }
  // The clusters as the recording has them, every event labelled 1, and
  // their templates (a removal rebuilds those that lost events).
  void put_back_clusters() {
    for (int32_t i = 1; i <= n_events; ++i) event_cluster[i] = clusters_[size_t(i)], sub_cluster_assignments[i] = 1;
    ASSERT_TRUE(make_cluster_template(1));
    ASSERT_TRUE(make_cluster_template(2));
    ASSERT_EQ(n_template_channels[1], 1);
    ASSERT_EQ(template_channels(1, 1), 1);
    ASSERT_EQ(n_template_channels[2], 1);
    ASSERT_EQ(template_channels(2, 1), 3);
  }
  std::vector<int32_t> clusters_;
};

TEST_F(OwnTimeCleaning, AnEventItsTemplateChannelsDoNotHoldIsNeverJudged) {
  const std::vector<int32_t> unjudged = {3, 4, 8};
  auto judged = [&](int32_t i) { return std::find(unjudged.begin(), unjudged.end(), i) == unjudged.end(); };
  const std::string three = "3 events have no record on the template channels: not judged";
  // Remove at the default threshold: events 3, 4 and 8 stay.
  ASSERT_NO_FATAL_FAILURE(put_back_clusters());
  mark_threshold = 2.5f;
  platform::run_log_clear();
  int32_t cleaned = -1, marked = -1;
  alignment_clean_all_clusters({}, cleaned, marked, false);
  for (int32_t i : unjudged) EXPECT_EQ(event_cluster[i], clusters_[size_t(i)]) << "event " << i;
  EXPECT_EQ(log_count(three), 1);
  // Remove and Mark at a threshold that every score lies below: every
  // judged event goes (is marked 2), the others stay (are marked 0).
  for (bool mark : {false, true}) {
    SCOPED_TRACE(mark ? "Mark" : "Remove");
    ASSERT_NO_FATAL_FAILURE(put_back_clusters());
    mark_threshold = 1e6f;
    platform::run_log_clear();
    alignment_clean_all_clusters({}, cleaned, marked, mark);
    EXPECT_EQ(mark ? marked : cleaned, 5);
    for (int32_t i = 1; i <= n_events; ++i) {
      if (mark) {
        EXPECT_EQ(event_cluster[i], clusters_[size_t(i)]) << "event " << i;
        EXPECT_EQ(sub_cluster_assignments[i], judged(i) ? 2 : 0) << "event " << i;
      } else {
        EXPECT_EQ(event_cluster[i], judged(i) ? 0 : clusters_[size_t(i)]) << "event " << i;
      }
    }
    EXPECT_EQ(log_count(three), 1);
  }
  // View's Mark, every method, on cluster 1: events 1, 2 and 5 marked,
  // events 3 and 4 not, whichever the method; method 1 (realignment clean)
  // says so in the run log.
  current_cluster = 1;
  mark_channels = 3;
  for (int32_t method = 1; method <= 5; ++method) {
    SCOPED_TRACE("method " + std::to_string(method));
    ASSERT_NO_FATAL_FAILURE(put_back_clusters());
    mark_method = method;
    platform::run_log_clear();
    if (method == 1) {
      mark_threshold = 1e6f;
      int32_t removed = -1;
      alignment_clean_one_cluster(1, removed, marked, true);
      EXPECT_EQ(marked, 3);
      EXPECT_EQ(log_count("2 events have no record on the template channels: not judged"), 1);
    } else {
      mark_threshold = -1.0f;
      mark_events_by_template_match();
    }
    for (int32_t i : events_of(1)) EXPECT_EQ(sub_cluster_assignments[i] != 0, judged(i)) << "event " << i;
  }
}

}  // namespace
