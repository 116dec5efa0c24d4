// Event times: the plain scale, segments (a segment's first sample is its
// own), event offsets, and record time stamps of event-based recordings.
#include <gtest/gtest.h>

#include <cmath>

#include "analyses/event_times.h"
#include "core/event_list.h"
#include "core/recording_model.h"

namespace {

// Each test sets the global recording state that the conversions read, then compares results
// worked out by hand at 30 kHz, where one millisecond is 30 samples. SetUp starts from a
// continuous recording in one segment, and TearDown clears the segment tables, time stamps and
// events so that no later test reads them.
class EventTimesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sampling_frequency = 30000;
    n_epochs = 1;
    epoch_start_time.fill(0);
    epoch_first_sample.fill(0);
    continuous_recording = true;
    treat_event_based_as_continuous = false;
    electrode_type = 10;
    ASSERT_TRUE(ensure_event_capacity(4));
  }
  void TearDown() override {
    n_epochs = 1;
    epoch_start_time.fill(0);
    epoch_first_sample.fill(0);
    timestamp_map.free();
    clear_event_list();
    samples_per_event = 0;
    channel_group.fill(0);
  }
  // Two segments at 30 kHz: the first from sample 1, the second starting
  // 100 s later on the clock and at sample 60001 of the record.
  void two_segments() {
    n_epochs = 2;
    epoch_start_time[1] = 1000;
    epoch_start_time[2] = 1100;
    epoch_first_sample[1] = 1;
    // Segment 1 holds samples 1 to 60000, two seconds, so the clock jumps from 2 s to 100 s
    // between samples 60000 and 60001.
    epoch_first_sample[2] = 60001;
  }
};

TEST_F(EventTimesTest, SampleTimes) {
  struct Case {
    bool segments;
    int32_t t;
    int32_t ms;
    const char* why;
  } cases[] = {
      {false, 1, 0, "sample 1 at 30 kHz"},
      {false, 30000, 1000, "one second"},
      {false, -15, 0, "half a millisecond before: toward zero"},
      {false, 2000000000, 66666666, "no overflow of t·1000"},
      {true, 30000, 1000, "segment 1 agrees with the plain scale"},
      {true, 60000, 2000, "last sample before segment 2 (in the gap) is segment 1's"},
      {true, 60001, 100000, "first sample of segment 2 is its own"},
      {true, 90000, 101000, "inside segment 2"},
      {true, 999999999, 33431333, "beyond the last segment: extrapolated"},
  };
  // Nothing switches the segments off again inside the loop, so the plain cases must stay ahead of
  // the segment cases. In segment 2, sample 90000 is the 30000th: 100000 + 30000 / 30 = 101000 ms.
  for (const Case& c : cases) {
    if (c.segments) two_segments();
    EXPECT_EQ(sample_time_ms(c.t), c.ms) << c.why;
  }
  EXPECT_EQ(segment_of_sample(60000), 1);
  EXPECT_EQ(segment_of_sample(60001), 2);
  // A position before the first sample still belongs to segment 1, so the result is a valid index.
  EXPECT_EQ(segment_of_sample(-5), 1);
}

// Times more than 2^31 ms (24.8 days) from the start of segment 1 are
// whole: a second segment 30 days (2,592,000 s) after the first, and the
// plain scale at 500 Hz.
TEST_F(EventTimesTest, TimesWeeksOnAreWhole) {
  two_segments();
  epoch_start_time[2] = 1000 + 2592000;
  struct Case {
    int32_t t;
    int64_t ms;
    double event_ms;  // with an offset of 0.5 samples
    const char* why;
  } cases[] = {
      {60001, 2592000000, 2592000000.05, "the first sample of segment 2"},
      {89999, 2592000999, 2592000999.98333, "29,999 samples into it: 999.97 ms"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sample_time_ms(c.t), c.ms) << c.why;
    // The whole-sample time drops the fraction while the event time keeps it: (29999 + 0.5) / 30 =
    // 999.98333 ms into the segment.
    event_time[1] = c.t;
    event_time_offset[1] = 0.5f;
    EXPECT_NEAR(event_time_ms(1), c.event_ms, 1e-5) << c.why;
  }
  n_epochs = 1;
  sampling_frequency = 500;
  EXPECT_EQ(plain_time_ms(2000000000), 4000000000) << "2 x 10^9 samples at 500 Hz: 4 x 10^6 s";
}

TEST_F(EventTimesTest, DescendingStartTimesIgnoreSegments) {
  two_segments();
  // With the starts out of order the plain scale applies: 60001 / 30 = 2000.03, cut to 2000 ms.
  epoch_start_time[2] = 900;  // last before first
  EXPECT_EQ(sample_time_ms(60001), 2000);
  event_time[1] = 60001;
  event_time_offset[1] = 0.0f;
  EXPECT_DOUBLE_EQ(event_time_ms(1), 60001.0 * 1000.0 / 30000.0);
}

TEST_F(EventTimesTest, EventTimesKeepTheOffset) {
  event_time[1] = 15;
  event_time_offset[1] = 0.0f;
  EXPECT_DOUBLE_EQ(event_time_ms(1), 0.5);
  EXPECT_EQ(sample_time_ms(15), 0);
  event_time_offset[1] = -0.3f;
  // The offset is a float, and -0.3f is slightly below -0.3, hence 14.69999999 / 30 rather than
  // exactly 0.49.
  EXPECT_NEAR(event_time_ms(1), 0.4899999996, 5e-11);

  two_segments();
  event_time[2] = 60001;
  event_time_offset[2] = 0.5f;
  // Sample 60001 counts as 1 within its segment, and the offset makes it 1.5 samples after the 100
  // s start.
  EXPECT_DOUBLE_EQ(event_time_ms(2), (100.0 * 30000 + 1.5) * 1000.0 / 30000.0);
}

TEST_F(EventTimesTest, RecordTimeStamps) {
  continuous_recording = false;
  EXPECT_TRUE(event_times_from_time_stamps());
  samples_per_event = 32;
  ASSERT_TRUE(timestamp_map.allocate({0, 1}, {3, 4}));
  // Stamps are in microseconds, with records as rows and channels as columns: -1500 becomes -1 ms,
  // not -2.
  timestamp_map(1, 2) = -1500;     // record 1 of channel 2
  timestamp_map(2, 2) = 2999999;   // record 2
  EXPECT_EQ(record_time_stamp_ms(163, 2), -1) << "t = 163 reads record 1; toward zero";
  EXPECT_EQ(record_time_stamp_ms(100 + 64, 2), 2999) << "the next 64 samples are record 2";
  // A record's slot is 64 samples, twice samples_per_event, so this position falls in record 11,
  // past the table's last row.
  EXPECT_EQ(record_time_stamp_ms(100 + 64 * 10, 2), 0) << "beyond the stored records";
  EXPECT_EQ(record_time_stamp_ms(-1000, 2), 0) << "before the first record";
  EXPECT_EQ(record_time_stamp_ms(163, 9), 0) << "no such column";

  // Tetrodes: channels 1..4 of group 3 read column 3.
  electrode_type = 4;
  for (int32_t ch = 1; ch <= 4; ++ch) channel_group[ch] = 3;
  timestamp_map(1, 3) = 7000;
  for (int32_t ch = 1; ch <= 4; ++ch) EXPECT_EQ(record_time_stamp_ms(163, ch), 7) << ch;

  // Neither SetUp nor TearDown touches this flag, so the test puts it back itself.
  waveforms_at_their_times = true;
  EXPECT_FALSE(event_times_from_time_stamps());
  waveforms_at_their_times = false;
}

TEST_F(EventTimesTest, NoRateGivesZero) {
  // A rate of zero must give time 0 instead of a division by zero.
  sampling_frequency = 0;
  event_time[1] = 100;
  EXPECT_EQ(sample_time_ms(100), 0);
  EXPECT_EQ(event_time_ms(1), 0.0);
}

}  // namespace
