// Fixed-length text helpers (numerical and utility routines): date stamps
// for log-file names, NUL handling around parsing and binary formats, and a
// few questions about fixed-length byte buffers. Positions in comments are
// 1-based; text[pos - 1] in the code.
#include "numerics/fixed_text.h"

#include <algorithm>
#include <cstring>

#include "platform/questions.h"

namespace {

// Writes exactly two characters and no NUL; values below 10 get a leading zero.
void two_digits(char* out, int value) {
  out[0] = char('0' + (value / 10) % 10);
  out[1] = char('0' + value % 10);
}

}  // namespace

void date_time_stamp(char* text, const std::tm& when) {
  // std::tm counts years from 1900 and months from 0, hence the two offsets: tm_mon 2 is written
  // as "03". No NUL follows the 16 characters.
  const int year = when.tm_year + 1900;
  text[0] = char('0' + (year / 1000) % 10);
  text[1] = char('0' + (year / 100) % 10);
  text[2] = char('0' + (year / 10) % 10);
  text[3] = char('0' + year % 10);
  text[4] = '-';
  two_digits(text + 5, when.tm_mon + 1);
  text[7] = '-';
  two_digits(text + 8, when.tm_mday);
  text[10] = '_';
  two_digits(text + 11, when.tm_hour);
  text[13] = '-';
  two_digits(text + 14, when.tm_min);
}

void date_time_stamp(char* text) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's own struct, so threads do not share the static result of
  // localtime.
  localtime_r(&now, &local);
  date_time_stamp(text, local);
}

void nul_terminate(char* text, int32_t n) {
  if (n >= 1) text[n - 1] = '\0';
}

void clear_text(char* text, int32_t n) {
  if (n >= 1) std::memset(text, 0, size_t(n));
}

void copy_c_string(const char* source, char* destination, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    destination[i] = source[i];
    if (source[i] == '\0') return;
  }
}

void blank_out_char(char* text, char c) {
  for (int32_t i = 0; i < path_text_length && text[i] != '\0'; ++i)
    if (text[i] == c) text[i] = ' ';
}

// The search does not stop at a NUL in text, so bytes left behind the end of a shorter string can
// match too.
bool contains_text(const char* text, const char* pattern, int32_t n) {
  if (n < 1 || n >= path_text_length) return false;
  // Starting positions 1 .. 256 - n: the match ends at position 255 at the latest.
  for (int32_t start = 0; start + n <= path_text_length - 1; ++start) {
    if (text[start] != pattern[0]) continue;
    // For a one-character pattern memcmp compares zero bytes and returns 0, so the first-character
    // test alone decides.
    if (std::memcmp(text + start + 1, pattern + 1, size_t(n - 1)) == 0) return true;
  }
  return false;
}

bool is_in_list(const int32_t* list, int32_t value, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (list[i] == value) return true;
  return false;
}

void append_crlf_text(char* text, const char* addition, int32_t n) {
  if (n < 0) return;  // a negative count would overwrite the new line end
  // Two line-end bytes and the closing NUL must fit as well. For n = 10 the old NUL may be at
  // position 244 at the latest: CR 244, LF 245, addition 246..255, NUL 256.
  const int32_t last = 254 - n;
  if (last < 1) return;
  int32_t p = 0;
  for (int32_t pos = 1; pos <= last; ++pos) {
    if (text[pos - 1] == '\0') {
      p = pos;
      break;
    }
  }
  if (p == 0) return;  // the addition does not fit
  text[p - 1] = '\r';
  text[p] = '\n';
  std::memcpy(text + p + 1, addition, size_t(n));
  text[p + n + 1] = '\0';
}

int32_t last_line_feed_position(std::string_view text, int32_t n) {
  // A negative n gives a negative m, so the loop does not run and the result is 0.
  const int64_t m = std::min<int64_t>(n, int64_t(text.size()));
  for (int64_t pos = m; pos >= 1; --pos)
    if (text[size_t(pos - 1)] == '\n') return int32_t(pos);
  return 0;
}

bool append_text_trimmed(char* buffer, std::string_view text, int32_t n) {
  int32_t p = 0;
  // Scanning from the end passes over NULs inside the buffer, so the text lands after the last
  // visible character, not at the first NUL as in append_c_string.
  for (int32_t pos = path_text_length; pos >= 1; --pos)
    if (buffer[pos - 1] != ' ' && buffer[pos - 1] != '\0') {
      p = pos;
      break;
    }
  if (p == 0) return false;
  // With p = 5, n = 3 fills positions 6..8 and puts the NUL at 9; n = -2 puts it at 4 and keeps
  // three characters. The 64-bit sum cannot overflow for an extreme n.
  const int64_t nul = int64_t(p) + n + 1;
  if (nul < 1 || nul > path_text_length || (n > 0 && int64_t(text.size()) < n)) return false;
  if (n > 0) std::memcpy(buffer + p, text.data(), size_t(n));
  buffer[nul - 1] = '\0';
  return true;
}

bool append_c_string(char* buffer, std::string_view text, int32_t n) {
  if (n < 0 || n >= path_text_length || int64_t(text.size()) < n) return false;
  // The bound leaves room for the new NUL: with n = 255 only position 1 qualifies, and the NUL
  // goes to 256. Blanks before the old NUL are kept.
  for (int32_t pos = 1; pos <= path_text_length - n; ++pos) {
    if (buffer[pos - 1] != '\0') continue;
    std::memcpy(buffer + pos - 1, text.data(), size_t(n));
    buffer[pos - 1 + n] = '\0';
    return true;
  }
  return false;
}

bool ask_yes_no_save_as(std::string_view message) {
  return platform::message_box(message, "Save as", 0x44) == 6;
}

std::string unpadded_text(std::string_view text) {
  // The cut at the NUL comes first, so that blanks standing just before it are then at the end and
  // are removed too.
  text = text.substr(0, text.find('\0'));
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}
