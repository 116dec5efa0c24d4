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

// Every value read from either file is checked against the declared range
// of its setting (core/setting_ranges: every value the program can give
// it): a value outside keeps the value the setting had before the read (at
// start-up, its default), and a run-log line names it.

// Whether the program folder can be written; checked once at start-up by
// check_program_folder_writable, which tells the user in the run log when
// it cannot (the saves below then write nothing and say nothing more).
extern bool program_folder_writable;
void check_program_folder_writable();

// Writes the parameter file from the current settings (replacing it only
// when the new file is complete). False when it failed; the run log says
// why.
bool save_parameters_file();
// Reads the parameter file when it exists (a short file sets the items it
// holds), then applies the read corrections.
void read_parameters_file();
// Writes the preferences file; false (and a run-log line) when it failed.
bool save_prefs_file();
// Reads the preferences file; prefs_file_missing is true when it cannot be
// opened. A short file sets the items it holds. The window positions and
// sizes are then kept within the frame's client area.
void read_prefs_file(bool& prefs_file_missing);
// The items of a file in file order, with the declared ranges of their
// settings (core/setting_ranges) and where each lives; for tests.
struct SettingsItemInfo {
  std::string name;
  char kind = 'm';  // 'm' marker, 'i' int32, 'c' colour, 'r' real32, 'l' logical32
  std::string setting;  // the declared setting whose range the item has
  double lo = 0.0, hi = 0.0;
  bool above_lo = false;  // reals: lo itself is outside the range
  bool below_hi = false;  // reals: hi itself is outside the range
  bool corrected = false;  // checked after the parameter file's corrections
  void* home = nullptr;    // the setting in memory
};
std::vector<SettingsItemInfo> parameter_file_layout();
std::vector<SettingsItemInfo> prefs_file_layout();
// Whether every setting of the parameter file (of the preferences file) is
// within its range now (which, when given, names the first that is not);
// for tests and the fuzz targets.
bool parameter_values_in_range(std::string* which = nullptr);
bool prefs_values_in_range(std::string* which = nullptr);

// The files' bytes from the current settings, and the settings from bytes
// (as many whole items as the bytes hold; returns that count). Used by the
// routines above and by tests.
std::vector<uint8_t> encode_parameter_file();
int32_t decode_parameter_file(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> encode_prefs_file();
int32_t decode_prefs_file(const std::vector<uint8_t>& bytes);
// The corrections made after reading the parameter file.
void correct_parameter_values();
