// Marking the current cluster's events: the four template-match scores on
// hand-made samples (a perfect match, a uniform deviation, the ten largest
// deviations, troughs only, curvature weights on a long template, points
// without spread), the channel sets, Invert and Unmark, and the waveform
// windows.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "../templates/cluster_fixture.h"
#include "../templates/pc_fixture.h"
#include "core/channel_neighbour_tables.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/review_settings.h"
#include "core/waveform_marks.h"
#include "review/event_marking.h"

namespace {

class EventMarking : public ::testing::Test {
 protected:
  void SetUp() override {
    cluster_test::make_line_recording(4, 20000, 25.0f, 0.0f);
    n_clusters = 1;
    current_cluster = 1;
    pc_test::set_list(1, {2, 1, 3});
    ws_ = int32_t(std::trunc(float(sampling_frequency) * template_window_start_ms / 1000.0f));
  }
  void TearDown() override {
    n_waveform_marks[1] = 0;
    cluster_test::close_all();
  }
  // Template value(p) with standard deviation sd on channel c of cluster 1.
  void set_template(int32_t c, const std::function<float(int32_t)>& value, float sd) {
    pc_test::set_template(1, c, value);
    pc_test::set_sd(1, c, [sd](int32_t) { return sd; });
  }
  // An event of cluster 1 at t whose sample at point p of channel c is
  // template - dev(c, p) x sd.
  int32_t add_event(int32_t t, const std::function<float(int32_t, int32_t)>& dev) {
    for (int32_t c = 1; c <= n_channels; ++c)
      for (int32_t p = 1; p <= n_template_points; ++p) {
        const float sd = template_sd(1, c, p);
        voltage_data(t + ws_ + p - 1, c) = int16_t(std::lround(cluster_templates(1, c, p) - dev(c, p) * sd));
      }
    return cluster_test::add_event(t, 0.0f, 2, 1);
  }
  int32_t ws_ = 0;
};

float flat(int32_t) { return 0.0f; }
float dip(int32_t p) { return p == 10 ? -100.0f : 0.0f; }

TEST_F(EventMarking, ScoresOfTheTemplateMatchMethods) {
  set_template(2, dip, 10.0f);
  std::vector<int32_t> only_centre{2};
  const int32_t perfect = add_event(1000, [](int32_t, int32_t) { return 0.0f; });
  const int32_t three = add_event(2000, [](int32_t, int32_t) { return 3.0f; });
  // One point 20 sd off, the others 1: the ten largest d² are 400 and nine 1s.
  const int32_t one_far = add_event(3000, [](int32_t, int32_t p) { return p == 5 ? 20.0f : 1.0f; });
  // Off by 5 sd only at the template's trough (point 10).
  const int32_t trough_only = add_event(4000, [](int32_t, int32_t p) { return p == 10 ? 5.0f : 0.0f; });
  struct Case {
    int32_t method, event;
    float score;
  };
  const Case cases[] = {
      {2, perfect, 0.0f},       {2, three, 3.0f},
      {3, three, 3.0f},         {3, one_far, std::sqrt((400.0f + 9.0f) / 10.0f)},
      {4, trough_only, 5.0f},   {4, perfect, 0.0f},
      // Curvature weights sit at points 9, 10 and 11 (|T" | = 100, 200, 100).
      {5, trough_only, std::sqrt(200.0f * 25.0f / 400.0f)},
  };
  for (const Case& c : cases) {
    const TemplateMatchScorer s(1, c.method, only_centre);
    EXPECT_NEAR(s.score(c.event), c.score, 1e-3f) << "method " << c.method << " event " << c.event;
  }
  // Method 3 with a five-point template: three interior points count, the
  // missing seven of the ten as 0.
  n_template_points = 5;
  const int32_t short_dev = add_event(5000, [](int32_t, int32_t p) { return float(p); });
  const TemplateMatchScorer s3(1, 3, only_centre);
  EXPECT_NEAR(s3.score(short_dev), std::sqrt((4.0f + 9.0f + 16.0f) / 10.0f), 1e-3f);
}

TEST_F(EventMarking, PointsThatCannotBeScored) {
  // Method 4 on a template without a strict trough: no point, no score.
  set_template(2, [](int32_t p) { return p <= 10 ? -float(p) : -10.0f; }, 10.0f);
  const int32_t e = add_event(1000, [](int32_t, int32_t) { return 4.0f; });
  EXPECT_TRUE(std::isnan(TemplateMatchScorer(1, 4, {2}).score(e)));
  // A flat template gives method 5 no weight.
  set_template(2, flat, 10.0f);
  EXPECT_TRUE(std::isnan(TemplateMatchScorer(1, 5, {2}).score(e)));
  // Points without spread are left out instead of dividing by 0.
  pc_test::set_sd(1, 2, [](int32_t p) { return p % 2 == 0 ? 0.0f : 10.0f; });
  const float s = TemplateMatchScorer(1, 2, {2}).score(e);
  EXPECT_TRUE(std::isfinite(s));
  pc_test::set_sd(1, 2, [](int32_t) { return 0.0f; });
  EXPECT_TRUE(std::isnan(TemplateMatchScorer(1, 2, {2}).score(e)));
}

TEST_F(EventMarking, CurvatureWeightsCoverLongTemplates) {
  // 151 points (a wide window at a high rate): the trough at point 120
  // still carries weight.
  n_template_points = 151;
  set_template(2, [](int32_t p) { return p == 120 ? -100.0f : 0.0f; }, 10.0f);
  const int32_t e = add_event(5000, [](int32_t, int32_t p) { return p == 120 ? 5.0f : 0.0f; });
  EXPECT_NEAR(TemplateMatchScorer(1, 5, {2}).score(e), std::sqrt(200.0f * 25.0f / 400.0f), 1e-3f);
}

TEST_F(EventMarking, MarkingByThresholdWithEachChannelSet) {
  for (int32_t c = 1; c <= 3; ++c) set_template(c, dip, 10.0f);
  const int32_t good = add_event(1000, [](int32_t, int32_t) { return 0.5f; });
  // Off on channel 3 only, a template channel but not a neighbour of 2 here.
  const int32_t bad_on_3 = add_event(2000, [](int32_t c, int32_t) { return c == 3 ? 6.0f : 0.0f; });
  channel_neighbours[2] = {1, 1, 0, 0, 0, 0, 0};
  std::vector<int32_t> set;
  marking_channel_set(1, 1, set);
  EXPECT_EQ(set, (std::vector<int32_t>{2}));
  marking_channel_set(1, 2, set);
  EXPECT_EQ(set, (std::vector<int32_t>{2, 1}));
  marking_channel_set(1, 3, set);
  EXPECT_EQ(set, (std::vector<int32_t>{2, 1, 3}));
  channel_neighbours[2] = {0, 0, 0, 0, 0, 0, 0};
  marking_channel_set(1, 2, set);
  EXPECT_EQ(set, (std::vector<int32_t>{2}));  // no neighbours: the centre alone

  mark_method = 2;
  mark_threshold = 2.5f;
  for (int32_t choice : {1, 2, 3}) {
    mark_channels = choice;
    mark_events_by_template_match();
    EXPECT_EQ(sub_cluster_assignments[good], 0);
    EXPECT_EQ(sub_cluster_assignments[bad_on_3], choice == 3 ? 1 : 0) << choice;
  }
}

TEST_F(EventMarking, InvertUnmarkAndNoCurrentCluster) {
  set_template(2, dip, 10.0f);
  std::vector<int32_t> ev;
  for (int16_t l : {0, 1, 2, 4, 7, 100}) {
    ev.push_back(add_event(1000 + 500 * int32_t(ev.size()), [](int32_t, int32_t) { return 0.0f; }));
    sub_cluster_assignments[ev.back()] = l;
  }
  const int32_t other = cluster_test::add_event(9000, 0.0f, 2, 2);
  sub_cluster_assignments[other] = 1;
  n_clusters = 2;
  invert_cluster_marks();
  const std::vector<int16_t> inverted{1, 0, 2, 4, 7, 100};
  for (size_t i = 0; i < ev.size(); ++i) EXPECT_EQ(sub_cluster_assignments[ev[i]], inverted[i]);
  invert_cluster_marks();
  EXPECT_EQ(sub_cluster_assignments[ev[0]], 0);
  EXPECT_EQ(sub_cluster_assignments[ev[1]], 1);
  EXPECT_EQ(sub_cluster_assignments[other], 1);  // another cluster's labels stay
  unmark_cluster_events();
  for (int32_t e : ev) EXPECT_EQ(sub_cluster_assignments[e], 0);
  EXPECT_EQ(sub_cluster_assignments[other], 1);
  // With no current cluster (the last one deleted) nothing is touched.
  current_cluster = 0;
  sub_cluster_assignments[ev[0]] = 3;
  invert_cluster_marks();
  unmark_cluster_events();
  mark_events_by_template_match();
  EXPECT_FALSE(mark_events_outside_windows());
  EXPECT_EQ(sub_cluster_assignments[ev[0]], 3);
}

TEST_F(EventMarking, WaveformWindows) {
  set_template(2, dip, 10.0f);
  // Events whose sample 5 after the alignment point is 40, 60 and 80.
  std::vector<int32_t> ev;
  for (int16_t v : {40, 60, 80}) {
    const int32_t t = 1000 + 1000 * int32_t(ev.size());
    for (int32_t s = -20; s <= 20; ++s) voltage_data(t + s, 2) = s == 5 ? v : 0;
    ev.push_back(cluster_test::add_event(t, 0.0f, 2, 1));
  }
  EXPECT_FALSE(mark_events_outside_windows());  // no window: nothing done
  n_waveform_marks[1] = 1;
  waveform_mark_channel[1][0] = 2;
  waveform_mark_time[1][0] = 5.0f;
  waveform_mark_limits[1][0] = {50, 70};
  ASSERT_TRUE(mark_events_outside_windows());
  EXPECT_EQ(sub_cluster_assignments[ev[0]], 1);
  EXPECT_EQ(sub_cluster_assignments[ev[1]], 0);
  EXPECT_EQ(sub_cluster_assignments[ev[2]], 1);
  // Equal limits: nobody passes.
  waveform_mark_limits[1][0] = {60, 60};
  ASSERT_TRUE(mark_events_outside_windows());
  for (int32_t e : ev) EXPECT_EQ(sub_cluster_assignments[e], 1);
  // A window on no channel cannot be passed either.
  waveform_mark_limits[1][0] = {-1000, 1000};
  waveform_mark_channel[1][0] = 0;
  ASSERT_TRUE(mark_events_outside_windows());
  for (int32_t e : ev) EXPECT_EQ(sub_cluster_assignments[e], 1);
  // Nor one further from the alignment point than a sample index reaches
  // (a mark made at a tiny display scale), on either side.
  waveform_mark_channel[1][0] = 2;
  for (float far : {3.0e9f, -3.0e9f, 3.0e38f}) {
    for (int32_t e : ev) sub_cluster_assignments[e] = 0;
    waveform_mark_time[1][0] = far;
    ASSERT_TRUE(mark_events_outside_windows());
    for (int32_t e : ev) EXPECT_EQ(sub_cluster_assignments[e], 1) << far;
  }
}

}  // namespace
