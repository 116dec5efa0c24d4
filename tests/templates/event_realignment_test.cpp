// Event realignment: placement of a matched event, the match window, the
// five-attempt put-back of an event that never settles, feature methods.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "cluster_fixture.h"
#include "platform/workers.h"
#include "templates/event_realignment.h"
#include "core/pair_lists.h"
#include "core/stage_hooks.h"
#include "platform/run_log.h"
#include "replaced_hook.h"
#include "templates/template_alignment.h"
#include "templates/template_builds.h"
#include "templates/template_shift.h"

namespace {

using namespace cluster_test;

TEST(MatchPlacement, ParabolicVertexPlusHalfAStepWithCarry) {
  interpolation_depth = 10;
  struct Case {
    double vertex;  // of the parabola through D(-1), D(0), D(1)
    int32_t s_after;
    float f_after;
  } cases[] = {
      {0.0, 0, 0.05f},     // symmetric scores: half a sub-sample step
      {-0.02, 0, 0.03f},
      {-0.08, -1, 0.97f},  // carried to the previous sample
      {0.3, 0, 0.35f},
      {0.96, 1, 0.01f},    // carried to the next sample
  };
  for (const auto& c : cases) {
    auto D = [&](double x) { return (x - c.vertex) * (x - c.vertex); };
    int32_t s = 0;
    float f = 0.0f;
    parabolic_placement(D(-1), D(0), D(1), s, f);
    EXPECT_EQ(s, c.s_after) << c.vertex;
    EXPECT_NEAR(f, c.f_after, 1e-5f) << c.vertex;
  }
}

TEST(MatchWindow, CappedAt50AndEmptyBelowOneSample) {
  sampling_frequency = 30000;
  realignment_window_ms = 0.5f;
  EXPECT_EQ(realignment_window_samples(), 15);
  realignment_window_ms = 5.0f;
  EXPECT_EQ(realignment_window_samples(), 50);
  realignment_window_ms = 0.02f;
  EXPECT_EQ(realignment_window_samples(), 0);
  realignment_window_ms = 0.5f;
}

class EventRealignment : public ::testing::Test {
 protected:
  void SetUp() override {
    make_line_recording(2, 6000, 25.0f, 0.0f);
    n_clusters = 1;
    template_channels(1, 1) = 1;
    n_template_channels[1] = 1;
    // A smooth bump, zero at both ends of the 49-point template.
    for (int32_t p = 1; p <= 49; ++p) {
      double x = (p - 25) / 4.0;
      cluster_templates.at(1, 1, p) = float(std::lround(-200.0 * std::exp(-x * x)));
    }
  }
  void TearDown() override { close_all(); }
  // The template written into channel 1 with point 25 at sample t.
  void place_template_at(int32_t t) {
    for (int32_t p = 1; p <= 49; ++p) voltage_data(t - 24 + p - 1, 1) = int16_t(std::lround(cluster_templates(1, 1, p)));
  }
};

TEST_F(EventRealignment, ExactMatchGivesHalfAStepAndTheShiftFromTheOldOffset) {
  place_template_at(3000);
  int32_t i = add_event(3002, 0.3f, 1, 1);
  for (bool multiplicative : {false, true}) {
    event_time[i] = 3002, event_time_offset[i] = 0.3f;
    float shift = 0.0f;
    if (multiplicative)
      realign_event_multiplicative(i, 15, shift);
    else
      realign_event_rms(i, 15, shift);
    EXPECT_EQ(event_time[i], 3000) << multiplicative;
    EXPECT_NEAR(event_time_offset[i], 0.05f, 1e-4f) << multiplicative;
    EXPECT_NEAR(shift, 0.05f - 0.3f - 2.0f, 1e-4f) << multiplicative;
  }
  float shift = 1.0f;
  realign_event_rms(i, 0, shift);  // no window: nothing moves
  EXPECT_EQ(shift, 0.0f);
  n_template_channels[1] = 0;  // no template channel: nothing moves
  realign_event_rms(i, 15, shift);
  EXPECT_EQ(shift, 0.0f);
  EXPECT_EQ(event_time[i], 3000);
}

TEST_F(EventRealignment, SettlingEventKeptRestlessEventPutBackAfterFiveAttempts) {
  // Event 1: one copy of the template 2 samples away; it moves once and settles.
  place_template_at(1500);
  int32_t settles = add_event(1502, 0.0f, 1, 1);
  // Event 2: a train of bumps every 7 samples; every attempt finds the
  // earliest of several equal matches and moves far again.
  for (int32_t t = 3800; t <= 4400; t += 7)
    for (int32_t d = -3; d <= 3; ++d) voltage_data(t + d, 1) = int16_t(-200.0 * std::exp(-(d / 1.5) * (d / 1.5)));
  int32_t restless = add_event(4100, 0.4f, 1, 1);
  for (MatchKind kind : {MatchKind::rms, MatchKind::multiplicative}) {
    event_time[settles] = 1502, event_time_offset[settles] = 0.0f;
    event_time[restless] = 4100, event_time_offset[restless] = 0.4f;
    sliding_realign_events_in_cluster(1, kind);
    EXPECT_EQ(event_time[settles], 1500);
    EXPECT_NEAR(event_time_offset[settles], 0.05f, 1e-4f);
    EXPECT_EQ(event_time[restless], 4100);
    EXPECT_EQ(event_time_offset[restless], 0.4f);
  }
}

TEST_F(EventRealignment, FeatureMethodsRefineOnTheMainChannel) {
  // A trough at 2000 on channel 1; method 2 puts the event on it, method 8
  // on the v²-weighted centre of gravity (here the trough, with a fraction).
  place_template_at(2000);
  int32_t i = add_event(2004, 0.7f, 1, 1);
  realign_events_in_cluster(1, 2);
  EXPECT_EQ(event_time[i], 2000);
  EXPECT_NEAR(event_time_offset[i], 0.0f, 0.15f);
  event_time[i] = 2004;
  realign_events_in_cluster(1, 8);
  EXPECT_EQ(std::abs(event_time[i] - 2000) <= 1, true);
}

}  // namespace

namespace {

// Every cluster realigned by the event half's method, serial and threaded:
// the same times, offsets and templates.
TEST_F(EventRealignment, CurrentClusterMovedByAFractionWithTheCarryInTheOffset) {
  n_clusters = 2;
  const int32_t a = add_event(1000, 0.3f, 1, 1), b = add_event(2000, 0.7f, 1, 1), c = add_event(3000, 0.7f, 1, 2);
  const int32_t edge = add_event(n_samples, 0.9f, 1, 1);
  current_cluster = 1;
  int redraws = 0;
  ReplacedHook<ClusterStageHooks> keep{cluster_stage_hooks};
  cluster_stage_hooks.redraw_cluster_waveforms = [&] { ++redraws; };
  cluster_stage_hooks.redraw_current_cluster_pcs = [&] { ++redraws; };
  EXPECT_EQ(shift_current_cluster_events(0.5f), 2);
  EXPECT_EQ(event_time[a], 1000);
  EXPECT_NEAR(event_time_offset[a], 0.8f, 1e-6f);
  EXPECT_EQ(event_time[b], 2001);
  EXPECT_NEAR(event_time_offset[b], 0.2f, 1e-6f);
  EXPECT_EQ(event_time[c], 3000) << "another cluster's event stays";
  EXPECT_EQ(event_time[edge], n_samples) << "an event that would leave the recording stays";
  EXPECT_EQ(redraws, 2);
  // Backwards: 1000.8 - 1.25 = 999.55.
  shift_current_cluster_events(-1.25f);
  EXPECT_EQ(event_time[a], 999);
  EXPECT_NEAR(event_time_offset[a], 0.55f, 1e-5f);
}

// n units of 40 spikes on a line recording, one cluster each, their
// events up to 2 samples off the spikes; the templates made serially.
void make_units_to_realign(int32_t n) {
  using namespace cluster_test;
  make_line_recording(8, 40000, 25.0f, 6.0f);
  n_clusters = n;
  for (int32_t u = 0; u < n; ++u)
    for (int32_t s = 0; s < 40; ++s) {
      double t = 300.0 + 950.0 * s + 53.0 * u;
      add_unit_spike(t, 0.0f, 12.0f + 50.0f * float(u), 140.0f);
      add_event(int32_t(t) + (s % 5) - 2, 0.0f, 1 + 2 * u, u + 1);
    }
  multi_threaded = false;
  for (int32_t k = 1; k <= n; ++k) make_cluster_template(k);
}

TEST(RealignAllClusters, ThreadedMatchesSerial) {
  using namespace cluster_test;
  make_units_to_realign(4);
  const std::vector<int32_t> t0(event_time.data(), event_time.data() + n_events + 1);
  for (int32_t method : {2, 8, 10}) {
    std::vector<int32_t> times[2];
    std::vector<float> offsets[2], spreads[2];
    for (int run = 0; run < 2; ++run) {
      std::copy(t0.begin(), t0.end(), event_time.data());
      std::fill(event_time_offset.data(), event_time_offset.data() + n_events + 1, 0.0f);
      for (int32_t k = 1; k <= 4; ++k) make_cluster_template(k);
      multi_threaded = run == 1;
      realign_all_clusters(method);
      times[run].assign(event_time.data(), event_time.data() + n_events + 1);
      offsets[run].assign(event_time_offset.data(), event_time_offset.data() + n_events + 1);
      for (int32_t k = 1; k <= 4; ++k) spreads[run].push_back(template_spread(k));
    }
    EXPECT_EQ(times[0], times[1]) << method;
    EXPECT_EQ(offsets[0], offsets[1]) << method;
    EXPECT_EQ(spreads[0], spreads[1]) << method;
    EXPECT_NE(times[0], t0) << method;
  }
  close_all();
}

// The program's exit asks workers to stop after the first cluster of a
// "Realign All": that cluster is realigned with its template, the others
// are left exactly as they were.
TEST(RealignAllClusters, ExitLeavesTheClustersNotBegunAsTheyWere) {
  using namespace cluster_test;
  make_units_to_realign(3);
  const std::vector<int32_t> t0(event_time.data(), event_time.data() + n_events + 1);
  const float spread2 = template_spread(2), spread3 = template_spread(3);
  int32_t calls = 0;
  realign_all_clusters(8, [&calls](int32_t) {
    if (++calls == 1) platform::request_workers_stop();
  });
  platform::reset_workers_stop();
  int32_t moved[4] = {};
  for (int32_t e = 1; e <= n_events; ++e) moved[event_cluster[e]] += event_time[e] != t0[size_t(e)];
  EXPECT_GT(moved[1], 0);
  EXPECT_EQ(moved[2], 0);
  EXPECT_EQ(moved[3], 0);
  EXPECT_EQ(template_spread(2), spread2);
  EXPECT_EQ(template_spread(3), spread3);
  close_all();
}

// One cluster of 400 events realigned with the threads of its own loop
// (each thread moves its share of the events while the others look ahead at
// theirs): the same times and offsets as one thread gives. Under the thread
// sanitizer (scripts/tsan-split-engine.sh) no thread may read an event time
// that another writes.
TEST(SlidingRealignment, ThreadedLoopMatchesOneThread) {
  using namespace cluster_test;
  make_line_recording(4, 420000, 25.0f, 6.0f);
  n_clusters = 1;
  for (int32_t s = 0; s < 400; ++s) {
    double t = 400.0 + 1000.0 * s + 0.37 * (s % 7);
    add_unit_spike(t, 0.0f, 37.0f, 150.0f);
    add_event(int32_t(t) + (s % 5) - 2, 0.0f, 2, 1);
  }
  make_cluster_template(1);
  const std::vector<int32_t> t0(event_time.data(), event_time.data() + n_events + 1);
  const bool saved_inner = inner_threads_allowed, saved_multi = multi_threaded;
  const int saved_threads = omp_get_max_threads();
  std::vector<int32_t> times[2];
  std::vector<float> offsets[2];
  for (int run = 0; run < 2; ++run) {
    std::copy(t0.begin(), t0.end(), event_time.data());
    std::fill(event_time_offset.data(), event_time_offset.data() + n_events + 1, 0.0f);
    inner_threads_allowed = multi_threaded = run == 1;
    if (run == 1) omp_set_num_threads(std::max(4, omp_get_num_procs()));
    sliding_realign_events_in_cluster(1, MatchKind::rms);
    times[run].assign(event_time.data(), event_time.data() + n_events + 1);
    offsets[run].assign(event_time_offset.data(), event_time_offset.data() + n_events + 1);
  }
  inner_threads_allowed = saved_inner;
  multi_threaded = saved_multi;
  omp_set_num_threads(saved_threads);
  EXPECT_EQ(times[0], times[1]);
  EXPECT_EQ(offsets[0], offsets[1]);
  EXPECT_NE(times[0], t0);
  close_all();
}

// An event-based recording: one channel whose waveform records lie in
// slots of 64 samples from sample 100, each waveform in the first 32 (S =
// 32 at 30 kHz), records 1, 2 and 3 at 100, 164 and 228, their events at
// 116, 180 and 244. Record 2's spike peaks at 162, two samples before its
// waveform: its trough lies in the empty half of record 1's slot (as a
// filter spreads a spike there), its waveform holds the rising side.
// Record 3's spike peaks at 247, inside its waveform. Whatever moves the
// events of a cluster keeps each one inside its own record's waveform:
// record 2's event stays where it is, record 3's moves to its spike.
class EventBasedRealignment : public ::testing::Test {
 protected:
  void SetUp() override {
    make_line_recording(1, 400, 25.0f, 0.0f);
    continuous_recording = false;
    samples_per_event = 32;
    realignment_window_ms = 0.7f;  // 21 samples: record 2's spike lies within reach
    n_clusters = 1;
  }
  void TearDown() override {
    continuous_recording = true;
    samples_per_event = 0;
    close_all();
  }
  // The bump of the template (point 25 at the event) with its trough at t,
  // written from sample `from` on.
  static void bump_at(int32_t t, int32_t from, int32_t to) {
    for (int32_t s = std::max(from, t - 24); s <= std::min(to, t + 24); ++s) {
      double x = (s - t) / 4.0;
      voltage_data(s, 1) = int16_t(std::lround(-200.0 * std::exp(-x * x)));
    }
  }
  // The recording, the three events (as read: their read times kept) and
  // the template.
  void lay_out() {
    for (int32_t t = -250; t <= 400; ++t) voltage_data(t, 1) = 0;
    bump_at(116, 100, 131);
    bump_at(162, 138, 195);  // the trough and the falling side in the empty half
    bump_at(247, 228, 259);
    clear_event_list();
    for (int32_t t : {116, 180, 244}) add_event(t, 0.0f, 1, 1);
    template_channels(1, 1) = 1;
    n_template_channels[1] = 1;
    for (int32_t p = 1; p <= 49; ++p) {
      double x = (p - 25) / 4.0;
      cluster_templates.at(1, 1, p) = float(std::lround(-200.0 * std::exp(-x * x)));
    }
  }
};

TEST_F(EventBasedRealignment, EventsStayInTheirRecords) {
  ASSERT_EQ(n_template_points, 49);
  struct Case {
    const char* mover;
    std::function<void()> move;
    int32_t record_2, record_3;  // the events' times afterwards
  };
  const std::vector<Case> cases = {
      {"Realign all events, feature method (trough)", [] { realign_all_clusters(2); }, 180, 247},
      {"Realign all events, matching (squared difference)", [] { realign_all_clusters(9); }, 180, 247},
      {"Realign all events, matching (product)", [] { realign_all_clusters(10); }, 180, 247},
      {"Autosort's sliding realignment", [] { sliding_realign_events_in_cluster(1, MatchKind::rms); }, 180, 247},
      {"a template shift of -20 samples", [] { move_cluster_events_by(1, -20.0f); }, 180, 244},
      {"a template shift of -10 samples", [] { move_cluster_events_by(1, -10.0f); }, 170, 234},
      {"the template's alignment moving every event by -20", [] {
         const std::vector<int32_t> all = {1, 2, 3};
         move_events_by(all, -20.0);
       }, 180, 244},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mover);
    lay_out();
    c.move();
    EXPECT_EQ(event_time[2], c.record_2);
    EXPECT_EQ(event_time[3], c.record_3);
    for (int32_t i = 1; i <= 3; ++i) {
      const int32_t first = 100 + 64 * (i - 1);
      EXPECT_GE(event_time[i], first) << "event " << i << " before its record's waveform";
      EXPECT_LE(event_time[i], first + 31) << "event " << i << " after its record's waveform";
    }
  }
}

}  // namespace

// What a merge moves (the template shift, then the alignment of the merged
// cluster) leaves an event where it is when the move would take it out of
// the recording or out of its own record's waveform, and the run log says
// which: a shift of -20 takes every event in front of its record's
// waveform; one of -200 takes events 1 and 2 before the recording's first
// sample and event 3 into the slot of record 1; a template whose trough
// lies 20 points after the alignment point moves every event past its
// record's waveform.
TEST_F(EventBasedRealignment, TheRunLogSaysWhichEventsAMoveWouldTakeOutOfTheirRecords) {
  const std::string shift_head = " events of cluster 1 left in place: the template shift would move them ";
  const std::string align_head = " events of cluster 1 left in place: the alignment shift would move them ";
  struct Case {
    const char* what;
    std::function<void()> move;
    std::vector<std::string> lines;
  };
  auto template_shift = [](float shift) {
    return [shift] {
      ASSERT_TRUE(ensure_pair_capacity(1));
      n_bw_pairs = 1;
      n_shift_template[1] = 1;
      rms_template_shift[1] = shift;
      apply_template_shift(1, 2, 1);
    };
  };
  const std::vector<Case> cases = {
      {"a template shift of -20", template_shift(-20.0f), {"3" + shift_head + "out of their own waveform records"}},
      {"a template shift of -200",
       template_shift(-200.0f),
       {"2" + shift_head + "outside the recording", "1" + shift_head + "out of their own waveform records"}},
      {"the alignment of a template whose trough lies 20 points late",
       [] {
         realign_method = 2;
         for (int32_t p = 1; p <= 49; ++p) {
           const double x = (p - 45) / 4.0;
           cluster_templates.at(1, 1, p) = float(std::lround(-200.0 * std::exp(-x * x)));
         }
         align_template(1);
       },
       {"3" + align_head + "out of their own waveform records"}},
  };
  const int32_t method_before = realign_method;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lay_out();
    platform::run_log_clear();
    c.move();
    EXPECT_EQ(platform::run_log_lines(), c.lines);
    EXPECT_EQ(event_time[1], 116);
    EXPECT_EQ(event_time[2], 180);
    EXPECT_EQ(event_time[3], 244);
  }
  realign_method = method_before;
}
