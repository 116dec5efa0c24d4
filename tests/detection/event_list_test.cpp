// Event list: grows on demand up to its capacity, empties completely.
#include <gtest/gtest.h>

#include "core/event_list.h"

namespace {

TEST(EventList, EmptyAtStartAndGrowsOnDemand) {
  clear_event_list();
  EXPECT_EQ(event_capacity(), 0);
  EXPECT_EQ(event_list_bytes(), 0);
  ASSERT_TRUE(ensure_event_capacity(10));
  EXPECT_GE(event_capacity(), 10);
  event_time[10] = 77;
  event_cluster[10] = 3;
  sub_cluster_assignments[10] = 100;
  n_events = 10;
  ASSERT_TRUE(ensure_event_capacity(1000000));  // growing keeps what was written
  EXPECT_EQ(event_time[10], 77);
  EXPECT_EQ(event_cluster[10], 3);
  EXPECT_EQ(event_time[1000000], 0);
  clear_event_list();
  EXPECT_EQ(n_events, 0);
  EXPECT_EQ(event_capacity(), 0);
  ASSERT_TRUE(ensure_event_capacity(10));
  EXPECT_EQ(event_time[10], 0);
  clear_event_list();
}

TEST(EventList, CapacityLimit) {
  clear_event_list();
  EXPECT_FALSE(ensure_event_capacity(int64_t(max_events) + 1));
  EXPECT_EQ(event_capacity(), 0);
}

}  // namespace

// ---------------------------------------------------------------- edits

#include "detection/detection_settings.h"
#include "detection_fixture.h"
#include "event_record_layout.h"
#include "core/review_settings.h"
#include "core/message_log.h"

namespace {

using namespace detection_test;

void fill_events(const std::vector<std::pair<int32_t, int32_t>>& time_channel) {
  clear_event_list();
  for (auto [t, c] : time_channel) ASSERT_TRUE(append_event(t, 0.0f, c));
  for (int32_t i = 1; i <= n_events; ++i) {
    initial_event_time[i] = event_time[i] + 1000;  // travels with its event
    event_time_offset[i] = float(i) / 100.0f;
  }
}

struct CoincidentCase {
  const char* name;
  std::vector<std::pair<int32_t, int32_t>> events;  // time, channel
  std::vector<int32_t> kept_times;
};

TEST(EventListEdits, CoincidentEvents) {
  sampling_frequency = 30000;
  duplicate_event_window = 0.2f;  // D = 6 samples
  const std::vector<CoincidentCase> cases = {
      {"D apart on one channel", {{100, 1}, {106, 1}}, {100}},
      {"D + 1 apart", {{100, 1}, {107, 1}}, {100, 107}},
      {"other channel", {{100, 1}, {100, 2}}, {100, 100}},
      {"a chain keeps its first", {{100, 1}, {106, 1}, {112, 1}}, {100}},
      {"empty", {}, {}},
  };
  for (const auto& tc : cases) {
    fill_events(tc.events);
    int32_t before = n_events;
    int32_t d = delete_coincident_events();
    EXPECT_EQ(d, before - int32_t(tc.kept_times.size())) << tc.name;
    ASSERT_EQ(n_events, int32_t(tc.kept_times.size())) << tc.name;
    for (int32_t i = 1; i <= n_events; ++i) {
      EXPECT_EQ(event_time[i], tc.kept_times[size_t(i - 1)]) << tc.name;
      EXPECT_EQ(initial_event_time[i], event_time[i] + 1000) << tc.name;
      EXPECT_EQ(event_cluster[i], 0) << tc.name;
    }
    for (int32_t i = n_events + 1; i <= before; ++i) EXPECT_EQ(event_time[i], 0) << tc.name;
  }
  // A window under two samples is one sample.
  duplicate_event_window = 0.01f;
  fill_events({{100, 1}, {101, 1}, {103, 1}});
  EXPECT_EQ(delete_coincident_events(), 1);
  EXPECT_EQ(event_time[2], 103);
  // Events more than 50 positions apart are never compared.
  std::vector<std::pair<int32_t, int32_t>> many = {{100, 1}};
  for (int k = 0; k < 50; ++k) many.push_back({1000 + k, 2 + k});
  many.push_back({100, 1});
  fill_events(many);
  EXPECT_EQ(delete_coincident_events(), 0);
  duplicate_event_window = 0.2f;
  clear_event_list();
}

// On an event-based recording (records of 32 samples from sample 100 at
// 30 kHz) the events of one channel are compared by their records' time
// stamps: channel 1's record 2, stamped 100 µs (3 samples) after record 1,
// repeats its spike although its slot lies 64 samples on; channel 2's
// record 1, in the same slot as channel 1's, is another channel's.
TEST(EventListEdits, CoincidentEventsOfAnEventBasedRecording) {
  duplicate_event_window = 0.2f;  // D = 6 samples
  event_record_layout::Recording rec({{1, 10.0, 0}, {2, 10.0, 0}, {1, 10.1, 0}, {1, 20.0, 0}}, 2, 32, 30000);
  EXPECT_EQ(delete_coincident_events(), 1);
  ASSERT_EQ(n_events, 3);
  EXPECT_EQ(std::vector<int32_t>(event_time.data() + 1, event_time.data() + 4), (std::vector<int32_t>{116, 116, 244}));
  EXPECT_EQ(std::vector<int32_t>(event_channel.data() + 1, event_channel.data() + 4), (std::vector<int32_t>{1, 2, 1}));
}

TEST(EventListEdits, LargeEventsAndDeleteEvent) {
  make_recording(2, 1000);
  lockout_time_ms = 0.5f;  // H = 30 samples
  large_event_limit_uv = 100.0f;
  uv_per_bit = 2.0f;
  voltage_data(200, 1) = 25;
  voltage_data(210, 1) = -25;  // p-p 50 A/D = 100 µV: kept (not greater)
  voltage_data(500, 1) = 26;
  voltage_data(520, 1) = -25;  // 102 µV: removed
  voltage_data(5, 2) = 100;    // near the start: the window is clipped
  fill_events({{205, 1}, {510, 1}, {5, 2}, {800, 1}});
  clear_message_log();
  EXPECT_EQ(remove_marked_events(), 2);
  ASSERT_EQ(n_events, 2);
  EXPECT_EQ(event_time[1], 205);
  EXPECT_EQ(event_time[2], 800);
  EXPECT_EQ(initial_event_time[2], 1800);
  EXPECT_FLOAT_EQ(event_time_offset[2], 0.04f);
  EXPECT_EQ(message_line_trimmed(n_message_lines), "       2 were deleted");
  // delete_event moves the later events down; the last only shrinks.
  fill_events({{10, 1}, {20, 1}, {30, 1}});
  delete_event(1);
  ASSERT_EQ(n_events, 2);
  EXPECT_EQ(event_time[1], 20);
  EXPECT_EQ(event_time[2], 30);
  delete_event(2);
  EXPECT_EQ(n_events, 1);
  EXPECT_EQ(event_time[2], 30);  // the old last entry keeps its values
  EXPECT_EQ(remove_marked_events(), 0);
  clear_event_list();
  EXPECT_EQ(remove_marked_events(), 0);
  EXPECT_EQ(delete_coincident_events(), 0);
  close_recording_for_test();
  uv_per_bit = 1.0f;
  large_event_limit_uv = 1000.0f;
}

}  // namespace
