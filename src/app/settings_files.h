// The two settings files in the program folder: "bw_parameters.sav" (the
// sorting parameters, 436 bytes: a marker and 108 values) and
// "bw_prefs.sav" (the display preferences, 248 bytes: 51 items). Both are
// plain little-endian byte streams of 4-byte items with no padding;
// logicals are stored as -1 (true) and 0 (false) and read by bit 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t parameter_file_bytes = 436;
constexpr int32_t prefs_file_bytes = 248;
extern const char* const parameter_file_name;  // "bw_parameters.sav"
extern const char* const prefs_file_name;      // "bw_prefs.sav"

// Writes the parameter file from the current settings (replacing it only
// when the new file is complete); silent.
void save_parameters_file();
// Reads the parameter file when it exists (a short file sets the items it
// holds), then applies the read corrections; silent.
void read_parameters_file();
// Writes the preferences file; silent.
void save_prefs_file();
// Reads the preferences file; prefs_file_missing is true when it cannot be
// opened. A short file sets the items it holds.
void read_prefs_file(bool& prefs_file_missing);

// The files' bytes from the current settings, and the settings from bytes
// (as many whole items as the bytes hold; returns that count). Used by the
// routines above and by tests.
std::vector<uint8_t> encode_parameter_file();
int32_t decode_parameter_file(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> encode_prefs_file();
int32_t decode_prefs_file(const std::vector<uint8_t>& bytes);
// The corrections made after reading the parameter file.
void correct_parameter_values();
