// Fixed-length text helpers: small routines on the program's byte buffers,
// which are blank-padded in its own handling and NUL-terminated where they
// meet the operating system, dialogs or binary files. Several work on the
// program's 256-byte path buffers whatever length the caller has.
#pragma once

#include <cstdint>
#include <ctime>
#include <string_view>

constexpr int32_t path_text_length = 256;

// The local date and time as the 16 characters YYYY-MM-DD_hh-mm in text[0..15].
void date_time_stamp(char* text);
// The same for a given broken-down time (tests).
void date_time_stamp(char* text, const std::tm& when);

// A NUL at position n (text[n - 1]); nothing when n <= 0.
void nul_terminate(char* text, int32_t n);
// Positions 1..n become NUL; nothing when n <= 0.
void clear_text(char* text, int32_t n);
// Copies up to n bytes, stopping right after a NUL; adds no NUL of its own.
void copy_c_string(const char* source, char* destination, int32_t n);
// In a 256-byte text, every c before the first NUL becomes a blank.
void blank_out_char(char* text, char c);
// True when pattern[0..n-1] occurs in a 256-byte text ending at position
// 255 at the latest; false when n >= 256 (or n < 1).
bool contains_text(const char* text, const char* pattern, int32_t n);
// True when value is one of list[0..n-1].
bool is_in_list(const int32_t* list, int32_t value, int32_t n);
// Extends a NUL-terminated 256-byte text by CR, LF, addition[0..n-1] and a
// NUL, when its first NUL lies within positions 1..254 - n; otherwise (or
// for n < 0) leaves it unchanged.
void append_crlf_text(char* text, const char* addition, int32_t n);
// Message box "Save as" with Yes/No and the information icon; true on Yes.
bool ask_yes_no_save_as(std::string_view message);
