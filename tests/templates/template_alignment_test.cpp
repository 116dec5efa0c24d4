// Template alignment: the feature shift table, moving events with carries,
// and the threaded realignment of every cluster matching the serial one.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cluster_fixture.h"
#include "templates/template_alignment.h"
#include "templates/template_builds.h"
#include "templates/cluster_refresh.h"
#include "core/cluster_events.h"
#include "platform/run_log.h"

namespace {

using namespace cluster_test;

class TemplateAlignment : public ::testing::Test {
 protected:
  void SetUp() override {
    make_line_recording(3, 4000, 100.0f, 0.0f);  // 30 kHz, 49 points, W = -24
    n_clusters = 1;
    one_channel_list(1, 2);
  }
  void TearDown() override { close_all(); }
  void one_channel_list(int32_t k, int32_t c) {
    template_channels(k, 1) = c;
    n_template_channels[k] = 1;
  }
  void main_template(std::initializer_list<std::pair<int32_t, float>> points, float base = 0.0f) {
    for (int32_t p = 1; p <= 49; ++p) cluster_templates.at(1, 2, p) = base;
    for (auto [p, v] : points) cluster_templates.at(1, 2, p) = v;
  }
};

TEST_F(TemplateAlignment, ShiftTableOnA49PointTemplate) {
  ASSERT_EQ(n_template_points, 49);
  struct Case {
    const char* what;
    int32_t method;
    std::vector<std::pair<int32_t, float>> points;
    float shift;
  } cases[] = {
      {"trough at the alignment point", 2, {{25, -100.0f}, {30, 40.0f}}, 0.0f},
      {"trough two points late", 2, {{27, -100.0f}, {33, 40.0f}}, 2.0f},
      {"equal troughs: the earliest", 2, {{27, -100.0f}, {30, -100.0f}}, 2.0f},
      {"peak", 1, {{20, 50.0f}, {27, -100.0f}}, -5.0f},
      {"largest |value|", 3, {{20, 50.0f}, {27, -100.0f}}, 2.0f},
      {"rising crossing -10 to +30", 4, {{24, -10.0f}, {25, 30.0f}}, -0.75f},
      {"steepest rise", 6, {{30, -60.0f}, {31, 20.0f}}, 5.0f},
      {"steepest fall", 7, {{22, 40.0f}, {23, -60.0f}}, -3.0f},
      {"unknown method", 0, {{27, -100.0f}}, 0.0f},
      {"unknown method", 10, {{27, -100.0f}}, 0.0f},
  };
  for (const auto& c : cases) {
    for (int32_t p = 1; p <= 49; ++p) cluster_templates.at(1, 2, p) = 0.0f;
    for (auto [p, v] : c.points) cluster_templates.at(1, 2, p) = v;
    EXPECT_NEAR(template_feature_shift(1, c.method), c.shift, 1e-5f) << c.what;
  }
  // A main channel that falls all the way has no rising step.
  for (int32_t p = 1; p <= 49; ++p) cluster_templates.at(1, 2, p) = 100.0f - 3.0f * p;
  EXPECT_EQ(template_feature_shift(1, 6), 0.0f);
}

TEST_F(TemplateAlignment, FurtherChannelsWeightedByTheirRange) {
  // Steepest rise at point 30 on the main channel (range 80) and, within
  // ±5 points, at point 32 on a further channel (range 60): position
  // (30·80 + 32·60) / 140.
  template_channels(1, 2) = 3;
  n_template_channels[1] = 2;
  main_template({{30, -60.0f}, {31, 20.0f}});
  cluster_templates.at(1, 3, 32) = -20.0f;
  cluster_templates.at(1, 3, 33) = 20.0f;
  cluster_templates.at(1, 3, 40) = -30.0f;  // a steeper rise beyond ±5 points does not count
  cluster_templates.at(1, 3, 41) = 30.0f;
  EXPECT_NEAR(template_feature_shift(1, 6), -25.0f + (30.0f * 80.0f + 32.0f * 60.0f) / 140.0f, 1e-4f);
}

TEST_F(TemplateAlignment, CentreOfGravityWeightsChannelsByDistance) {
  add_event(2000, 0.0f, 2, 1);
  // Channels 1 and 3 lie 100 µm from the main channel 2; 3 is masked and counts all the same.
  channel_masked[3] = true;
  main_template({{20, 10.0f}});
  cluster_templates.at(1, 3, 30) = 10.0f;
  const double w = std::exp(-0.5f);
  EXPECT_NEAR(template_feature_shift(1, 8), -25.0 + (20.0 * 100 + 30.0 * 100 * w) / (100 + 100 * w), 1e-4);
  // No energy anywhere: no shift (and no NaN).
  for (int32_t c = 1; c <= 3; ++c)
    for (int32_t p = 1; p <= 49; ++p) cluster_templates.at(1, c, p) = 0.0f;
  EXPECT_EQ(template_feature_shift(1, 8), 0.0f);
  EXPECT_EQ(template_feature_shift(1, 9), 0.0f);
}

TEST_F(TemplateAlignment, MovingEventsCarriesIntoWholeSamples) {
  struct Case {
    int32_t t;
    float o;
    double shift;
    int32_t t_after;
    float o_after;
  } cases[] = {
      {1000, -0.3f, 0.6, 1000, 0.3f},
      {1000, -0.3f, -2.0, 997, 0.7f},
      {100, 0.9f, -0.75, 100, 0.15f},
      {3, 0.2f, -5.0, 3, 0.2f},        // would leave the recording: stays
      {3995, 0.0f, 10.0, 3995, 0.0f},  // likewise at the end
  };
  for (const auto& c : cases) {
    clear_event_list();
    int32_t i = add_event(c.t, c.o, 2, 1);
    std::vector<int32_t> list{i};
    move_events_by(list, c.shift);
    EXPECT_EQ(event_time[i], c.t_after) << c.t << " " << c.shift;
    EXPECT_NEAR(event_time_offset[i], c.o_after, 1e-6f) << c.t << " " << c.shift;
  }
  // align_template moves every event of the cluster by the template's shift.
  clear_event_list();
  realign_method = 2;
  main_template({{27, -100.0f}});
  add_event(1000, 0.3f, 2, 1);
  add_event(1500, 0.0f, 1, 2);
  align_template(1);
  EXPECT_EQ(event_time[1], 1002);
  EXPECT_NEAR(event_time_offset[1], 0.3f, 1e-6f);
  EXPECT_EQ(event_time[2], 1500);  // another cluster's event stays
  // A shift of 0 (the trough at the alignment point) still brings every
  // offset into [0, 1): (1000, -0.3) becomes (999, 0.7); (1200, 0.4) stays.
  clear_event_list();
  main_template({{25, -100.0f}});
  ASSERT_EQ(template_feature_shift(1, 2), 0.0f);
  add_event(1000, -0.3f, 2, 1);
  add_event(1200, 0.4f, 2, 1);
  align_template(1);
  EXPECT_EQ(event_time[1], 999);
  EXPECT_NEAR(event_time_offset[1], 0.7f, 1e-6f);
  EXPECT_EQ(event_time[2], 1200);
  EXPECT_NEAR(event_time_offset[2], 0.4f, 1e-6f);
}

// Six units on a 12-channel line, 60 spikes each, their events near the
// troughs with a jitter of a few samples, unit u in cluster u+1 on channel
// 1+2u.
void make_six_jittered_units() {
  make_line_recording(12, 60000, 25.0f, 8.0f);
  std::mt19937 gen(11);
  std::uniform_int_distribution<int> jitter(-3, 3);
  n_clusters = 6;
  for (int32_t u = 0; u < 6; ++u) {
    float y = 12.0f + 50.0f * float(u);
    for (int32_t s = 0; s < 60; ++s) {
      double t = 400.0 + 990.0 * s + 37.0 * u + 0.3 * u;
      add_unit_spike(t, 0.0f, y, 150.0f + 20.0f * u);
      add_event(int32_t(t) + jitter(gen), 0.0f, 1 + 2 * u, u + 1);
    }
  }
}

// Six jittered units: the threaded and the serial realignment of every
// cluster give the same times, offsets, templates, lists and positions.
TEST(AlignAllTemplates, ThreadedMatchesSerial) {
  make_six_jittered_units();
  const std::vector<int32_t> t0(event_time.data(), event_time.data() + n_events + 1);
  const std::vector<float> o0(event_time_offset.data(), event_time_offset.data() + n_events + 1);
  struct Result {
    std::vector<int32_t> t;
    std::vector<float> o, templates, positions;
    std::vector<int32_t> lists;
  };
  auto run = [&](bool threaded) {
    std::copy(t0.begin(), t0.end(), event_time.data());
    std::copy(o0.begin(), o0.end(), event_time_offset.data());
    cluster_templates.reset(n_channels);
    template_sd.reset(n_channels);
    multi_threaded = threaded;
    inner_threads_allowed = threaded;
    align_all_templates();
    Result r;
    r.t.assign(event_time.data(), event_time.data() + n_events + 1);
    r.o.assign(event_time_offset.data(), event_time_offset.data() + n_events + 1);
    for (int32_t k = 1; k <= n_clusters; ++k) {
      for (int32_t c = 1; c <= n_channels; ++c)
        for (int32_t p = 1; p <= n_template_points; ++p)
          r.templates.push_back(cluster_templates(k, c, p)), r.templates.push_back(template_sd(k, c, p));
      r.positions.push_back(cluster_position[k].x), r.positions.push_back(cluster_position[k].y);
      for (int32_t j = 1; j <= n_template_channels[k]; ++j) r.lists.push_back(template_channels(k, j));
      r.lists.push_back(0);
    }
    return r;
  };
  Result serial = run(false), threaded = run(true);
  EXPECT_EQ(serial.t, threaded.t);
  EXPECT_EQ(serial.o, threaded.o);
  EXPECT_EQ(serial.templates, threaded.templates);
  EXPECT_EQ(serial.positions, threaded.positions);
  EXPECT_EQ(serial.lists, threaded.lists);
  // The realignment did something: most events moved off their jittered times.
  int32_t moved = 0;
  for (int32_t i = 1; i <= n_events; ++i) moved += (serial.t[size_t(i)] != t0[size_t(i)]);
  EXPECT_GT(moved, n_events / 2);
  // Each unit's cluster sits on its own channel.
  for (int32_t u = 0; u < 6; ++u) {
    int32_t centre = template_channels(u + 1, 1);
    EXPECT_TRUE(centre == 1 + 2 * u || centre == 2 + 2 * u) << "unit " << u << " centre " << centre;
  }
  close_all();
}

// The realignment asked to stop moves no event after the stop, leaves the
// clusters not yet begun as they were, and every cluster with the template,
// lists and position its events give (those make_all_templates makes from
// them). Six units as above, from templates made from the jittered events:
// stopped from the start, serially or in parallel, nothing changes; stopped
// before the fourth cluster of a serial run, clusters 1 to 3 end as in a
// whole run and the others as they were; stopped anywhere in a parallel
// run, each cluster has its events' templates.
TEST(AlignAllTemplates, AStopMovesNoMoreEventsAndLeavesEachClusterItsTemplate) {
  make_six_jittered_units();
  const std::vector<int32_t> t0(event_time.data(), event_time.data() + n_events + 1);
  const std::vector<float> o0(event_time_offset.data(), event_time_offset.data() + n_events + 1);
  struct Result {
    std::vector<int32_t> t;
    std::vector<float> o;
    std::vector<std::vector<float>> clusters;  // per cluster: templates, spreads, position, list
  };
  auto capture = [] {
    Result r;
    r.t.assign(event_time.data(), event_time.data() + n_events + 1);
    r.o.assign(event_time_offset.data(), event_time_offset.data() + n_events + 1);
    for (int32_t k = 1; k <= n_clusters; ++k) {
      std::vector<float> v;
      for (int32_t c = 1; c <= n_channels; ++c)
        for (int32_t p = 1; p <= n_template_points; ++p)
          v.push_back(cluster_templates(k, c, p)), v.push_back(template_sd(k, c, p));
      v.push_back(cluster_position[k].x), v.push_back(cluster_position[k].y);
      for (int32_t j = 1; j <= n_template_channels[k]; ++j) v.push_back(float(template_channels(k, j)));
      r.clusters.push_back(v);
    }
    return r;
  };
  // From the jittered events and their templates.
  auto start = [&] {
    std::copy(t0.begin(), t0.end(), event_time.data());
    std::copy(o0.begin(), o0.end(), event_time_offset.data());
    cluster_templates.reset(n_channels);
    template_sd.reset(n_channels);
    EXPECT_TRUE(make_all_templates());
  };
  start();
  const Result before = capture();
  auto run = [&](bool threaded, const std::function<bool()>& stop) {
    start();
    multi_threaded = threaded;
    inner_threads_allowed = threaded;
    align_all_templates({}, stop);
    return capture();
  };
  // The clusters' templates are those their events give.
  auto expect_templates_of_the_events = [&](const Result& r) {
    EXPECT_TRUE(make_all_templates());
    EXPECT_EQ(r.clusters, capture().clusters);
  };
  auto of_cluster = [](const std::vector<int32_t>& t, int32_t k) {
    std::vector<int32_t> v;
    for (int32_t i = 1; i <= n_events; ++i)
      if (event_cluster[i] == k) v.push_back(t[size_t(i)]);
    return v;
  };
  const Result whole = run(false, {});
  int32_t moved = 0;
  for (int32_t i = 1; i <= n_events; ++i) moved += whole.t[size_t(i)] != t0[size_t(i)];
  ASSERT_GT(moved, n_events / 2);
  ASSERT_NE(whole.clusters, before.clusters);

  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "parallel, stopped from the start" : "serial, stopped from the start");
    const Result stopped = run(threaded, [] { return true; });
    EXPECT_EQ(stopped.t, t0);
    EXPECT_EQ(stopped.o, o0);
    EXPECT_EQ(stopped.clusters, before.clusters);
  }

  {
    SCOPED_TRACE("serial, stopped before cluster 4");
    std::atomic<int32_t> asked{0};
    const Result part = run(false, [&] { return ++asked > 3; });
    for (int32_t k = 1; k <= 6; ++k) {
      SCOPED_TRACE("cluster " + std::to_string(k));
      EXPECT_EQ(of_cluster(part.t, k), of_cluster(k <= 3 ? whole.t : t0, k));
      EXPECT_EQ(part.clusters[size_t(k - 1)], (k <= 3 ? whole : before).clusters[size_t(k - 1)]);
    }
    expect_templates_of_the_events(part);
  }

  for (int32_t stop_after : {1, 4, 7, 10, 13}) {
    SCOPED_TRACE("parallel, stopped after " + std::to_string(stop_after) + " questions");
    std::atomic<int32_t> asked{0};
    const Result part = run(true, [&] { return ++asked > stop_after; });
    for (int32_t k = 1; k <= 6; ++k) {
      // A cluster's events moved only if it was begun, and all of them then.
      const std::vector<int32_t> now = of_cluster(part.t, k), was = of_cluster(t0, k);
      if (part.clusters[size_t(k - 1)] == before.clusters[size_t(k - 1)]) {
        EXPECT_EQ(now, was) << k;
      }
    }
    expect_templates_of_the_events(part);
  }
  close_all();
}

// The self-test runs the realignment twice from the state its restorer
// puts back: the same state gives the same offsets; a second state in which
// an unclustered event (which no alignment moves) has another offset
// differs in that one event; a restorer that fails stops it.
TEST(AlignAllTemplates, SelfTestComparesTwoRunsFromTheRestoredState) {
  make_line_recording(6, 30000, 25.0f, 6.0f);
  n_clusters = 2;
  for (int32_t s = 0; s < 40; ++s)
    for (int32_t u = 0; u < 2; ++u) {
      const double t = 500.0 + 700.0 * s + 300.0 * u;
      add_unit_spike(t, 0.0f, 25.0f + 75.0f * u, 160.0f);
      add_event(int32_t(t) + (s % 3) - 1, 0.0f, 2 + 3 * u, u + 1);
    }
  const int32_t loose = add_event(29000, 0.0f, 3, 0);
  const std::vector<int32_t> t0(event_time.data(), event_time.data() + n_events + 1);
  const std::vector<int32_t> c0(event_cluster.data(), event_cluster.data() + n_events + 1);
  int calls = 0;
  bool leave_one_out = false;
  auto restore = [&] {
    ++calls;
    std::copy(t0.begin(), t0.end(), event_time.data());
    std::copy(c0.begin(), c0.end(), event_cluster.data());
    for (int32_t i = 1; i <= n_events; ++i) event_time_offset[i] = 0.0f;
    if (leave_one_out && calls == 2) event_time_offset[loose] = 0.25f;
    note_event_list_changed();
    return true;
  };
  platform::run_log_clear();
  EXPECT_EQ(align_all_templates_self_test(restore), 0);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(platform::run_log_lines().back(), "no thread difference");
  calls = 0;
  leave_one_out = true;
  EXPECT_EQ(align_all_templates_self_test(restore), 1);
  EXPECT_EQ(platform::run_log_lines().back(), "thread difference for 1 events");
  EXPECT_EQ(align_all_templates_self_test([] { return false; }), -1);
  close_all();
}

}  // namespace
