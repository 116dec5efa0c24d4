// Each unit's spikes as the autocorrelation tool reads them: the unit's
// event indices in event order with their sample indices and their times
// in milliseconds, built once and kept until the event list changes.
// Image rows, window loops and pair loops all read these lists, so none of
// them scans the whole event list again.
//
// The cache is keyed by the event list's revision counter, its length and
// storage, the number of clusters and the time scale (sampling rate,
// segments, time stamps). Writers that change times or cluster numbers in place
// without going through the event-list routines call
// acf_forget_unit_events (the tool does so for its own writers and
// whenever its dialog opens). A list handed out stays valid for as long as
// its holder keeps it, whatever happens to the cache afterwards, so worker
// threads take the lists they need before they start.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/clusters_drawn.h"

// What the tool's windows read of the state besides their units' events:
// the events' sub-sample offsets, which their times in ms take in.
inline constexpr DrawnFrom acf_events_read{.event_offsets = true};

struct AcfUnitEvents {
  int32_t unit = 0;
  std::vector<int32_t> index;   // event indices, event order
  std::vector<int32_t> sample;  // place of each on the tool's clock (acf_event_sample)
  std::vector<double> ms;       // time in ms (offset included; across segments)
  bool time_ordered = true;     // samples never decrease along the list
  int32_t size() const { return int32_t(index.size()); }
};

// Time in ms of event i as every histogram of the tool takes it:
// (event_time + event_time_offset) x (1000 / sampling_frequency, single
// precision) in double precision; event_time_ms across the segments of a
// recording of two or more. On an event-based recording (not treated as
// continuous) the time stamp of the event's waveform record, from the
// file's first, in ms with its µs fractions.
double acf_event_time_ms(int32_t i);

// The tool's clock. Sample ranges, time windows, the time block and the
// rate scaling all count samples at sampling_frequency from the start of
// the recording. On a continuous recording these are the voltage record's
// own samples. On an event-based recording the voltage record only lays
// the waveform records one after another (a record's samples say nothing
// of when it was taken), so there the clock runs on the records' time
// stamps, the same time the intervals are measured in: a spike whose
// record is stamped t µs stands at sample floor(t x fs / 10^6), and the
// recording spans the samples up to its last time stamp (the time
// recording_duration gives). A sample is at least 1; a time stamp beyond
// what a 32-bit sample index can hold stands at the last index
// (acf_max_clock_sample).
constexpr int32_t acf_max_clock_sample = 2147483646;
// Clock sample of a time stamp in µs.
int32_t acf_clock_sample_of_us(int64_t us);
// Clock sample of event i: its event_time, or on an event-based recording
// the clock sample of its record's time stamp.
int32_t acf_event_sample(int32_t i);
// The recording's samples on the clock, the end of the whole-recording
// range [1, acf_n_samples()): n_samples, or on an event-based recording
// one past the clock sample of its last time stamp.
int32_t acf_n_samples();

// The list of unit k (any k, also 0 or negative). Thread-safe. After a
// change of the event list the first unit asked for is listed by one scan;
// asking for a second builds every unit's list in one pass.
std::shared_ptr<const AcfUnitEvents> acf_unit_events(int32_t k);

// Builds unit k's list from the event list now, bypassing the cache.
AcfUnitEvents build_acf_unit_events(int32_t k);

// Drops every cached list.
void acf_forget_unit_events();
