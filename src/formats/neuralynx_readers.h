// The Neuralynx readers. A tetrode file (.ntt) holds a 16 kB text header
// and records of 304 bytes, each one spike of a tetrode (32 samples on 4
// channels) with its time stamp, cell number and eight feature values:
// it becomes an event-based recording of four channels in the tetrode
// layout, one event per record, the cells as clusters. A continuous file
// (.ncs) holds the same header and records of 512 samples of one channel:
// it becomes a continuous recording, each channel's samples following on
// in file order.
#pragma once

#include <string>

#include "platform/dialog.h"

// Reads the .ntt file at path. ok: the recording is in memory; aborted:
// the recording arrays could not be allocated (the user has been told). A
// refused file (unopenable, shorter than its header, a waveform length
// other than 32, a negative first time stamp) leaves both false with the
// reason in the message log and in last_neuralynx_refusal. Allocates the
// recording arrays itself once the file has passed its checks.
void read_neuralynx_ntt_file(const std::string& path, bool& ok, bool& aborted, platform::Dialog* progress,
                             int progress_id);

// Reads the .ncs file at path; ok and aborted as above (refusals: an
// unopenable or short file, no records, no valid samples, a zero sampling
// rate, channel numbers spanning more than a tetrode layout holds).
void read_ncs_file(const std::string& path, bool& ok, bool& aborted, platform::Dialog* progress, int progress_id);

// Why read_neuralynx_ntt_file and read_ncs_file would refuse the file at
// `path` from its header and its records' headers and extent ("" when
// they are sound). Change nothing.
std::string ntt_file_problem(const std::string& path);
std::string ncs_file_problem(const std::string& path);

// Why the last Neuralynx read refused its file ("" when it did not).
extern std::string last_neuralynx_refusal;
// A read refusing its file: the reason goes to last_neuralynx_refusal and,
// after "Neuralynx file refused: ", to the message log.
void refuse_neuralynx_file(const std::string& reason);
