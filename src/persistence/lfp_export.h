// The development layout's LFP export: a low-frequency copy of the recording
// as a test-spike file (format 1002, no events) that opens as a recording
// of its own. Every recording but DUVA is decimated to about 1000 Hz by
// keeping every step-th sample (step = trunc(rate / 1000)); DUVA keeps its
// LFP channels apart, and since the reader does not hold their samples in
// memory there is nothing to write for it yet.
#pragma once

#include <cstdint>
#include <string>

// Decimation step of the recording in memory: trunc(sampling_frequency /
// 1000), 0 below 1000 Hz (nothing can be exported then).
int32_t lfp_decimation_step();

// Writes the decimated record to path: rate sampling_frequency div step,
// n_samples div step samples per channel, sample j being the recording's
// sample j × step; the channel order goes into the file as it stands (the
// recording's own is not touched); the file ends in eight zero bytes.
// Run-log lines "Down sampled frequency = " and "Finished saving
// downsampled data ". False with `error` set when there is no record, the
// rate is below 1000 Hz, path names the recording's own file, or the file
// cannot be written (the old file at path then stays as it was).
bool write_downsampled_lfp_tsf(const std::string& path, std::string& error);

// The DUVA LFP writer: its samples are not kept in memory, so it writes
// "LFP data not present" to the run log and returns false.
bool write_lfp_tsf(const std::string& path);

// Export > "Export LFP values as .tsf file": asks for the name (the
// recording's with ".tsf"), writes and says how it went in a message box.
void export_lfp_tsf();
