// Text-to-number parsing: numbers typed into dialog fields and numbers on
// the lines of the program's text files (electrode configurations, format
// headers, lists). parse_numbers splits one line into up to 100 reals and
// reports an illegal character; parse_reals/parse_doubles pick numbers out
// of any text; parse_int4/parse_int8 read the integer at the start of a text.
#pragma once

#include <cstdint>
#include <string_view>

constexpr int32_t max_parsed_numbers = 100;

// Shared scratch of the callers of parse_numbers: one per thread, so that a
// worker reading a file and a dialog callback never overwrite each other's
// values. parsed_numbers[0] holds the first value of a line.
extern thread_local float parsed_numbers[max_parsed_numbers];
extern thread_local bool parse_error;

// Reads the fields of one line into values[0 .. n_values-1] (at most 100).
// The scan ends at CR, LF (between fields) or NUL, or at the end of the
// given text. A "*" field gives the missing-value mark. On an illegal
// character: n_values = the fields before it, error = true, and the run log
// gets "Illegal character " with the character's code, the character and
// its column.
void parse_numbers(std::string_view line, float* values, int32_t& n_values, bool& error);
// The same, reporting an illegal character only when report_illegal is
// set (a caller that gives its own reason for text it cannot read).
void parse_numbers(std::string_view line, float* values, int32_t& n_values, bool& error, bool report_illegal);
// The usual call: into parsed_numbers and parse_error of this thread.
int32_t parse_numbers(std::string_view line);
// A typed value: true, with value set, when the text (cut at 32 characters,
// as the dialogs' edit fields hold) parses without error to exactly one
// finite number. Nothing is written to the run log.
bool parse_single_number(std::string_view text, float& value);

// Numbers found anywhere in a text (at most 50), without error reports:
// "x=12.5 y=-3" gives 12.5, -3.
void parse_reals(std::string_view text, float* values, int32_t& n_values);
void parse_doubles(std::string_view text, double* values, int32_t& n_values);

// The integer at the very start of a text ("-123abc" gives -123; leading
// blanks and "+" give 0).
void parse_int4(std::string_view text, int32_t& value);
void parse_int8(std::string_view text, int64_t& value);

// True for "-", "+", a digit or ".".
bool is_number_start(char c);
