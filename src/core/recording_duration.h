// Descriptive values of the recording in memory: its length in minutes,
// the experiment's date and start time as message-log lines and as one
// ISO 8601 text.
#pragma once

#include <cstdint>
#include <string>

extern std::string recording_date_text;  // 32 characters: "YYYY-MM-DDThh:mm:ss" + 13 blanks

// recording_duration (minutes) from the continuous layout (samples, epochs)
// or from the last time stamps of an event-based recording.
void compute_recording_duration();
// The largest last time stamp (µs, as the time-stamp table holds it) of the
// channels or channel groups of an event-based recording; 0 when there is
// none. recording_duration of an event-based recording is its whole ms.
int64_t last_time_stamp_us();
// Three message-log lines with the date and start time; sets
// recording_date_text.
void report_experiment_date();
