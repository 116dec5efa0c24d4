// The record index of a DUVA (.srf) recording, kept by its reader: the
// spike-band (high-pass) records, the LFP records and the single-value
// records, with the display records and the LFP probe sites. The recording
// model sizes a DUVA voltage record from the spike-band index, and closing
// a recording empties it.
#pragma once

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
// Display record headers and texts, and the two name tables (16 and 64
// characters), kept as fixed-width byte texts.
extern FixedTable<std::string, 1, max_display_records> display_record_headers;
extern FixedTable<std::string, 1, max_display_records> display_record_text;
extern FixedTable<std::string, 1, max_display_records> display_record_names16;
extern FixedTable<std::string, 1, max_display_records> display_record_names64;

extern int32_t n_lfp_samples;
extern int32_t lfp_sampling_frequency;  // Hz
extern FixedTable<int32_t, 1, 10> lfp_probe_site;

// Empties the index as closing a recording does: counts and entries 0 (the
// entries up to each count; the rest are 0 already), names one blank.
void clear_srf_records();
