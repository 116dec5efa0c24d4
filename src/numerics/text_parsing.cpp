// Text-to-number parsing (numerical and utility routines). parse_numbers
// reads fields separated by blanks, tabs or commas, each an optional sign,
// digits with at most one point, an optional exponent, or a lone "*" for a
// missing value. The simpler readers serve key-value headers of acquisition
// formats. Positions past the end of the given text read as NUL, so no scan
// ever leaves the caller's buffer.
#include "numerics/text_parsing.h"

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

#include "numerics/number_to_text.h"
#include "platform/run_log.h"

thread_local float parsed_numbers[max_parsed_numbers];
thread_local bool parse_error = false;

namespace {

// Character at 1-based column col, NUL past the end of the text.
char char_at(std::string_view text, int64_t col) {
  return (col >= 1 && col <= int64_t(text.size())) ? text[size_t(col - 1)] : '\0';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr int32_t last_field_start_column = 996;
constexpr int32_t terminator_column = 1023;
constexpr int32_t max_field_characters = 29;

}  // namespace

bool is_number_start(char c) { return c == '-' || c == '+' || c == '.' || is_digit(c); }

void parse_numbers(std::string_view line, float* values, int32_t& n_values, bool& error) {
  parse_numbers(line, values, n_values, error, true);
}

void parse_numbers(std::string_view line, float* values, int32_t& n_values, bool& error, bool report_illegal) {
  int32_t count = 0;
  int64_t j = 1;
  error = false;
  for (;;) {
    // Start of a field: skip blanks and tabs; the line may end here.
    while (char_at(line, j) == ' ' || char_at(line, j) == '\t') ++j;
    char c = char_at(line, j);
    if (j > last_field_start_column || c == '\r' || c == '\n' || c == '\0') break;

    double sign = 1.0;
    if (c == '-') {
      sign = -1.0;
      ++j;
    } else if (c == '+') {
      ++j;
    }

    double v = 0.0;
    bool point_seen = false, exponent_mode = false, missing = false, ended = false;
    int32_t q = 0, exponent = 0, exponent_sign = 1;
    int64_t scale = 1;
    int64_t col = j;
    char terminator = '\0';
    for (int32_t examined = 0; examined < max_field_characters; ++examined, ++col) {
      const char ch = char_at(line, col);
      if (exponent_mode && is_digit(ch)) {
        if (exponent < 100000) exponent = 10 * exponent + (ch - '0');
      } else if (exponent_mode && ch == '+' && exponent == 0) {
      } else if (exponent_mode && ch == '-' && exponent == 0) {
        exponent_sign = -1;
      } else if (ch == '.' && !point_seen) {
        point_seen = true;
      } else if (ch == '*') {
        missing = true;
        break;
      } else if (is_digit(ch)) {
        if (!point_seen) {
          v = 10.0 * v + (ch - '0');
        } else {
          ++q;
          // 10^q beyond 18 decimals no longer fits a 64-bit integer: the
          // further digits are below the single-precision result anyway.
          if (q <= 18) {
            scale *= 10;
            v += double(ch - '0') / double(scale);
          }
        }
      } else if (col >= terminator_column || ch == ',' || ch == '\r' || ch == ' ' || ch == '\t' ||
                 ch == '\0') {
        terminator = ch;
        ended = true;
        break;
      } else if (!exponent_mode && (ch == 'e' || ch == 'E')) {
        exponent_mode = true;
        exponent = 0;
      } else {
        // Illegal character: the fields before this one stand.
        n_values = count;
        error = true;
        if (report_illegal)
          platform::run_log_write("Illegal character " + std::to_string(int(static_cast<unsigned char>(ch))) +
                                " " + std::string(1, ch) + " " + std::to_string(col));
        return;
      }
    }

    if (missing) {
      values[count++] = missing_value_mark();
      if (count >= max_parsed_numbers) break;
      // The column after the "*" is skipped unread, unless it ends the line.
      const char next = char_at(line, col + 1);
      if (next == '\r' || next == '\n' || next == '\0') break;
      j = col + 2;
      continue;
    }
    if (!ended) break;  // a field longer than 29 characters ends the line silently

    double value = sign * v;
    // A zero stays zero whatever its exponent: the power can overflow to
    // infinity, and zero times infinity would be no number at all.
    if (exponent_mode && v != 0.0) value *= double(std::pow(10.0f, float(exponent_sign * exponent)));
    values[count++] = float(value);
    if (terminator == '\r' || terminator == '\0' || col >= terminator_column || count >= max_parsed_numbers)
      break;
    j = col + 1;
  }
  n_values = count;
  error = false;
}

int32_t parse_numbers(std::string_view line) {
  int32_t n = 0;
  parse_numbers(line, parsed_numbers, n, parse_error);
  return n;
}

bool parse_single_number(std::string_view text, float& value) {
  float values[max_parsed_numbers];
  int32_t n = 0;
  bool error = false;
  parse_numbers(text.substr(0, 32), values, n, error, false);
  if (error || n != 1 || !std::isfinite(values[0])) return false;
  value = values[0];
  return true;
}

namespace {

constexpr int32_t max_found_numbers = 50;
constexpr int32_t last_scan_column = 200;
constexpr int32_t max_number_characters = 17;

template <typename Real>
void find_numbers(std::string_view text, Real* values, int32_t& n_values) {
  int32_t count = 0;
  int64_t col = 1;
  for (;;) {
    // Skip what cannot start a number.
    char c = char_at(text, col);
    while (!is_number_start(c) && c != '\r' && c != '\0' && col <= last_scan_column) c = char_at(text, ++col);
    if (c == '\r' || c == '\0' || col > last_scan_column) break;

    Real sign = 1;
    if (c == '-') {
      sign = -1;
      ++col;
    } else if (c == '+') {
      ++col;
    }
    Real v = 0;
    bool point_seen = false, finished = false, dropped = false;
    int32_t q = 0;
    int64_t scale = 1;
    char t = '\0';
    for (int32_t examined = 0; examined < max_number_characters; ++examined, ++col) {
      t = char_at(text, col);
      if (is_digit(t)) {
        if (!point_seen) {
          v = Real(10) * v + Real(t - '0');
        } else {
          ++q;
          scale *= 10;
          v = v + Real(t - '0') / Real(scale);
        }
      } else if (t == '.' && !point_seen) {
        point_seen = true;
      } else {
        finished = true;
        dropped = t == '+' || t == '.';
        break;
      }
    }
    if (!finished || dropped) break;
    values[count++] = sign * v;
    ++col;  // the character that ended the number is consumed
    if (t == '\r' || t == '\0' || count >= max_found_numbers) break;
  }
  n_values = count;
}

template <typename Int>
void leading_integer(std::string_view text, Int& value) {
  int64_t col = 1;
  bool negative = false;
  if (char_at(text, 1) == '-') {
    negative = true;
    col = 2;
  }
  // Accumulate without overflow: a longer digit run stops at the type's limit.
  using U = std::make_unsigned_t<Int>;
  const U limit = U(std::numeric_limits<Int>::max());
  U v = 0;
  for (; col <= 64; ++col) {
    const char c = char_at(text, col);
    if (!is_digit(c)) break;
    const U digit = U(c - '0');
    v = v > (limit - digit) / 10 ? limit : U(10 * v + digit);
  }
  value = negative ? Int(-Int(v)) : Int(v);
}

}  // namespace

void parse_reals(std::string_view text, float* values, int32_t& n_values) {
  find_numbers<float>(text, values, n_values);
}

void parse_doubles(std::string_view text, double* values, int32_t& n_values) {
  find_numbers<double>(text, values, n_values);
}

void parse_int4(std::string_view text, int32_t& value) { leading_integer<int32_t>(text, value); }

void parse_int8(std::string_view text, int64_t& value) { leading_integer<int64_t>(text, value); }
