// Export of the event list as a Neuroscope event file (.evt): one text line
// per event, in list order, with its time in milliseconds, its channel and
// its cluster (0 when it is in none), so that a viewer of the recording can
// show the sorting over it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dialog.h"

// The line of one event: the time in ms right-justified in 11 characters
// with 2 decimals (a wider time widens the field rather than being lost),
// then the channel and the cluster right-justified in 4 characters each.
std::string neuroscope_event_line(double time_ms, int32_t channel, int32_t cluster);
// The event time of event_time t in ms: t x (1000 / sampling_frequency),
// the factor in single precision and the product in double precision.
double neuroscope_event_time_ms(int32_t t);
// A time stamp of us µs in ms, rounded to the hundredth the line shows.
double neuroscope_time_stamp_ms(int64_t us);
// The time of event i as the file gives it: on an event-based recording
// laid out in records, the time stamp of the event's record (with the
// recording's time-stamp offset, as the other text exports give it);
// otherwise its position as neuroscope_event_time_ms gives it.
double neuroscope_event_ms(int32_t i);

// Writes the whole event list to `path` through a temporary file that
// replaces it when complete. False with a reason on a failure (the old
// file, if any, stays).
bool write_neuroscope_event_file(const std::string& path, std::string& reason, platform::Dialog* progress,
                                 int progress_id);

// The export: asks for the file (the save dialog starts at data_file_path,
// which the export worker has emptied), writes it and tells the user. ok:
// the file was written.
void export_neuroscope_events(bool& ok, platform::Dialog* progress, int progress_id);
