// The Plexon .plx reader. Continuous files (slow channels) become a
// continuous recording whose spike blocks are events with their units as
// clusters; event-based files hold only cut-out waveforms, which are laid
// into the voltage record one slot after another per channel (or at their
// times, with the preference treat_event_based_as_continuous), and tetrode
// files are read in groups of four blocks. The header's counts and its
// last time stamp are never trusted: the voltage record and the time-stamp
// arrays are sized by a first pass over the block headers.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dialog.h"

// Reads data_file_path. succeeded: the data were read (also true when the
// read stopped because no electrode configuration is to be used: then
// no_config_file stays set and the caller abandons the read); failed: the
// recording arrays could not be allocated (the user has been told). A
// refused file leaves both false with the reason in the message log and in
// last_plx_refusal. Finds and reads the electrode configuration itself
// (tetrode files use none). `progress` (may be null) gets its bar's range
// 0..100 and positions.
void read_plexon_plx_file(bool& succeeded, bool& failed, platform::Dialog* progress, int progress_id);

// Why the last read refused its file ("" when it did not).
extern std::string last_plx_refusal;
// Why read_plexon_plx_file would refuse the file at `path` from its headers
// and its length ("" when they are sound; a tetrode file is also refused
// when it holds spike waveforms only, on fewer than 4 channels). Changes
// nothing.
std::string plx_file_problem(const std::string& path);
// Byte position of the first data block the last read did not take, once
// the event list or the voltage record was full or a tetrode group ended
// the reading (the file's size when it read to the end): the .plx copy
// gives new units only to the blocks before it.
extern int64_t plx_read_end_position;
