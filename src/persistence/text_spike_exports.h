// The two plain-text sorted-spike exports: a comma-separated list of every
// sorted event (time in seconds, unit, channel), and one text file per unit
// with the unit's spike times. Lines end with CR LF; times are in seconds
// with 5 decimals, right-justified in 12 characters, from 64-bit
// arithmetic; a time too wide for them (1,000,000 s or more) widens its
// field and is written whole.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dialog.h"

// One line of the comma-separated file: "%12.5f, %4d, %4d" and CR LF (a
// unit or channel too wide for its 4 characters is written as "****").
std::string csv_spike_line(double seconds, int32_t unit, int32_t channel);
// One line of a unit file: "%12.5f" and CR LF.
std::string unit_spike_line(double seconds);

// The file of one unit: the chosen name up to its extension's dot (the
// whole name when it has none), then "_u", the unit, "_c", the centre
// channel and ".txt": rec.txt → rec_u1_c12.txt.
std::string make_unit_file_name(const std::string& chosen, int32_t unit, int32_t channel);

// Writes every event that belongs to a cluster, in event order, to path.
// The lines are formatted in parallel blocks (when multi_threaded) and
// written in order, the same bytes as one serial pass. False with the
// reason when the file cannot be written (the old file is then untouched).
bool write_csv_spike_file(const std::string& path, std::string& error, platform::Dialog* progress = nullptr,
                          int progress_id = 0);
// Writes the file of every unit 1..n_clusters named after chosen. Either
// every file is put in place or none: each is written completely under a
// temporary name first. False with the reason and the failing unit's file
// name; no unit file is then changed.
bool write_unit_spike_files(const std::string& chosen, std::string& error, std::string& failed_name,
                            platform::Dialog* progress = nullptr, int progress_id = 0);

// Export writers (contract in persistence/export_files.h): the save
// dialog, the files, the message box ("CSV data saved" / "Error exporting
// CSV format data "; "Spike times successfully exported" / "Error saving
// file ..." and "Error exporting TXT format data ").
void write_csv_spikes(bool& ok, platform::Dialog* progress, int progress_id);
void write_unit_text_files(bool& ok, platform::Dialog* progress, int progress_id);

// Test hook: events per block of the parallel comma-separated writer; 0 or
// less restores the default (262,144).
void set_csv_block_events_for_tests(int32_t events);
