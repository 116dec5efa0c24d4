// Proto-event clustering detection and its arrays: capacity rule and
// allocation fall-back, merging of close proto-events, isolated points,
// interrupts, the proto-event limit, and serial against parallel runs;
// a negative spatial sigma, and a working threshold of 0 (in both
// detection methods).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "detection/lockout_detection.h"
#include "detection/proto_event_detection.h"
#include "core/channel_neighbour_tables.h"
#include "core/proto_event_state.h"
#include "detection_fixture.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

using namespace detection_test;

namespace {

class ProtoEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    default_detection_settings();
    use_spatiotemporal_lockout = false;
    alignment_method = 9;
    proto_event_memory_limit_bytes = -1;
    proto_event_capacity_cap = 0;
    platform::run_log_clear();
    platform::set_front_end(&fe_);
  }
  void TearDown() override {
    platform::set_front_end(nullptr);
    close_recording_for_test();
    free_proto_events();
    clear_event_list();
    proto_event_memory_limit_bytes = -1;
    proto_event_capacity_cap = 0;
    default_detection_settings();
  }
  bool log_has(const std::string& text) {
    for (auto& l : platform::run_log_lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  platform::headless::ScriptedResponder r_;
  platform::headless::HeadlessFrontEnd fe_{&r_};
};

TEST_F(ProtoEvents, CapacityRuleAndAllocationFallBack) {
  struct Case {
    float minutes;
    int32_t channels;
    int64_t expected;
  };
  for (Case c : {Case{10.0f, 32, 50000000}, Case{200.0f, 128, 500000000}, Case{100.0f, 20, 60002000}}) {
    recording_duration = c.minutes;
    n_channels = c.channels;
    proto_event_memory_limit_bytes = INT64_MAX / 2;
    ASSERT_TRUE(allocate_proto_events());
    EXPECT_EQ(max_pe_events, c.expected);
    EXPECT_EQ(max_pe_table_entries, 20 * c.expected);
    EXPECT_TRUE(proto_events_present);
  }
  // Room for 25,000,000 only: one halving.
  recording_duration = 10.0f;
  n_channels = 32;
  platform::run_log_clear();
  proto_event_memory_limit_bytes = 25000000LL * proto_event_bytes;
  ASSERT_TRUE(allocate_proto_events());
  EXPECT_EQ(max_pe_events, 25000000);
  EXPECT_TRUE(log_has("Allocating memory for 50000000 proto-events"));
  EXPECT_TRUE(log_has("Error allocationg memory for protoevents"));
  EXPECT_TRUE(log_has("Reducing memory request to 25000000"));
  // No room at all: fails after two halvings and says so.
  proto_event_memory_limit_bytes = 0;
  EXPECT_FALSE(allocate_proto_events());
  EXPECT_TRUE(proto_event_memory_failed);
  EXPECT_FALSE(proto_events_present);
  EXPECT_EQ(n_proto_events, 0);
  // The detection then shows its message and reports failure.
  make_recording(2, 1000);
  r_.expect_message_box(platform::answer_ok, "Not enough memory for proto-event arrays");
  bool failed = false;
  detect_events_proto_clustering({}, failed);
  EXPECT_TRUE(failed);
  EXPECT_TRUE(r_.all_used()) << r_.unused();
}

TEST_F(ProtoEvents, CloseProtoEventsMergeIntoOneEvent) {
  // Two troughs of equal voltage on channels 50 µm apart at one sample.
  make_recording(3, 3000);
  line_layout(50.0f);
  set_samples(1, 999, {0, -200, 0});
  set_samples(2, 999, {0, -200, 0});
  // A third one far in time: isolated.
  set_samples(3, 2499, {0, -300, 0});
  bool failed = true;
  detect_events_proto_clustering({}, failed);
  EXPECT_FALSE(failed);
  ASSERT_EQ(n_events, 2);
  EXPECT_EQ(event_time[1], 1000);
  EXPECT_EQ(event_time[2], 2500);
  EXPECT_EQ(event_channel[2], 3);  // the isolated point stayed on its channel
  EXPECT_EQ(event_time_offset[1], 0.0f);
  // Only the times and channels stay for the display.
  EXPECT_TRUE(proto_events_present);
  EXPECT_EQ(n_proto_events, 3);
  EXPECT_EQ(pe_time[3], 2500);
  EXPECT_EQ(pe_channel[3], 3);
  EXPECT_TRUE(pe_list_start.empty());
  EXPECT_EQ(initial_event_time[2], 2500);
  free_proto_events();
  EXPECT_FALSE(proto_events_present);
  EXPECT_EQ(n_proto_events, 0);
}

TEST_F(ProtoEvents, ScoutMovesAndMergeRule) {
  make_recording(2, 3000);
  line_layout(50.0f);
  set_samples(1, 999, {0, -200, 0});
  set_samples(2, 999, {0, -200, 0});
  bool failed;
  // Stop after stage 2 by hand: run the stages' public steps on the table
  // that a full run leaves is not possible, so check the outcome of one
  // full run: the higher-numbered point merged into the lower.
  channel_registration_cog = false;  // "Max V": ties go to the earlier proto-event
  detect_events_proto_clustering({}, failed);
  ASSERT_EQ(n_events, 1);
  EXPECT_EQ(event_channel[1], 1);
  // With no proto-event the run ends with no events and no arrays.
  make_recording(2, 3000);
  detect_events_proto_clustering({}, failed);
  EXPECT_EQ(n_events, 0);
  EXPECT_FALSE(proto_events_present);
  make_recording(2, 1);
  detect_events_proto_clustering({}, failed);
  EXPECT_EQ(n_events, 0);
  EXPECT_FALSE(proto_events_present);
}

// The merge step on scout points placed by hand (the fixed times equal to
// the scout times): 1 absorbs 2 but not 3, which 2 alone would have
// reached; 4 absorbs 104 (100 indices on) but 5 not 106 (101); 4096 and
// 4097 merge across two chunks of the threaded search. The relabelling
// reaches the proto-events up to 50 indices after the absorbing one.
TEST_F(ProtoEvents, MergeStepSerialAndThreaded) {
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "threaded" : "serial");
    const int64_t n = 9000;
    n_proto_events = n;
    for (auto* v : {&scout_x, &scout_y, &pe_x, &pe_y}) v->assign(size_t(n) + 1, 0.0f);
    for (auto* v : {&scout_t, &pe_t}) v->assign(size_t(n) + 1, 0.0);
    pe_list_start.assign(size_t(n) + 1, 1);
    pe_label.assign(size_t(n) + 1, 0);
    for (int64_t i = 1; i <= n; ++i) {
      scout_x[size_t(i)] = 100.0f + 10.0f * float(i);  // apart from every other
      pe_label[size_t(i)] = int32_t(i);
    }
    auto place = [](int64_t i, float x) { scout_x[size_t(i)] = x; };
    place(1, 0.0f), place(2, 0.4f), place(3, 0.8f);  // 0.16 apart squared in turn
    place(4, 10.0f), place(104, 10.0f);
    place(5, 20.0f), place(106, 20.0f);
    scout_x[4097] = scout_x[4096];
    pe_label[30] = 2;  // merged into 2 before: follows 2 into 1
    pe_label[60] = 2;  // 59 indices after 1: keeps its label
    const int32_t m = threaded ? merge_sec_points_threaded() : merge_sec_points();
    EXPECT_EQ(m, 3);
    std::vector<int64_t> inactive;
    for (int64_t i = 1; i <= n; ++i)
      if (pe_list_start[size_t(i)] == 0) inactive.push_back(i);
    EXPECT_EQ(inactive, (std::vector<int64_t>{2, 104, 4097}));
    EXPECT_EQ(pe_label[2], 1);
    EXPECT_EQ(pe_label[30], 1);
    EXPECT_EQ(pe_label[60], 2);
    EXPECT_EQ(pe_label[3], 3);
    EXPECT_EQ(pe_label[104], 4);
    EXPECT_EQ(pe_label[106], 106);
    EXPECT_EQ(pe_label[4097], 4096);
  }
  free_proto_events();
}

// The two tests that no detection uses: three samples (a flat top is not
// an extremum here), and a proto-event that must be larger than on its
// unmasked neighbour channels at the same sample.
TEST_F(ProtoEvents, ThreeSampleExtremumAndLargestOfItsNeighbours) {
  make_recording(3, 1000);
  line_layout(20.0f);
  ASSERT_TRUE(make_channel_neighbours());
  set_samples(1, 99, {0, 5, 3});
  set_samples(1, 199, {3, 1, 2});
  set_samples(1, 299, {5, 5, 3});
  set_samples(1, 399, {1, 2, 3});
  EXPECT_TRUE(is_three_sample_extremum(1, 100));
  EXPECT_TRUE(is_three_sample_extremum(1, 200));
  EXPECT_FALSE(is_three_sample_extremum(1, 300));
  EXPECT_FALSE(is_three_sample_extremum(1, 400));
  EXPECT_FALSE(is_three_sample_extremum(9, 100));

  detection_threshold = 80;
  for (int32_t c = 1; c <= 3; ++c) set_samples(c, 498, {0, 0, c == 2 ? -200 : -150, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(passes_detection_test(1, 500));
  EXPECT_TRUE(passes_detection_test(2, 500));
  EXPECT_TRUE(passes_proto_event_test_over_neighbours(2, 500));
  EXPECT_FALSE(passes_proto_event_test_over_neighbours(1, 500));  // 2 is larger
  EXPECT_FALSE(passes_proto_event_test_over_neighbours(3, 500));
  channel_masked[2] = true;  // a masked neighbour does not count
  EXPECT_TRUE(passes_proto_event_test_over_neighbours(1, 500));
  channel_masked[2] = false;
  // Equal size on a neighbour is not smaller: refused.
  set_samples(2, 500, {-150});
  EXPECT_FALSE(passes_proto_event_test_over_neighbours(1, 500));
  // Below the threshold it fails whatever the neighbours hold.
  set_samples(1, 500, {-50});
  EXPECT_FALSE(passes_proto_event_test_over_neighbours(1, 500));
}

TEST_F(ProtoEvents, ProtoEventLimitAndInterrupt) {
  synthetic_spikes(4, 2200000, 10.0f, 400, 150.0f, 5);  // longer than one scan block
  threshold_mode = 0;
  proto_event_capacity_cap = 200;
  r_.expect_message_box(platform::answer_ok, "max proto-event limit reached");
  bool failed;
  detect_events_proto_clustering({}, failed);
  EXPECT_TRUE(r_.all_used()) << r_.unused();
  EXPECT_TRUE(detection_incomplete);
  EXPECT_EQ(n_proto_events, 200 - 51);
  EXPECT_TRUE(log_has("Max pe events reached!"));
  EXPECT_GT(n_events, 0);
  // An interrupt in stage 1 keeps the proto-events found so far: one
  // pressed before the run stops the search before its first sample, so
  // none (the search reads it as it scans).
  proto_event_capacity_cap = 0;
  interrupt_requested = true;
  detect_events_proto_clustering({}, failed);
  EXPECT_TRUE(detection_incomplete);
  EXPECT_EQ(n_events, 0);
  EXPECT_EQ(detection_interrupt.stage, 1);
  EXPECT_EQ(detection_interrupt.through, 0);
  EXPECT_FALSE(interrupt_requested.load());
  // Uninterrupted, the run is complete and finds events.
  detect_events_proto_clustering({}, failed);
  EXPECT_FALSE(detection_incomplete);
  EXPECT_EQ(detection_interrupt.stage, 0);
  EXPECT_GT(n_events, 0);
  // A caller that ends its work on the interrupt has the run end in stage
  // 1: no table is compiled and no event made.
  platform::run_log_clear();
  interrupt_requested = true;
  detect_events_proto_clustering({}, failed, false, true);
  EXPECT_FALSE(failed);
  EXPECT_TRUE(detection_incomplete);
  EXPECT_EQ(n_events, 0);
  EXPECT_EQ(n_proto_events, 0);
  EXPECT_FALSE(log_has("Compiling table"));
  interrupt_requested = false;
}

// Four channels 250 µm apart (no proto-event near another), a flat record
// of 100,000 samples (several time slices of the search) and 80 spikes,
// spike j with its trough at 600 + 1200 j on channel 1 + j % 4: under a
// fixed threshold of -80 µV the Unipolar test passes each spike's trough
// only, so each spike is one proto-event and one event, at its trough
// ("Detection time").
// The interrupt is read inside the search of each task: raised from within
// channel 4's search as it reaches its proto-event at sample s, the search
// ends there and keeps exactly the proto-events of the samples up to s - 1
// (the last sample every channel was searched through), and the run makes
// its events from them; on several threads the other channels may not
// have reached s - 1, and what is kept is the start of that list.
struct SearchInterrupt {
  static inline std::atomic<int64_t> stop_at{-1};
  static inline std::atomic<bool> raised{false};
  static void proto_event(int32_t c, int64_t t) {
    if (c == 4 && t == stop_at.load()) {
      raised = true;
      interrupt_requested = true;
    }
  }
  static void arm(int64_t t) {
    stop_at = t;
    raised = false;
    proto_event_watch = {&proto_event, nullptr};
  }
  static void disarm() {
    proto_event_watch = {};
    stop_at = -1;
    interrupt_requested = false;
  }
};

TEST_F(ProtoEvents, AnInterruptRaisedInTheSearchStopsItAtThatSample) {
  make_recording(4, 100000);
  line_layout(250.0f);
  make_near_channels();
  std::vector<EventCopy> spikes;
  for (int32_t j = 0; j < 80; ++j) {
    spikes.push_back({600 + 1200 * j, 1 + j % 4, 0.0f});
    add_spike(1 + j % 4, 600 + 1200 * j, 200.0f + 2.0f * float(j));
  }
  threshold_mode = -1;
  fixed_threshold_uv = -80.0f;
  detection_method = 1;
  alignment_method = 9;
  bool failed = false;
  multi_threaded = false;
  detect_events_proto_clustering({}, failed);
  ASSERT_FALSE(detection_incomplete);
  ASSERT_EQ(copy_events(), spikes);
  for (const int64_t s : {int64_t(4200), int64_t(76200)}) {
    SCOPED_TRACE(s);
    std::vector<EventCopy> expected;
    for (const EventCopy& e : spikes)
      if (e.time <= s - 1) expected.push_back(e);
    ASSERT_LT(expected.size(), spikes.size());
    multi_threaded = false;
    SearchInterrupt::arm(s);
    detect_events_proto_clustering({}, failed);
    const bool raised = SearchInterrupt::raised.load();
    SearchInterrupt::disarm();
    EXPECT_TRUE(raised);
    EXPECT_TRUE(detection_incomplete);
    EXPECT_EQ(detection_interrupt.stage, 1);
    EXPECT_EQ(detection_interrupt.through, s - 1);
    ASSERT_EQ(n_proto_events, int64_t(expected.size()));
    for (int64_t i = 1; i <= n_proto_events; ++i) {
      EXPECT_EQ(pe_time[size_t(i)], expected[size_t(i - 1)].time) << i;
      EXPECT_EQ(pe_channel[size_t(i)], expected[size_t(i - 1)].channel) << i;
    }
    EXPECT_EQ(copy_events(), expected);

    multi_threaded = true;
    SearchInterrupt::arm(s);
    detect_events_proto_clustering({}, failed);
    SearchInterrupt::disarm();
    EXPECT_TRUE(detection_incomplete);
    EXPECT_EQ(detection_interrupt.stage, 1);
    EXPECT_LE(detection_interrupt.through, s - 1);
    const std::vector<EventCopy> parallel = copy_events();
    ASSERT_LE(parallel.size(), expected.size());
    EXPECT_TRUE(std::equal(parallel.begin(), parallel.end(), expected.begin()));
    for (const EventCopy& e : parallel) EXPECT_LE(e.time, detection_interrupt.through);
  }
  multi_threaded = false;
}

TEST_F(ProtoEvents, SerialAndParallelRunsAgree) {
  synthetic_spikes(16, 150000, 10.0f, 300, 150.0f, 9);
  threshold_mode = 0;
  for (int align : {2, 8}) {
    for (bool cog : {true, false}) {
      alignment_method = align;
      channel_registration_cog = cog;
      bool failed;
      multi_threaded = false;
      detect_events_proto_clustering({}, failed);
      std::vector<EventCopy> serial = copy_events();
      multi_threaded = true;
      detect_events_proto_clustering({}, failed);
      std::vector<EventCopy> parallel = copy_events();
      EXPECT_GT(serial.size(), 100u);
      EXPECT_TRUE(serial == parallel) << align << " " << cog;
    }
  }
}

// Two channels 500 µm apart (beyond the lockout distance) at 30 kHz, at
// 1 µV per A/D unit unless told: channel 1 flat but for a trough of -20 at
// sample 1000 and a peak of +15 at sample 2000, channel 2 flat. The only
// local extrema are those two samples.
void two_features(float uv = 1.0f) {
  make_recording(2, 3000, 30000, uv);
  line_layout(500.0f);
  make_near_channels();
  set_samples(1, 999, {0, -20, 0});
  set_samples(1, 1999, {0, 15, 0});
}

std::vector<int32_t> event_times() {
  std::vector<int32_t> t;
  for (int32_t i = 1; i <= n_events; ++i) t.push_back(event_time[i]);
  return t;
}

// A working threshold of 0 A/D units (a small multiple of the noise, a
// fixed threshold below one A/D unit, a fixed threshold of 0) is a
// threshold like any other, for both detection methods. The working
// threshold of each row is 0 but for the last, 16. With "Detection time"
// alignment every candidate becomes an event at its own sample, and the
// two features lie far apart, so the events are the samples that pass the
// detection test (worked by hand):
//   Bipolar: v >= 0 or v <= 0 at an extremum: both features.
//   Unipolar with a threshold of 0 or less: v <= 0: the trough only.
//   Dynamic multiphasic: v outside (0, 0), an extremum, and a sample within
//     6 of it differing from it by more than 0: both features.
//   Multiphasic: a trough needs a later sample above 0 within 6 (none), a
//     peak a later one below 0 (none): no event.
//   Bipolar at 16: only the trough (-20 <= -16; 15 < 16).
TEST_F(ProtoEvents, AWorkingThresholdOfZeroSearchesTheChannel) {
  struct Row {
    const char* what;
    int32_t mode;     // -1 Fixed, 0 Variable
    float fixed_uv;   // Fixed
    float multiple;   // Variable
    float uv_per_bit;
    int32_t method;
    std::vector<int32_t> times;
  };
  const Row rows[] = {
      {"fixed 0 (Autosort's fixed threshold 0)", -1, 0.0f, 5.0f, 1.0f, 2, {1000, 2000}},
      {"fixed 0.5 uV at 1 uV per unit", -1, 0.5f, 5.0f, 1.0f, 2, {1000, 2000}},
      {"fixed 80 uV at 100 uV per unit", -1, 80.0f, 5.0f, 100.0f, 2, {1000, 2000}},
      {"variable 0.01 x noise", 0, 80.0f, 0.01f, 1.0f, 2, {1000, 2000}},
      {"fixed 0, unipolar", -1, 0.0f, 5.0f, 1.0f, 1, {1000}},
      {"fixed 0, dynamic multiphasic", -1, 0.0f, 5.0f, 1.0f, 4, {1000, 2000}},
      {"variable 0.01 x noise, dynamic multiphasic", 0, 80.0f, 0.01f, 1.0f, 4, {1000, 2000}},
      {"fixed 0, multiphasic", -1, 0.0f, 5.0f, 1.0f, 3, {}},
      {"fixed 16 uV, bipolar", -1, 16.0f, 5.0f, 1.0f, 2, {1000}},
  };
  for (const Row& row : rows) {
    for (bool lockout : {true, false}) {
      SCOPED_TRACE(std::string(row.what) + (lockout ? ", lockout" : ", proto-event clustering"));
      two_features(row.uv_per_bit);
      threshold_mode = row.mode;
      fixed_threshold_uv = row.fixed_uv;
      threshold_noise_multiple = row.multiple;
      detection_method = row.method;
      alignment_method = 9;
      use_spatiotemporal_lockout = lockout;
      clear_event_list();
      if (lockout) {
        detect_events_lockout({});
      } else {
        bool failed = true;
        detect_events_proto_clustering({}, failed);
        EXPECT_FALSE(failed);
      }
      EXPECT_EQ(event_times(), row.times);
      for (int32_t i = 1; i <= n_events; ++i) EXPECT_EQ(event_channel[i], 1);
      free_proto_events();
      close_recording_for_test();
    }
  }
}

// Proto-event clustering at a spatial sigma and its negative: two troughs
// of equal voltage at one sample on channels d µm apart. Within 2.5 sigma
// (50 µm is 0.625 of 80) they are neighbours, their scout points meet and
// merge, and one event remains, on the lower channel (the scout point ends
// between them, nearer the first); 500 µm apart (6.25 sigma) each is
// isolated and stays an event. A sigma of -80 gives exactly what 80 gives.
TEST_F(ProtoEvents, ANegativeSpatialSigmaWorksAsItsMagnitude) {
  struct Row {
    float sigma_um;
    float pitch_um;
    std::vector<int32_t> channels;  // of the events, all at sample 1000
  };
  const Row rows[] = {
      {80.0f, 50.0f, {1}},
      {-80.0f, 50.0f, {1}},
      {80.0f, 500.0f, {1, 2}},
      {-80.0f, 500.0f, {1, 2}},
  };
  use_spatiotemporal_lockout = false;
  alignment_method = 9;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.sigma_um) + " um sigma, channels " + std::to_string(row.pitch_um) + " um apart");
    make_recording(2, 3000);
    line_layout(row.pitch_um);
    set_samples(1, 999, {0, -200, 0});
    set_samples(2, 999, {0, -200, 0});
    proto_event_sigma_um = row.sigma_um;
    bool failed = true;
    detect_events_proto_clustering({}, failed);
    EXPECT_FALSE(failed);
    std::vector<int32_t> channels;
    for (int32_t i = 1; i <= n_events; ++i) {
      EXPECT_EQ(event_time[i], 1000);
      channels.push_back(event_channel[i]);
    }
    EXPECT_EQ(channels, row.channels);
    free_proto_events();
    close_recording_for_test();
  }
}

}  // namespace
