// Recording duration from the continuous and event-based layouts, and the
// experiment date lines and ISO text.
#include <gtest/gtest.h>

#include "core/recording_duration.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "core/message_log.h"
#include "core/recording_model.h"

namespace {

// Checks a duration in minutes and the text made from a date, both worked out from global
// recording state. Each test sets those globals, calls the function under test and reads the
// result back from another global. The fixture puts back the layout flags, epoch count and stamp
// counts beforehand, and afterwards frees the stamp map and zeroes the counts, so no test sees
// another's stamps.
class DurationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    continuous_recording = true;
    treat_event_based_as_continuous = false;
    n_epochs = 1;
    n_channel_timestamps.fill(0);
    n_tetrode_timestamps.fill(0);
  }
  void TearDown() override {
    timestamp_map.free();
    n_channel_timestamps.fill(0);
    n_tetrode_timestamps.fill(0);
    n_epochs = 1;
    n_samples = 0;
    n_channels = 0;
  }
};

TEST_F(DurationTest, ContinuousOneAndSeveralEpochs) {
  n_samples = 1800000;
  sampling_frequency = 30000;
  compute_recording_duration();
  EXPECT_FLOAT_EQ(recording_duration, 1.0f);

  n_epochs = 2;
  sampling_frequency = 20000;
  epoch_start_time[1] = 0;
  epoch_start_time[2] = 3600;
  // The last epoch decides: it starts at 3600 s and lasts 600000 / 20000 = 30 s, so 3630 s / 60 =
  // 60.5 minutes. The n_samples set above no longer counts.
  epoch_n_samples[2] = 600000;
  compute_recording_duration();
  EXPECT_FLOAT_EQ(recording_duration, 60.5f);

  // A day at 25 kHz spans more than 2^31 samples: no wrap.
  sampling_frequency = 25000;
  epoch_start_time[2] = 86400;
  epoch_n_samples[2] = 0;
  compute_recording_duration();
  EXPECT_NEAR(recording_duration, 1440.0f, 0.01f);
}

TEST_F(DurationTest, EventBasedFromLastTimeStamps) {
  continuous_recording = false;
  electrode_type = 10;
  n_channels = 3;
  ASSERT_TRUE(timestamp_map.allocate({0, 1}, {10, 3}));
  n_channel_timestamps[1] = 2;
  timestamp_map(2, 1) = 59999999;
  n_channel_timestamps[2] = 0;  // no stamps: skipped
  n_channel_timestamps[3] = 1;
  // Stamps are in microseconds and the latest channel wins: 120000000 is 120 s, 2 minutes, against
  // just under 1 for channel 1.
  timestamp_map(1, 3) = 120000000;
  compute_recording_duration();
  EXPECT_FLOAT_EQ(recording_duration, 2.0f);

  // Tetrodes use the per-tetrode counts.
  electrode_type = 4;
  n_tetrodes = 1;
  n_tetrode_timestamps[1] = 2;
  compute_recording_duration();
  // Tetrode 1 reads the same stamp, 59999999, cut to 59999 whole milliseconds before the division.
  EXPECT_FLOAT_EQ(recording_duration, 59999.0f / 60000.0f);

  // A count beyond the stored records is not followed.
  n_tetrode_timestamps[1] = 11;
  compute_recording_duration();
  EXPECT_FLOAT_EQ(recording_duration, 0.0f);

  // Neither electrode layout tested above: the duration is 0.
  electrode_type = 7;
  compute_recording_duration();
  EXPECT_FLOAT_EQ(recording_duration, 0.0f);
}

TEST_F(DurationTest, ExperimentDateLinesAndText) {
  platform::headless::ScriptedResponder r;
  platform::headless::HeadlessFrontEnd fe(&r);
  platform::set_front_end(&fe);
  clear_message_log();
  recording_year = 2021;
  recording_month = 3;
  recording_day = 5;
  recording_hour = 9;
  recording_minute = 5;
  recording_second = 3;
  report_experiment_date();
  ASSERT_EQ(n_message_lines, 3);
  EXPECT_EQ(message_line_trimmed(1), "Date of experiment was  5/ 3/2021");
  EXPECT_EQ(message_line_trimmed(2), "Experiment was done at  9: 5: 3");
  // 9 + 5/60 + 3/3600 = 9.08417, rounded to four decimals.
  EXPECT_EQ(message_line_trimmed(3), "= 9.0842 hours past midnight");
  // 19 characters, padded with blanks to 32.
  EXPECT_EQ(recording_date_text, "2021-03-05T09:05:03" + std::string(13, ' '));
  EXPECT_EQ(recording_date_text.size(), 32u);

  clear_message_log();
  recording_year = 0;
  // Three digits overflow the two-character day field, which fills with asterisks.
  recording_day = 123;
  report_experiment_date();
  EXPECT_EQ(message_line_trimmed(1), "Date of experiment was **/ 3/   0");
  EXPECT_EQ(recording_date_text.substr(0, 10), "   0-03-**");
  // fe is local, so it must be detached before it goes out of scope.
  platform::set_front_end(nullptr);
}

}  // namespace
