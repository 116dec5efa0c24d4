// Fixed-length text helpers: small routines on the program's byte buffers,
// which are blank-padded in its own handling and NUL-terminated where they
// meet the operating system, dialogs or binary files. Several work on the
// program's 256-byte path buffers whatever length the caller has.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

constexpr int32_t path_text_length = 256;

// The local date and time as the 16 characters YYYY-MM-DD_hh-mm in text[0..15].
void date_time_stamp(char* text);
// The same for a given broken-down time (tests).
void date_time_stamp(char* text, const std::tm& when);

// A fixed-length text as it reads: up to its first NUL, without the blanks
// that pad it.
std::string unpadded_text(std::string_view text);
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
// 1-based position of the last line feed among the first n characters of
// text (n cut to its length); 0 when there is none or n < 1.
int32_t last_line_feed_position(std::string_view text, int32_t n);
// Appends to a 256-byte buffer: p is the position of its last character
// that is neither blank nor NUL; text[0..n-1] goes to positions p+1..p+n
// and a NUL to p+n+1 (n <= 0: only the NUL, at p+n+1, which shortens the
// text by -n). Returns false and leaves the buffer unchanged when it holds
// only blanks and NULs, when the NUL would fall outside positions 1..256,
// or when text is shorter than n.
bool append_text_trimmed(char* buffer, std::string_view text, int32_t n);
// Copies text[0..n-1] over the first NUL of a 256-byte buffer, found among
// positions 1..256-n, and a NUL after it. Returns false and leaves the
// buffer unchanged when there is no such NUL, when n is not 0..255, or when
// text is shorter than n.
bool append_c_string(char* buffer, std::string_view text, int32_t n);
// Message box "Save as" with Yes/No and the information icon; true on Yes.
bool ask_yes_no_save_as(std::string_view message);
