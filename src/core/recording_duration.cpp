// Recording duration and experiment date. Reads the recording properties
// (samples, sampling rate, epochs, time-stamp counts, date fields) and
// writes recording_duration and recording_date_text; the date goes to the
// message log.
#include "core/recording_duration.h"

#include <algorithm>

#include "numerics/number_to_text.h"
#include "core/event_records.h"
#include "core/message_log.h"
#include "core/recording_model.h"

std::string recording_date_text(32, ' ');

namespace {

// Largest last time stamp in µs over groups 1..n with counts[k] records
// (0 at least).
template <class Counts>
int64_t last_stamp_us(int32_t n, const Counts& counts, int32_t max_groups) {
  int64_t us = 0;
  if (!timestamp_map.allocated()) return 0;
  for (int32_t k = 1; k <= std::min(n, max_groups); ++k) {
    int32_t c = counts[k];
    if (c <= 0) continue;
    if (c > timestamp_map.upper(0) || k > timestamp_map.upper(1)) continue;  // beyond the stored records
    us = std::max<int64_t>(us, timestamp_map(c, k));
  }
  return us;
}

// int_to_text into n characters, with "0" in the first when the value is
// below 10 (a two-digit date field).
std::string two_digits(int32_t v) {
  std::string s = int_text(v, 2);
  if (v < 10) s[0] = '0';
  return s;
}

}  // namespace

void compute_recording_duration() {
  int64_t ms = 0;
  if (!event_times_from_time_stamps()) {
    if (sampling_frequency > 0) {
      float per_sample = 1000.0f / float(sampling_frequency);
      if (n_epochs <= 1 || n_epochs > max_epochs) {
        ms = int64_t(float(n_samples) * per_sample);
      } else {
        // The span from the start of epoch 1 to the end of the last one,
        // in 64 bits (a long span does not wrap).
        int64_t s = (epoch_start_time[size_t(n_epochs)] - epoch_start_time[1]) * int64_t(sampling_frequency) +
                    epoch_n_samples[size_t(n_epochs)];
        if (s < 0) s = n_samples;
        ms = int64_t(float(s) * per_sample);
      }
    }
  } else {
    ms = last_time_stamp_us() / 1000;
  }
  recording_duration = float(ms) / 60000.0f;
}

int64_t last_time_stamp_us() {
  if (electrode_type == 4) return last_stamp_us(n_tetrodes, n_tetrode_timestamps, 16);
  if (electrode_type == 1 || electrode_type == 10) return last_stamp_us(n_channels, n_channel_timestamps, max_channels);
  return 0;
}

void report_experiment_date() {
  add_message("Date of experiment was " + int_text(recording_day, 2) + "/" + int_text(recording_month, 2) + "/" +
              int_text(recording_year, 4));
  add_message("Experiment was done at " + int_text(recording_hour, 2) + ":" + int_text(recording_minute, 2) + ":" +
              int_text(recording_second, 2));
  float h = float(recording_hour) + float(recording_minute) / 60.0f;
  h = h + float(recording_second) / 3600.0f;
  add_message("= " + real_text(h, 6) + " hours past midnight");
  recording_date_text = int_text(recording_year, 4) + "-" + two_digits(recording_month) + "-" +
                        two_digits(recording_day) + "T" + two_digits(recording_hour) + ":" +
                        two_digits(recording_minute) + ":" + two_digits(recording_second) + std::string(13, ' ');
}
