// Polytrode Recording Format files (.prf): one file that joins several
// recording epochs of one probe. The header gives the probe name, date,
// sampling rate, channel masks, positions and scales; each epoch its name,
// start time and samples, channel by channel. The epochs follow one
// another in the voltage record with one second of empty samples between
// them, and each gets a two-letter stimulus code from its name.
//
// The whole layout is checked against the file's length before anything is
// allocated: channel and epoch counts, positions beyond the 16-bit range,
// scales that are not positive, sample counts that the file does not hold
// or that the voltage record cannot place are refused with the reason.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dialog.h"

constexpr int64_t prf_header_bytes = 1148;  // up to the per-channel arrays
constexpr int64_t prf_epoch_header_bytes = 272;  // name, start time, sample count

// Reads data_file_path. ok: every epoch was read; allocation_failed: the
// recording arrays could not be had (the user has been told). The caller
// has closed the previous recording.
void read_prf_file(bool& ok, platform::Dialog* progress, int progress_id, bool& allocation_failed);
// Why the last read refused its file ("" when it did not).
extern std::string last_prf_refusal;
// Why read_prf_file would refuse the file at `path` from its header, its
// epoch headers and its length ("" when they are sound). Changes nothing.
std::string prf_file_problem(const std::string& path);

// The stimulus code of an epoch name: the first keyword of the table that
// occurs in it ("driftbar" OR, "csd" CS, "blank" BL, ...), else " ?".
std::string stimulus_code_from_name(const std::string& name);
