// Waveform records of event-based recordings: the record an event belongs
// to (the one it was read from or detected in, wherever it lies now), that
// record's time stamp, where an event may be moved, and when two events are
// one spike, on a hand-stamped recording of two channels (S = 32 at
// 32 kHz: one sample is 31.25 µs; record k's waveform is samples
// 100 + 64 (k - 1) .. + 31).
#include <gtest/gtest.h>

#include "core/event_records.h"
#include "event_record_layout.h"

namespace {

using event_record_layout::Recording;
using event_record_layout::Spike;

// Events (in list order), with their records and places:
//  1: channel 1, record 1 (sample 116), 10 ms
//  2: channel 2, record 1 (sample 116), 500 ms
//  3: channel 1, record 2, 20 ms, moved 17 samples back to 163 (record 1's slot)
//  4: channel 2, record 2, 10.125 ms, 2 samples after its event sample (182)
//  5: channel 1, record 3, 30 ms, at 264 (its record's empty half), no read time kept
std::vector<Spike> spikes() {
  return {{1, 10.0, 1}, {2, 500.0, 2}, {1, 20.0, 1, -17}, {2, 10.125, 2, 2}, {1, 30.0, 1, 20, 0, false}};
}

TEST(EventRecords, EachEventHasTheRecordItWasReadFromAndItsTimeStamp) {
  Recording rec(spikes());
  ASSERT_EQ(event_time[3], 163);
  ASSERT_EQ(event_time[5], 264);
  struct Case {
    int32_t event;
    int64_t record, stamp_us;
    int32_t stamp_ms;
    const char* why;
  } cases[] = {
      {1, 1, 10000, 10, "on its record"},
      {2, 1, 500000, 500, "record 1 of channel 2, at the same sample as event 1"},
      {3, 2, 20000, 20, "moved before its record: the time it was read at names it"},
      {4, 2, 10125, 10, "within its record; ms toward zero"},
      {5, 3, 30000, 30, "no read time: the slot its position lies in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(event_record(c.event), c.record);
    EXPECT_EQ(event_slot_record(c.event), c.record);
    EXPECT_EQ(event_record_time_stamp_us(c.event), c.stamp_us);
    EXPECT_EQ(event_record_time_stamp_ms(c.event), c.stamp_ms);
  }
  // The position of the moved event lies in record 1's slot: a lookup by
  // position gives the record before, another spike.
  EXPECT_EQ(record_time_stamp_us(event_time[3], 1), 10000);

  // Read with the waveforms at their times, or continuous: no records.
  waveforms_at_their_times = true;
  EXPECT_EQ(event_record(3), 0);
  EXPECT_EQ(event_slot_record(3), 2) << "a writer that knows the layout it read";
  int64_t us = -1;
  EXPECT_FALSE(event_record_time_stamp(3, us));
  EXPECT_EQ(us, 0);
}

TEST(EventRecords, AnEventMovesOnlyWithinItsRecordsWaveform) {
  Recording rec(spikes());
  struct Case {
    int32_t event;
    int64_t to;
    bool allowed;
    const char* why;
  } cases[] = {
      {3, 164, true, "record 2's first sample"},
      {3, 195, true, "its last"},
      {3, 163, false, "the sample before: record 1's slot"},
      {3, 196, false, "the record's empty half"},
      {1, 100, true, "record 1's first sample"},
      {1, 99, false, "the lead before every record"},
      {5, 228, true, "record 3 of an event without a read time"},
      {5, 265, false, "where it lies now, the empty half, is not a place to go"},
  };
  for (const Case& c : cases) EXPECT_EQ(event_may_move_to(c.event, c.to), c.allowed) << c.why;
  // Without records only the recording's ends hold an event back.
  continuous_recording = true;
  EXPECT_TRUE(event_may_move_to(3, 163));
  EXPECT_FALSE(event_may_move_to(3, 0));
  EXPECT_FALSE(event_may_move_to(3, int64_t(n_samples) + 1));
}

TEST(EventRecords, CoincidenceIsJudgedOnTheAcquisitionClock) {
  Recording rec(spikes());
  struct Case {
    int32_t i, j, w;
    bool coincide;
    const char* why;
  } cases[] = {
      {1, 2, 6, false, "one sample position, records 490 ms apart"},
      {1, 4, 6, true, "125 µs = 4 samples between the stamps, 2 more within the record: 6"},
      {4, 1, 6, true, "either order"},
      {1, 4, 5, false, "6 samples apart"},
      {1, 3, 302, false, "10 ms (320 samples) less 17: 303 samples apart"},
      {1, 3, 303, true, "exactly 303"},
  };
  for (const Case& c : cases) EXPECT_EQ(events_coincide(c.i, c.j, c.w), c.coincide) << c.why;

  // Records without a time stamp: positions, and only within one column.
  timestamp_map.free();
  EXPECT_FALSE(events_coincide(1, 2, 6)) << "two channels' records at one position";
  event_time[3] = 120;
  EXPECT_TRUE(events_coincide(1, 3, 6)) << "one channel: 4 samples";
  // The continuous layout: positions.
  continuous_recording = true;
  EXPECT_TRUE(events_coincide(1, 2, 0));
}

}  // namespace
