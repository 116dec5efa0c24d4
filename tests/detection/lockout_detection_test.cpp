// Spatio-temporal lockout detection: the local-extremum rule, the five
// detection tests, the "Align to" step with its near-channel rejection,
// the lockout rule, the event limit, interrupts, and serial against
// parallel runs.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>

#include "detection/automatic_thresholds.h"
#include "detection/event_peak.h"
#include "detection/lockout_detection.h"
#include "core/event_records.h"
#include "core/template_settings.h"
#include "detection_fixture.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

using namespace detection_test;

namespace {

class Lockout : public ::testing::Test {
 protected:
  void SetUp() override {
    default_detection_settings();
    make_recording(3, 2000);
    line_layout(100.0f);  // 0, 100, 200 µm: neighbours near, 1 and 3 not
    make_near_channels();
  }
  void TearDown() override {
    close_recording_for_test();
    clear_event_list();
    default_detection_settings();
  }
};

TEST_F(Lockout, LocalExtremumRule) {
  set_samples(1, 100, {0, 50, 50, 50, 50, 50, 50, 10});  // peak + 5 equal, then lower
  EXPECT_TRUE(is_local_maximum(101, 1));
  set_samples(1, 200, {0, 50, 50, 50, 50, 50, 50, 50, 10});  // 6 equal: neither
  EXPECT_FALSE(is_local_maximum(201, 1));
  EXPECT_FALSE(is_local_minimum(201, 1));
  set_samples(1, 300, {0, -32768, 5});
  EXPECT_TRUE(is_local_minimum(301, 1));
  set_samples(1, 400, {0, 50, 60});  // rising: not a maximum
  EXPECT_FALSE(is_local_maximum(401, 1));
}

struct TestCase {
  const char* name;
  int method;
  float fixed_uv;
  int mode;
  std::vector<int> samples;  // from sample 100, sample tested 101
  bool passes;
};

TEST_F(Lockout, DetectionTests) {
  channel_upper_threshold[1] = 80.4f;  // automatic: trunc gives 80 and -80
  channel_lower_threshold[1] = -80.4f;
  const std::vector<TestCase> cases = {
      {"unipolar at the threshold", 1, 80.0f, -1, {0, 80, 0}, true},
      {"bipolar at the threshold", 2, 80.0f, -1, {0, 80, 0}, true},
      {"multiphasic needs more than the threshold", 3, 80.0f, -1, {0, 80, -90, 0}, false},
      {"multiphasic above, then below the lower", 3, 80.0f, -1, {0, 81, -90, 0}, true},
      {"multiphasic below, then positive", 3, 80.0f, -1, {0, -81, -10, 5, 0}, true},
      {"multiphasic below, never positive", 3, 80.0f, -1, {0, -81, -10, -5, -1, -1, -1, -1, 0}, false},
      {"bipolar below the lower", 2, 80.0f, -1, {0, -80, 0}, true},
      {"unipolar positive ignores troughs", 1, 80.0f, -1, {0, -200, 0}, false},
      {"unipolar negative finds troughs", 1, -80.0f, -1, {0, -80, 0}, true},
      {"unipolar negative ignores peaks", 1, -80.0f, -1, {0, 200, 0}, false},
      {"unipolar negative in automatic mode", 1, -80.0f, 1, {0, -80, 0}, true},
      {"unipolar negative in automatic mode, peak", 1, -80.0f, 1, {0, 200, 0}, false},
      {"no extremum", 2, 80.0f, -1, {0, 90, 95}, false},
      {"dynamic multiphasic swing", 4, 80.0f, -1, {0, 90, -80, 0}, true},
      {"dynamic multiphasic small swing", 4, 80.0f, -1, {0, 90, 0}, false},
      // psi = 60^2 - v(95) v(107) = 3600 >= 2 * 40^2
      {"teager", 5, 40.0f, -1, {0, 60, 0}, true},
      {"teager below", 5, 43.0f, -1, {0, 60, 0}, false},
  };
  for (const auto& tc : cases) {
    for (int64_t i = 1; i <= n_samples; ++i) voltage_data(i, 1) = 0;
    int64_t t = 100;
    for (int v : tc.samples) voltage_data(t++, 1) = int16_t(v);
    detection_method = tc.method;
    threshold_mode = tc.mode;
    fixed_threshold_uv = tc.fixed_uv;
    detection_threshold = threshold_to_int16(fixed_threshold_uv / uv_per_bit);
    teager_threshold = 2.0f * float(detection_threshold) * float(detection_threshold);
    EXPECT_EQ(passes_detection_test(1, 101), tc.passes) << tc.name;
  }
  // Thresholds keep 16 bits without wrapping: 40000 µV saturates.
  EXPECT_EQ(threshold_to_int16(40000.0f), 32767);
  EXPECT_EQ(threshold_to_int16(-40000.0f), -32767);
  EXPECT_EQ(threshold_to_int16(79.9f), 79);
}

TEST_F(Lockout, PositivePeakAlignmentAndNearChannelRejection) {
  // W = 15 at 30 kHz and 0.5 ms.
  ASSERT_EQ(lockout_half_window(), 15);
  ASSERT_EQ(lockout_inner_half_window(), 14);
  voltage_data(505, 1) = 200;
  AlignedCandidate a = align_candidate(align_positive_peak, 1, 500);
  EXPECT_FALSE(a.rejected);
  EXPECT_EQ(a.time, 505);
  EXPECT_EQ(a.channel, 1);
  voltage_data(498, 2) = 200;  // an equal sample on a near channel does not reject
  EXPECT_FALSE(align_candidate(align_positive_peak, 1, 500).rejected);
  voltage_data(498, 2) = 201;  // a higher one does
  EXPECT_TRUE(align_candidate(align_positive_peak, 1, 500).rejected);
  channel_masked[2] = true;  // unless the near channel is masked
  EXPECT_FALSE(align_candidate(align_positive_peak, 1, 500).rejected);
  channel_masked[2] = false;
  voltage_data(498, 2) = 0;
  voltage_data(490, 3) = 500;  // channel 3 is 200 µm away: not near
  EXPECT_FALSE(align_candidate(align_positive_peak, 1, 500).rejected);
  voltage_data(515, 1) = 300;  // best at t + W: rejected
  EXPECT_TRUE(align_candidate(align_positive_peak, 1, 500).rejected);
}

// The event channel by size: of the channel and its unmasked near
// channels (100 µm apart here; channel 3 is not near channel 1), the one
// with the largest peak-to-trough difference around the sample.
TEST_F(Lockout, EventChannelByPeakToTrough) {
  const float start = template_window_start_ms, end = template_window_end_ms;
  template_window_start_ms = -0.8f;  // 24 samples each side at 30 kHz
  template_window_end_ms = 0.8f;
  set_samples(1, 495, {0, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, -100, 0});  // 200
  set_samples(2, 495, {0, 50, 0, 0, 0, 0, 0, 0, 0, 0, 0, -300, 0});   // 350
  set_samples(3, 495, {0, 500, 0, 0, 0, 0, 0, 0, 0, 0, 0, -500, 0});  // 1000
  EXPECT_EQ(peak_to_trough_event_channel(1, 500), 2);
  EXPECT_EQ(peak_to_trough_event_channel(2, 500), 3);
  EXPECT_EQ(peak_to_trough_event_channel(3, 500), 3);
  channel_masked[2] = true;
  EXPECT_EQ(peak_to_trough_event_channel(1, 500), 1);
  channel_masked[2] = false;
  set_samples(2, 506, {-250});  // 300 against 200
  EXPECT_EQ(peak_to_trough_event_channel(1, 500), 2);
  set_samples(2, 506, {-150});  // 200: equal to channel 1's, which stays
  EXPECT_EQ(peak_to_trough_event_channel(1, 500), 1);
  template_window_start_ms = start;
  template_window_end_ms = end;
}

TEST_F(Lockout, ZeroCrossingAndCentreOfGravityAlignments) {
  // No rising zero crossing on channel 1: the time stays t.
  for (int64_t i = 480; i <= 520; ++i) voltage_data(i, 1) = 10;
  AlignedCandidate a = align_candidate(align_max_positive_zero_crossing, 1, 500);
  EXPECT_FALSE(a.rejected);
  EXPECT_EQ(a.time, 500);
  // Any rising crossing on a near channel rejects it.
  set_samples(2, 495, {-5, 0, 5});
  EXPECT_TRUE(align_candidate(align_max_positive_zero_crossing, 1, 500).rejected);
  // Crossing on the channel itself: the steepest one wins.
  set_samples(1, 505, {-20, 0, 40});
  a = align_candidate(align_max_positive_zero_crossing, 1, 500);
  EXPECT_FALSE(a.rejected);
  EXPECT_EQ(a.time, 506);
  // "v² weighted c.o.g." moves the event to the near channel with more
  // energy and never rejects.
  for (int64_t i = 480; i <= 520; ++i) voltage_data(i, 1) = voltage_data(i, 2) = 0;
  voltage_data(500, 1) = 10;
  voltage_data(503, 2) = 100;
  a = align_candidate(align_v2_weighted_cog, 1, 500);
  EXPECT_FALSE(a.rejected);
  EXPECT_EQ(a.channel, 2);
  EXPECT_EQ(a.time, 503);
  // No energy anywhere: time t, channel c.
  voltage_data(500, 1) = 0;
  voltage_data(503, 2) = 0;
  a = align_candidate(align_v2_weighted_cog, 1, 500);
  EXPECT_EQ(a.time, 500);
  EXPECT_EQ(a.channel, 1);
  // "Detection time": time t, channel of the largest spread.
  voltage_data(505, 1) = 30;
  voltage_data(495, 2) = -60;
  a = align_candidate(align_detection_time, 1, 500);
  EXPECT_EQ(a.time, 500);
  EXPECT_EQ(a.channel, 2);
  // Each of the other features on a hand-made waveform.
  for (int64_t i = 480; i <= 520; ++i) voltage_data(i, 1) = voltage_data(i, 2) = 0;
  set_samples(1, 494, {0, 20, 60, 20, 0, -50, -120, -60, 10, 0});  // peak 496, trough 500
  struct Expect {
    int method;
    int time;
  };
  for (Expect e : {Expect{align_positive_peak, 496}, Expect{align_negative_trough, 500},
                   Expect{align_largest_peak_trough, 500}, Expect{align_max_negative_zero_crossing, 499},
                   Expect{align_max_positive_zero_crossing, 501}, Expect{align_max_positive_slope, 501},
                   Expect{align_max_negative_slope, 499}}) {
    a = align_candidate(e.method, 1, 500);
    EXPECT_FALSE(a.rejected) << e.method;
    EXPECT_EQ(a.time, e.time) << e.method;
  }
}

TEST_F(Lockout, LockoutRuleAndScan) {
  // Two spikes at the same sample on channels 1 and 3 (200 µm apart): both
  // events. A second spike on channel 1 within W of the first: locked out;
  // one later than W: kept.
  add_spike(1, 500, 200.0f);
  add_spike(3, 500, 200.0f);
  add_spike(1, 512, 200.0f);  // trough 12 samples after the first
  add_spike(1, 800, 200.0f);
  detect_events_lockout({});
  std::vector<EventCopy> ev = copy_events();
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].time, 500);
  EXPECT_EQ(ev[0].channel, 1);
  EXPECT_EQ(ev[1].time, 500);
  EXPECT_EQ(ev[1].channel, 3);
  EXPECT_EQ(ev[2].time, 800);
  for (int i = 1; i <= n_events; ++i) EXPECT_EQ(initial_event_time[i], event_time[i]);
  EXPECT_FALSE(detection_incomplete);
  // The lockout test itself, at either side of W.
  EXPECT_TRUE(is_locked_out(1, 515));
  EXPECT_FALSE(is_locked_out(1, 516));
  EXPECT_TRUE(is_locked_out(2, 500));   // 100 µm from channel 1 and 3
  EXPECT_FALSE(is_locked_out(3, 790));  // channel 3 is 200 µm from channel 1
}

// An event-based recording laid out in records of 32 samples (record k's
// event at 116 + 64 (k - 1)): channels 1 and 2 (100 µm apart) number their
// own records, so the same positions hold spikes 49 ms apart, and one spike
// seen on both lies at different positions. The lockout goes by the
// records' time stamps: the spike at 50 ms is one event; the two at one
// position are two.
TEST_F(Lockout, RecordsOfDifferentChannelsAreJudgedByTheirTimeStamps) {
  make_recording(2, 400, 30000, 1.0f, false);
  line_layout(100.0f);
  make_near_channels();
  samples_per_event = 32;
  ASSERT_TRUE(timestamp_map.allocate({0, 1}, {4, 2}));
  const int64_t stamps[4][2] = {{1000, 50000}, {50000, 90000}, {200000, 300000}, {400000, 500000}};
  for (int64_t k = 1; k <= 4; ++k)
    for (int32_t c = 1; c <= 2; ++c) timestamp_map(k, c) = stamps[k - 1][c - 1];
  add_spike(1, 116, 200.0f);  // 1 ms
  add_spike(2, 116, 200.0f);  // 50 ms
  add_spike(1, 180, 200.0f);  // 50 ms: the spike above, seen on channel 1
  add_spike(2, 180, 200.0f);  // 90 ms
  detect_events_lockout({});
  std::vector<EventCopy> ev = copy_events();
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].time, 116);
  EXPECT_EQ(ev[0].channel, 1);
  EXPECT_EQ(ev[1].time, 116);
  EXPECT_EQ(ev[1].channel, 2);
  EXPECT_EQ(ev[2].time, 180);
  EXPECT_EQ(ev[2].channel, 2);
  // The lockout test itself: channel 1 at 180 is the event at 116 of
  // channel 2; channel 1 at 244 (200 ms) is no event's.
  EXPECT_TRUE(is_locked_out(1, 180));
  EXPECT_FALSE(is_locked_out(1, 244));
  EXPECT_FALSE(is_locked_out(2, 244));
  timestamp_map.free();
  samples_per_event = 0;
}

TEST_F(Lockout, TinyRecordsAndTheLastSample) {
  make_recording(1, 1);
  voltage_data(1, 1) = -500;
  detect_events_lockout({});
  EXPECT_EQ(n_events, 0);
  // A trough on the last sample is never a detection sample.
  make_recording(1, 50);
  voltage_data(50, 1) = -500;
  detect_events_lockout({});
  EXPECT_EQ(n_events, 0);
}

TEST_F(Lockout, EventLimitStopsWithTheMessage) {
  platform::headless::ScriptedResponder r;
  platform::headless::HeadlessFrontEnd fe(&r);
  platform::set_front_end(&fe);
  for (int k = 0; k < 5; ++k) add_spike(1, 100 + 100 * k, 200.0f);
  detection_event_limit = 3;
  r.expect_message_box(platform::answer_ok, "Number of events exceeds max limit");
  detect_events_lockout({});
  EXPECT_EQ(n_events, 3);
  EXPECT_TRUE(r.all_used()) << r.unused();
  ASSERT_FALSE(r.seen().empty());
  EXPECT_EQ(r.seen()[0].caption, "Stopping event detection");
  EXPECT_EQ(initial_event_time[3], event_time[3]);
  platform::set_front_end(nullptr);
}

TEST_F(Lockout, InterruptKeepsTheEventsFoundSoFar) {
  make_recording(2, 300000);
  line_layout(100.0f);
  make_near_channels();
  for (int k = 0; k < 100; ++k) add_spike(1, 1000 + 2900 * k, 200.0f);
  interrupt_requested = true;
  detect_events_lockout({});
  EXPECT_TRUE(detection_incomplete);
  EXPECT_EQ(n_events, 0);  // stopped before its first sample
  interrupt_requested = false;
  detect_events_lockout({});
  EXPECT_FALSE(detection_incomplete);
  EXPECT_EQ(n_events, 100);
}

// Four channels 200 µm apart (none near another, none locking another
// out), a flat record of 100,000 samples (several time slices of the
// scan) and 80 spikes, spike j with its trough at 600 + 1200 j on channel
// 1 + j % 4, each deeper than the one before; each gives two candidates,
// its trough and its positive lobe 5 samples later.
struct InterruptProbe {
  static inline std::atomic<int64_t> stop_at{-1};  // the sample of channel 4 that raises the interrupt
  static inline std::atomic<bool> raised{false};
  static inline std::atomic<int32_t> aligned_after{0};
  static void candidate(int32_t c, int64_t t) {
    if (c == 4 && t == stop_at.load()) {
      raised = true;
      interrupt_requested = true;
    }
  }
  static void aligned(int32_t, int64_t) {
    if (raised.load()) ++aligned_after;
  }
  static void arm(int64_t t) {
    stop_at = t;
    raised = false;
    aligned_after = 0;
    lockout_scan_watch = {&candidate, &aligned};
  }
  static void disarm() {
    lockout_scan_watch = {};
    stop_at = -1;
    interrupt_requested = false;
  }
};

struct SpikeAt {
  int64_t t;
  int32_t c;
};

std::vector<SpikeAt> interrupt_fixture() {
  make_recording(4, 100000);
  line_layout(200.0f);
  make_near_channels();
  std::vector<SpikeAt> spikes;
  for (int j = 0; j < 80; ++j) {
    spikes.push_back({600 + 1200 * j, 1 + j % 4});
    add_spike(1 + j % 4, 600 + 1200 * j, 200.0f + 2.0f * float(j));
  }
  return spikes;
}

// The events a complete scan finds from the candidates up to sample last:
// with a lockout time of 0.5 ms, one per spike at its trough; with a lockout
// time longer than the record, every candidate of a channel aligns to the
// channel's deepest trough (its last spike) and the first one locks out the
// rest, so each channel whose first trough is at or before last gives one
// event there, in the order of those first troughs.
std::vector<EventCopy> events_found_up_to(const std::vector<SpikeAt>& spikes, int64_t last, bool record_long) {
  std::vector<EventCopy> out;
  if (!record_long) {
    for (const SpikeAt& s : spikes)
      if (s.t <= last) out.push_back({int32_t(s.t), s.c, 0.0f});
    return out;
  }
  for (int32_t c = 1; c <= 4; ++c) {
    int64_t first = 0, deepest = 0;
    for (const SpikeAt& s : spikes)
      if (s.c == c) {
        if (first == 0) first = s.t;
        deepest = s.t;
      }
    if (first <= last) out.push_back({int32_t(deepest), c, 0.0f});
  }
  return out;  // the channels' first troughs are in channel order
}

// The interrupt is read inside the scan of each task: raised from within
// channel 4's scan as it reaches a candidate at sample s, that candidate
// and every later one go unaligned, and the run keeps exactly the events
// of the candidates up to s - 1 (the last sample every channel was
// scanned through), whatever the lockout time.
TEST_F(Lockout, AnInterruptRaisedInsideTheScanStopsItAtThatSample) {
  const std::vector<SpikeAt> spikes = interrupt_fixture();
  struct Case {
    const char* name;
    float lockout_ms;
    int64_t stop_at;  // a candidate of channel 4
  };
  const Case cases[] = {
      {"the first spike of channel 4, its trough", 0.5f, 4200},
      {"the first spike of channel 4, its lobe", 0.5f, 4205},
      {"spike 63, in the third time slice", 0.5f, 76200},
      {"a lockout time longer than the record", 1e30f, 4200},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    lockout_time_ms = k.lockout_ms;
    const bool record_long = k.lockout_ms > 1.0f;
    multi_threaded = false;
    detect_events_lockout({});
    ASSERT_FALSE(detection_incomplete);
    const std::vector<EventCopy> complete = copy_events();
    ASSERT_EQ(complete, events_found_up_to(spikes, 100000, record_long));
    const std::vector<EventCopy> expected = events_found_up_to(spikes, k.stop_at - 1, record_long);
    ASSERT_LT(expected.size(), complete.size());

    InterruptProbe::arm(k.stop_at);
    detect_events_lockout({});
    const bool raised = InterruptProbe::raised.load();
    const int32_t aligned_after = InterruptProbe::aligned_after.load();
    InterruptProbe::disarm();
    EXPECT_TRUE(raised);
    EXPECT_TRUE(detection_incomplete);
    EXPECT_EQ(aligned_after, 0);
    EXPECT_EQ(copy_events(), expected);
    for (int32_t i = 1; i <= n_events; ++i) EXPECT_EQ(initial_event_time[i], event_time[i]);

    // On several threads the other channels may not have reached s yet:
    // the run keeps the events of a prefix of the complete run's samples,
    // none past s - 1, and each other thread aligns at most the candidate
    // it had begun.
    multi_threaded = true;
    const int threads = omp_get_max_threads();
    InterruptProbe::arm(k.stop_at);
    detect_events_lockout({});
    const int32_t aligned_after_parallel = InterruptProbe::aligned_after.load();
    InterruptProbe::disarm();
    EXPECT_TRUE(detection_incomplete);
    EXPECT_LE(aligned_after_parallel, threads - 1);
    const std::vector<EventCopy> parallel = copy_events();
    ASSERT_LE(parallel.size(), expected.size());
    EXPECT_TRUE(std::equal(parallel.begin(), parallel.end(), expected.begin()));
    multi_threaded = false;
  }
}

TEST_F(Lockout, ZeroThresholdChannelsAreSearched) {
  // A variable threshold from a noise of 0 is 0: every extremum passes the
  // Bipolar test (v >= 0 or v <= 0). The extrema 5, -5, 7 at samples 101,
  // 103, 105 of channels 1 and 2 all align to the trough at 103 (the
  // smallest sample within 15 of each, not at the window's edge, and no
  // smaller on the near channel); the first, on channel 1 at sample 101,
  // becomes the event and locks out the rest.
  threshold_mode = 0;
  continuous_recording = true;
  set_samples(1, 100, {0, 5, 0, -5, 0, 7, 0});
  set_samples(2, 100, {0, 5, 0, -5, 0, 7, 0});
  noise_measure = 2;
  detect_events_lockout({});  // the estimate finds too few non-zero samples
  ASSERT_EQ(n_events, 1);
  EXPECT_EQ(event_time[1], 103);
  EXPECT_EQ(event_channel[1], 1);
}

TEST_F(Lockout, SerialAndParallelRunsAgree) {
  synthetic_spikes(16, 200000, 10.0f, 400, 150.0f, 11);
  make_near_channels();
  for (int method : {1, 2, 3, 4, 5}) {
    for (int align : {1, 2, 3, 4, 5, 6, 7, 8, 9}) {
      if (method != 4 && align != 2 && align != 8) continue;  // every pairing is not needed
      detection_method = method;
      alignment_method = align;
      threshold_mode = method == 1 ? -1 : 0;
      fixed_threshold_uv = -50.0f;
      multi_threaded = false;
      detect_events_lockout({});
      std::vector<EventCopy> serial = copy_events();
      multi_threaded = true;
      detect_events_lockout({});
      std::vector<EventCopy> parallel = copy_events();
      EXPECT_GT(serial.size(), 100u) << method << " " << align;
      EXPECT_TRUE(serial == parallel) << method << " " << align;
    }
  }
}

TEST_F(Lockout, AutomaticThresholdsFindTheTails) {
  synthetic_spikes(4, 300000, 10.0f, 300, 200.0f, 21);
  uv_per_bit = 1.0f;
  get_channel_noise();
  fit_channel_thresholds();
  for (int c = 1; c <= 4; ++c) {
    // The Gaussian of sigma 10 makes ten times its count a few sigma out.
    EXPECT_GT(channel_upper_threshold[c], 20.0f) << c;
    EXPECT_LT(channel_upper_threshold[c], 80.0f) << c;
    EXPECT_LT(channel_lower_threshold[c], -20.0f) << c;
    EXPECT_GT(channel_lower_threshold[c], -80.0f) << c;
  }
  EXPECT_EQ(channel_threshold_line(7, -42.5f, 40.25f), "Thresholds for channel    7 = -42.50   40.25");
}

}  // namespace
