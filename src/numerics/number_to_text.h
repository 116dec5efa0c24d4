// Number-to-text conversion: every number the program shows in a dialog
// field, a list line, a log message or a graph label is written by these
// routines right-justified into the first n characters of a caller's
// blank-padded byte buffer. The number of decimals follows from the room
// the field leaves; a number that does not fit shows as '*' characters.
// Nothing here keeps state; any thread may call these on its own buffers.
#pragma once

#include <cstdint>
#include <string>

// The single-precision value nearest to -3.402823e38 (bit pattern
// 0xFF7FFFFD) marks an absent real value.
float missing_value_mark();
bool is_missing_value(float x);

// Plain forms: the field is text[0 .. n-1]. Bytes after the field are only
// written by the special-value texts of NaN and infinities, and then only
// when n is at least their length (they are clipped to the field otherwise).
void real_to_text(float x, char* text, int32_t n);
void int_to_text(int32_t i, char* text, int32_t n);
void int8_to_text(int64_t i, char* text, int32_t n);
void double_to_text(double x, char* text, int32_t n);

// Exponent forms: mantissa, "e", exponent ("1.2345e4", "1.234e-3").
void real_to_text_exp(float x, char* text, int32_t n);
void double_to_text_exp(double x, char* text, int32_t n);

// When x is NaN or infinite: write its special text ("NaN", "Inf", "-Inf";
// double: "NaN", "Infinity", "-Infinity", NUL-terminated where the text
// allows) into the first bytes of text (at least 4, resp. 10 bytes) and
// return true. Otherwise return false and write nothing.
bool special_real_text(float x, char* text);
bool special_double_text(double x, char* text);

// Convenience wrappers: the n-character field as a string (blank-padded;
// special texts are cut to the field).
std::string real_text(float x, int32_t n);
std::string int_text(int32_t i, int32_t n);
std::string int8_text(int64_t i, int32_t n);
std::string double_text(double x, int32_t n);
std::string real_text_exp(float x, int32_t n);
std::string double_text_exp(double x, int32_t n);
