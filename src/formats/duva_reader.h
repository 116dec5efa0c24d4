// DUVA recordings (.srf): one pass over the file, record by record, keeps
// the probe layouts, display records (with the recording date in their
// text), message records and digital values, and indexes every voltage
// record (file offset, time stamp, sample count) in the record index of
// core/srf_records.h. The voltage scales and the probe's channel layout
// follow; then the spike-band records are placed in the voltage record by
// their time stamps, and, in the development build, the LFP records are
// counted.
//
// Every length and count taken from the file is checked against what
// remains of it; a file that ends inside a record, a record id or a display
// record version that is not known, a time stamp before the start of the
// voltage record or beyond its 32-bit sample indices, and a spike-band
// probe without gain are refused with the reason.
#pragma once

#include <cstdint>
#include <string>

#include "formats/bounded_file_reader.h"
#include "platform/dialog.h"

// Record sizes in bytes, the two-byte id included.
constexpr int64_t srf_file_header_bytes = 2050;
constexpr int64_t srf_descriptor_block_bytes = 2208;
constexpr int64_t srf_layout_record_bytes = 1728;
constexpr int64_t srf_voltage_header_bytes = 28;
constexpr int64_t srf_message_header_bytes = 28;
constexpr int64_t srf_digital_record_bytes = 24;
constexpr int64_t srf_display_record_bytes_v100 = 3072;
constexpr int64_t srf_display_record_bytes_v110 = 53120;
constexpr int32_t srf_block_samples = 2500;      // samples of one channel in a spike-band record
constexpr int64_t srf_earliest_time_us = -10000;  // a spike-band time at or before this is refused

// Reads data_file_path. ok: the file was parsed to its end and its samples
// placed; allocation_failed: the recording arrays could not be had (the
// user has been told). lfp_pass: also run the LFP pass (development
// build). The caller has closed the previous recording.
void read_srf_file(bool& ok, bool& allocation_failed, bool lfp_pass, platform::Dialog* progress, int progress_id);
// The same over an open reader (tests and fuzzing read from memory).
void read_srf_stream(BoundedFileReader& in, bool& ok, bool& allocation_failed, bool lfp_pass,
                     platform::Dialog* progress, int progress_id);
// Why the last read refused its file ("" when it did not).
extern std::string last_srf_refusal;
// Why read_srf_file would refuse the file at `path` (or the stream, from
// its position) before it allocates anything: the same pass over the
// records, with every length checked against the file's size, that stores
// nothing; "" when the file is sound. Changes nothing.
std::string srf_file_problem(const std::string& path);
std::string srf_stream_problem(BoundedFileReader& in);

// The record pass alone: fills the record index, probe data, display and
// message records and the properties they carry. False with a reason.
bool parse_srf_records(BoundedFileReader& in, platform::Dialog* progress, int progress_id, std::string& reason);

// Places the spike-band records of the index in voltage_data (allocated
// for n_channels and max_vd_samples) and sets n_samples; reports pauses and
// records out of order to the run log. read_srf_hp_records reopens
// srf_file_path. False when a record's samples cannot be read.
bool read_srf_hp_records(platform::Dialog* progress, int progress_id);
bool place_srf_hp_records(BoundedFileReader& in, platform::Dialog* progress, int progress_id);
// The development build's LFP pass: reads each 100-sample LFP record and
// sets n_lfp_samples; reports pauses.
bool read_srf_lp_records(platform::Dialog* progress, int progress_id);
bool count_srf_lp_records(BoundedFileReader& in, platform::Dialog* progress, int progress_id);

// Pieces of the parse with their own rules (exposed for tests).
// The LFP site of a probe description: the first digit d among its first
// 64 characters gives d + 1, two digits d e give 10 d + e + 1; 0 when none.
int32_t lfp_site_from_description(const std::string& description);
// Scans a display record's text for lines ending in a line feed that hold
// "datetime.datetime(Y, M, D, h, m, s, ...)"; the last such line sets the
// recording date and start time. False when no line did.
bool date_from_display_text(const std::string& text);
