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

// Which channels hold an event, on a recording whose columns number their
// own records (S = 32: record k's event sample is 116 + 64 (k - 1)):
//   channel 1: records 1..3 stamped 10, 20, 30 ms (events 1, 2, 4)
//   channel 2: records 1..2 stamped 20, 25 ms (events 3, 5)
// so channel 1's record 2 and channel 2's record 1 share a time stamp, two
// spikes with an event each; event 4 lies 3 samples after its event
// sample; event 6 lies on channel 2 outside its record's slot (older sorts
// moved events so). Only the event's own record holds it: its channel, or
// its tetrode's channels. (Before, a record of the same time stamp on
// another channel held it too: events 2 and 3 each in the other's record.)
TEST(EventRecords, AChannelHoldsAnEventOnlyInARecordOfItsOwnTime) {
  Recording rec({{1, 10.0, 1}, {1, 20.0, 1}, {2, 20.0, 1}, {1, 30.0, 1, 3}, {2, 25.0, 1}, {2, 26.0, 1, 70}}, 3);
  struct Case {
    int32_t event, channel;
    bool held;
    int32_t sample;
    const char* why;
  } cases[] = {
      {1, 1, true, 116, "its own channel: its position"},
      {1, 2, false, 116, "channel 2 has no record of 10 ms: none, never its record 1 of 20 ms"},
      {2, 2, false, 180, "channel 2's record 1 of 20 ms is event 3's spike, not event 2's"},
      {3, 1, false, 116, "and back: channel 1's record 2 is event 2's"},
      {3, 3, false, 116, "a channel without records"},
      {4, 2, false, 247, "channel 2 has no record of 30 ms"},
      {5, 1, false, 180, "nor channel 1 one of 25 ms"},
      {6, 1, false, 314, "outside its own record's slot: no place in another record"},
      {6, 2, true, 314, "on its own channel, where it lies"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    int32_t t = -1;
    EXPECT_EQ(event_sample_on(c.event, c.channel, t), c.held);
    EXPECT_EQ(t, c.sample);
    int64_t d = -1;
    EXPECT_EQ(event_shift_on(c.event, c.channel, d), c.held);
    EXPECT_EQ(d, c.held ? c.sample - event_time[c.event] : 0);
    // A height is read in the event's own record where the channel has none.
    const EventReading r = event_reading_on(c.event, c.channel);
    EXPECT_EQ(r.channel, c.held ? c.channel : event_channel[c.event]);
    EXPECT_EQ(r.sample, c.sample);
  }
  EXPECT_FALSE(events_on_every_channel());

  // Channels of one tetrode share their records: channel 3 in channel 1's
  // group holds its events where they lie; channel 4, of channel 2's
  // tetrode, holds none of them, also where that tetrode has a record of
  // the same time (event 2's 20 ms).
  const int32_t groups[] = {channel_group[1], channel_group[2], channel_group[3], channel_group[4]};
  const int32_t tetrode_counts[] = {n_tetrode_timestamps[1], n_tetrode_timestamps[2]};
  electrode_type = 4;
  channel_group[1] = channel_group[3] = 1;
  channel_group[2] = channel_group[4] = 2;
  n_tetrode_timestamps[1] = 3;
  n_tetrode_timestamps[2] = 3;
  int32_t t = 0;
  EXPECT_TRUE(event_sample_on(1, 3, t));
  EXPECT_EQ(t, 116);
  EXPECT_FALSE(event_sample_on(1, 4, t));
  EXPECT_FALSE(event_sample_on(2, 4, t));
  EXPECT_TRUE(event_sample_on(3, 4, t));
  EXPECT_EQ(t, 116);
  electrode_type = 1;
  for (int32_t c = 1; c <= 4; ++c) channel_group[c] = groups[c - 1];
  n_tetrode_timestamps[1] = tetrode_counts[0];
  n_tetrode_timestamps[2] = tetrode_counts[1];

  // Read with the waveforms at their times, or continuous: every channel
  // holds every event where it lies.
  for (bool* layout : {&waveforms_at_their_times, &continuous_recording}) {
    *layout = true;
    EXPECT_TRUE(events_on_every_channel());
    EXPECT_TRUE(event_sample_on(1, 2, t));
    EXPECT_EQ(t, 116);
    EXPECT_TRUE(event_sample_on(6, 1, t));
    EXPECT_EQ(t, 314);
    *layout = false;
  }
}

}  // namespace
