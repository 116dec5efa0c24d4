// Event times: a position in the recording as a time in milliseconds, for
// every display, export and analysis that shows or writes spike times.
// Event-based recordings (cut-out waveforms with time stamps) take the
// stored time stamp of the record that holds a sample; continuous
// recordings read from several segments laid one after another in the
// voltage record take the segment's start on the acquisition clock plus the
// samples since the segment's first sample; a recording of one segment
// uses the plain scale t·1000 / rate.
//
// A segment's first sample (epoch_first_sample, 1-based) belongs to that
// segment. Nothing here keeps state or allocates: any thread may call these
// inside loops over all events.
#pragma once

#include <cstdint>

// True when event times come from record time stamps: continuous_recording
// false and treat_event_based_as_continuous off.
bool event_times_from_time_stamps();

// Time stamp (whole ms, toward zero) of the waveform record that holds
// sample t of channel ch (the event's own channel; its channel group on a
// tetrode recording). 0 when the record or column lies outside the stored
// time stamps, or no time stamps exist.
int32_t record_time_stamp_ms(int32_t t, int32_t ch);
// The same time stamp in µs, as the time-stamp table holds it (from the
// file's first time stamp where the reader keeps times so). 0 as above.
int64_t record_time_stamp_us(int32_t t, int32_t ch);

// The layout of an event-based recording: after a lead of 100 samples
// each waveform record takes 2 x samples_per_event samples of the voltage
// record, its waveform in the first half, and the readers place the
// record's event samples_per_event / 2 samples into it. Records are
// counted from 1 within a column of the time-stamp table, a channel or, on
// a tetrode recording, a channel group.
//
// Column of the time-stamp table that holds the records of channel ch.
int32_t time_stamp_column(int32_t ch);
// First sample of record k's waveform: 100 + 2 s (k - 1) with s =
// samples_per_event.
int64_t record_first_sample(int64_t k);
// Sample of the event of record k: record_first_sample(k) + s / 2.
// record_time_stamp_us of that sample gives record k's time stamp.
int64_t record_event_sample(int64_t k);

// Segment 1..n_epochs of sample t: the last segment whose first sample is
// at or before t (segment 1 for a sample before every segment).
int32_t segment_of_sample(int32_t t);

// Time of sample t in whole ms (toward zero) from the start of segment 1.
// With one segment, or start times that do not ascend, the plain scale.
int32_t sample_time_ms(int32_t t);

// Time of event i (1..n_events), its sub-sample offset included, in ms
// from the start of segment 1.
double event_time_ms(int32_t i);

// The plain scale: trunc(t·1000 / sampling_frequency) ms, exact.
int32_t plain_time_ms(int32_t t);
