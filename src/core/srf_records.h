// The record index of a DUVA (.srf) recording, kept by its reader: the
// spike-band (high-pass) records, the LFP records and the single-value
// records, with the display records and the LFP probe sites. The recording
// model sizes a DUVA voltage record from the spike-band index, and closing
// a recording empties it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/bounded_array.h"

constexpr int32_t max_hp_records = 100000;
constexpr int32_t max_lp_records = 1000000;
constexpr int32_t max_sval_records = 2000000;
constexpr int32_t max_display_records = 100;
constexpr int32_t display_record_header_bytes = 2996;
constexpr int32_t display_record_text_chars = 50000;

extern int32_t n_hp_records;
extern FixedTable<int64_t, 1, max_hp_records> hp_record_time;
extern FixedTable<int64_t, 1, max_hp_records> hp_record_pos;
extern FixedTable<int32_t, 1, max_hp_records> hp_record_n_samples;
extern int32_t n_lp_records;
extern FixedTable<int64_t, 1, max_lp_records> lp_record_time;
extern FixedTable<int64_t, 1, max_lp_records> lp_record_pos;
extern FixedTable<int32_t, 1, max_lp_records> lp_record_n_samples;
extern int32_t n_sval_records;
extern FixedTable<int64_t, 1, max_sval_records> sval_record_time;
extern FixedTable<int16_t, 1, max_sval_records> sval_record_value;

extern int32_t n_display_records;
extern int32_t current_display_record;
extern FixedTable<int64_t, 1, max_display_records> display_record_time;
extern int16_t display_header_version;  // of the display record read last (100 or 110)
// Display record headers and texts, and the two name tables (16 characters
// in version 100 files, 64 in version 110), kept as fixed-width byte texts;
// an empty header or text stands for one of NULs or blanks.
extern FixedTable<std::string, 1, max_display_records> display_record_headers;
extern FixedTable<std::string, 1, max_display_records> display_record_text;
extern FixedTable<std::string, 1, max_display_records> display_record_short_name;
extern FixedTable<std::string, 1, max_display_records> display_record_name;

// The last message record: its time stamp (µs) and date-time (days).
extern int64_t message_record_timestamp;
extern double message_record_datetime;

// Probe data of the layout records: the spike-band (high-pass) probe and
// the LFP probe, their gains, and the LFP site of each probe number.
extern int16_t hp_internal_gain;
extern std::array<int16_t, 64> hp_external_gains;
extern int16_t lfp_internal_gain;
extern std::array<int16_t, 64> lfp_external_gains;
extern FixedTable<int32_t, 1, 10> lfp_site_numbers;
extern int32_t srf_layout_value;  // carried on by the test-spike file format 1000
extern float lfp_uv_per_bit;      // µV per A/D unit of the LFP records

extern int32_t n_lfp_samples;
extern int32_t lfp_sampling_frequency;  // Hz

// The DUVA file read last (its records are reread by this path).
extern std::string srf_file_path;

// Empties the index as closing a recording does: counts and entries 0 (the
// entries up to each count; the rest are 0 already), names one blank,
// display record headers and texts empty (read as NULs and blanks), LFP
// sites 0. Gains, the last message record and srf_layout_value stay.
void clear_srf_records();
