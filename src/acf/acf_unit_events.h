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

struct AcfUnitEvents {
  int32_t unit = 0;
  std::vector<int32_t> index;   // event indices, event order
  std::vector<int32_t> sample;  // event_time of each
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

// The list of unit k (any k, also 0 or negative). Thread-safe. After a
// change of the event list the first unit asked for is listed by one scan;
// asking for a second builds every unit's list in one pass.
std::shared_ptr<const AcfUnitEvents> acf_unit_events(int32_t k);

// Builds unit k's list from the event list now, bypassing the cache.
AcfUnitEvents build_acf_unit_events(int32_t k);

// Drops every cached list.
void acf_forget_unit_events();
