// Event times: a position in the recording as a time in milliseconds, for
// every display, export and analysis that shows or writes spike times.
// Event-based recordings (cut-out waveforms with time stamps) take the
// stored time stamp of the event's own waveform record
// (core/event_records.h, which also says which record that is); continuous
// recordings read from several segments laid one after another in the
// voltage record take the segment's start on the acquisition clock plus the
// samples since the segment's first sample; a recording of one segment
// uses the plain scale t·1000 / rate.
//
// A segment's first sample (epoch_first_sample, 1-based) belongs to that
// segment. Whole milliseconds are 64-bit: segments (and records) may lie
// more than 2^31 ms (24.8 days) after the first. Nothing here keeps state
// or allocates: any thread may call these inside loops over all events.
#pragma once

#include <cstdint>

#include "core/event_records.h"

// Segment 1..n_epochs of sample t: the last segment whose first sample is
// at or before t (segment 1 for a sample before every segment).
int32_t segment_of_sample(int32_t t);

// Time of sample t in whole ms (toward zero) from the start of segment 1.
// With one segment, or start times that do not ascend, the plain scale.
int64_t sample_time_ms(int32_t t);

// Time of event i (1..n_events), its sub-sample offset included, in ms
// from the start of segment 1.
double event_time_ms(int32_t i);

// The plain scale: trunc(t·1000 / sampling_frequency) ms, exact.
int64_t plain_time_ms(int32_t t);
