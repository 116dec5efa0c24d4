// The values a setting may hold when it is read back from a file: the
// parameter and preferences files, work files and the restart and
// autorecover files. Each setting has one declaration here, which every
// reader of those files uses (and the tests that write every setting at
// each end of its range and read it back).
//
// A range holds every value the program itself can give the setting: the
// ends of its controls, what its boxes take typed, and the results of the
// program's own rules (an autoscale, the layout of a new recording). A
// reader refuses a value only where the value cannot be used safely (an
// index past a table, a count that sizes a loop) or lies beyond what the
// program can produce; the file readers' own corrections (the parameter
// file's three) come on top of this.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class SettingKind : uint8_t { integer, real, logical, colour };

// What the upper end of an integer range follows: a fixed number, or a
// count of the sorting state the value belongs to (at least 1). For a real,
// window_reach bounds both ends by window_end_limit_ms at the recording's
// rate (no bound before a recording is known).
enum class RangeEnd : uint8_t { fixed, clusters, channels, window_reach };

struct SettingRange {
  const char* name;  // the setting's name in memory
  SettingKind kind;
  double lo = 0.0, hi = 0.0;
  bool above_lo = false;  // reals: lo itself is outside
  bool below_hi = false;  // reals: hi itself is outside
  RangeEnd hi_end = RangeEnd::fixed;
  // The setting this one never exceeds (the start of the template window
  // never lies after its end); nullptr for none.
  const char* not_above = nullptr;
};

// The counts of the sorting state a value is read for.
struct RangeCounts {
  int32_t clusters = 0, channels = 0;
  int32_t sampling_frequency = 0;  // Hz; 0 before a recording is known
};

// How far from the alignment point an end of the event and template window
// may lie, in ms at a sampling rate: 2^30 samples, so that the sample
// offsets of both ends, and their difference, fit a 32-bit count. 0 for a
// rate of 0 or less (no recording: no bound).
double window_end_limit_ms(int32_t sampling_frequency);

// Every declared setting, in a fixed order.
const std::vector<SettingRange>& setting_ranges();
// The declaration of a setting by its name in memory; nullptr for a name
// that has none.
const SettingRange* find_setting_range(std::string_view name);
// The same, for a name that must have one (aborts otherwise: a reader's
// table that names an undeclared setting is a fault the tests catch).
const SettingRange& setting_range(std::string_view name);

// Whether a value lies in the setting's range. Reals are compared as the
// single-precision numbers they are stored as and must be finite; every
// logical is readable; colours are 0x00BBGGRR.
bool setting_value_readable(const SettingRange& r, double value, const RangeCounts& counts = {});
// The value of the 4-byte word of a setting as a file holds it (an int32,
// a real32's bits, a colour, a logical read by its lowest bit).
double setting_word_value(const SettingRange& r, uint32_t word);
// That word checked the same way.
bool setting_word_readable(const SettingRange& r, uint32_t word, const RangeCounts& counts = {});
// Whether a setting's word lies after the word of the setting it never
// exceeds (r.not_above): a pair out of its order.
bool setting_words_out_of_order(const SettingRange& r, uint32_t word, const SettingRange& above, uint32_t above_word);
// The lowest and highest value of the range (the first and last real inside
// an open end; false and true for a logical).
double lowest_setting_value(const SettingRange& r, const RangeCounts& counts = {});
double highest_setting_value(const SettingRange& r, const RangeCounts& counts = {});
// A value the program's own rules give a setting, held within the
// setting's declared range, so that the files it is written to read it
// back: the nearer end for a value outside (the lower end for NaN), and
// above an open end at 0 the smallest normal real (readers that flush
// denormals would see anything smaller as 0).
double held_in_setting_range(std::string_view name, double value, const RangeCounts& counts = {});
// The range as the run log says it after "is outside": "1..15", "the
// numbers above 0", "the finite numbers", "-1 to below 1.01".
std::string setting_range_text(const SettingRange& r, const RangeCounts& counts = {});
// A value of the setting as the run log writes it (reals with 9
// significant digits, "nan" for one that is not a number).
std::string setting_value_text(const SettingRange& r, uint32_t word);
