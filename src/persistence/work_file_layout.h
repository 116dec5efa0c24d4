// The layout of a work file's events against the recording in memory. An
// event-based recording (.nev, spike-only .plx, .ntt) lays its waveforms
// out either in records (one slot after another per channel) or at their
// times, by the preference "treat event based recording as continuous" as
// it stood at the read; the events' sample positions mean different
// waveforms in the two. A work file loaded on a recording read in the
// other layout than the one its events were saved in would put every event
// on another waveform.
//
// The layout of the events is the one the file's reserved block records;
// a file that records none (written before the block was used, or by
// another program) is told by what it holds: each event's detection time
// (initial_event_time, or its position where that is 0) lies within a
// waveform of its own channel in the layout it was made in (in records,
// the waveform of the k-th slot of its channel's column, k within the
// column's count; at their times, the waveform placed from a record's time
// stamp). When every event fits exactly one layout, that is the file's;
// when both fit, or neither (an event added by hand fits neither), the
// file is read in the layout in memory as it stands, and the run log says
// so.
//
// Events saved in the other layout than the one in memory are moved onto
// it: each onto the same waveform record of its channel (the record of its
// own time) at the same place relative to the waveform (within it, or in
// the S samples either side of it that the layout in records keeps empty
// for it; an event realigned at their times may lie just outside its
// waveform). When one of them lies on no waveform of its channel, or
// farther from it, nothing is moved: the file is refused with the reason,
// which names the preference.
#pragma once

#include <string>

#include "persistence/work_file_staging.h"

namespace work_file {

// Settles the staged events' layout against the recording in memory
// (moving them when they were saved in the other one). False, with the
// reason, when they cannot be put on their waveforms in the layout in
// memory; the staging copy is then unchanged.
bool settle_event_layout(Staging& s, std::string& reason);

}  // namespace work_file
