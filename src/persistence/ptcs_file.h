// The multi-spike time file (.ptcs, format version 3): the result of a sort
// for other analysis software. A header that describes the recording (the
// sampling rate, electrode name, every channel's position, the source
// file, its start and date) is followed by one record per unit: its
// number, comment, signal-to-noise ratio, worst overlap, fitted position
// and width, its mean and standard-deviation waveforms on the unmasked
// channels (µV) and its spike times in microseconds, ascending.
//
// Raw little-endian bytes without record framing: int64 counts, float32
// and float64 reals; every text is preceded by its int64 length. The same
// layout serves one file for the whole recording and one file per epoch of
// a recording combined from several .prf epoch files. The files are
// written through the program's file writer (complete or absent).
//
// Reads the recording properties, channel tables, event list, cluster
// arrays, templates and pair overlaps; changes nothing: the fitted
// positions go only into the file.
#pragma once

#include <cstdint>
#include <string>

constexpr int64_t ptcs_format_version = 3;
constexpr int32_t ptcs_description_length = 48;
// The 47 characters (blank-padded, then a NUL) that name the format.
extern const char* const ptcs_description;
// The per-epoch files' description: 45 characters, a NUL, 2 blanks.
extern const char* const ptcs_epoch_description;

// Spike time in µs of sample index t counted from sample `origin`:
// (t − origin) × 1,000,000 / sampling_frequency in 64-bit integers,
// truncated toward zero. This is the time of a spike of a continuous
// recording (or an event-based one treated as continuous); a spike of an
// event-based recording is timed by its record's time stamp
// (event_time_stamp_us), as in the .csv export.
int64_t ptcs_spike_time_us(int64_t t, int64_t origin);

// The bytes of a text field's length: 8 × ceil(L / 8), L the path's
// length without trailing blanks (8 when L is 0).
int64_t ptcs_path_field_length(const std::string& path);

// Writes the whole sort (units 1..n_clusters) to path. False with the
// reason when the file cannot be written (an old file is then untouched).
bool write_ptcs_records(const std::string& path, std::string& error);

// The first and one-past-last sample of epoch e (1..n_epochs): the epoch
// runs from its first sample up to the first sample of the next one; the
// last epoch runs to the end of the record. A spike on an epoch's first
// sample belongs to that epoch only.
void ptcs_epoch_window(int32_t e, int64_t& first, int64_t& end);

// Writes the file of epoch e: the units with sorted spikes in the epoch,
// their times counted from the epoch's first sample, no comments, the
// epoch's own file as the source. written is false (and nothing is
// created) when no sorted spike lies in the epoch. False with the reason
// when the file cannot be written.
bool write_combined_prf_export(int32_t e, const std::string& path, bool& written, std::string& error);

// Test hook: how many spike times are gathered at a time (a run holds at
// least one unit); 0 or less restores the default of about two million.
void set_ptcs_gather_budget_for_tests(int64_t times);
