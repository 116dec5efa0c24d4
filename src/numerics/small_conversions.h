// Small conversions used around the recording's descriptive values: the
// month number in a date text, left-justification of a text field, rounding
// of reals to integers and the error function.
#pragma once

#include <cstdint>
#include <string_view>

// Month 1..12 of the first English abbreviation ("Jan" .. "Dec", case
// matters) found, in calendar order, starting within positions 1..253 of
// the text; 0 when there is none.
int32_t month_from_text(std::string_view text);
// Left-justifies text[0..n-1] in place when it starts with a blank.
void left_justify(char* text, int32_t n);
// Truncates toward zero; NaN gives 0 and a value beyond the 32-bit range
// the nearer end of it (never an undefined conversion).
int32_t trunc_to_int(double x);
// Rounds to the nearest integer, halves away from zero.
int32_t round_to_int(float x);
int32_t round_double_to_int(double x);
// erf(x) from a Chebyshev fit of erfc (fractional error below 1.2e-7);
// the missing-value mark passes through unchanged.
float error_function(float x);
