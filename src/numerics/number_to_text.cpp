// Number-to-text conversion for the whole program (numerical and utility
// routines). Each routine builds its characters in place with integer
// arithmetic, without any run-time formatting facility, so that the width
// and the decimals of every field follow fixed rules that dialog layouts and
// message texts rely on:
//  - a real gets as many decimals as the field leaves after its integer
//    digits and the point, trailing zeros dropped;
//  - an integer part that does not fit fills the field with '*';
//  - a real above 1e9 or the missing-value mark shows blanks and one '*';
//  - a leading "0" before the point is shown only when there is room.
#include "numerics/number_to_text.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

constexpr uint32_t missing_value_bits = 0xFF7FFFFDu;

// Writes a special-value text (its bytes, NUL included where the text has
// one) over the start of the buffer, cut to the field width n.
void write_special(char* text, int32_t n, const char* special, int32_t length) {
  int32_t count = length < n ? length : n;
  std::memcpy(text, special, size_t(count));
}

// Writes the special text of x when it is NaN or infinite; returns whether.
// Single precision: "NaN"+NUL, "Inf"+NUL, "-Inf". Double precision:
// "NaN"+NUL, "Infinity"+NUL, "-Infinity"+NUL.
template <typename Real>
bool write_special_value(Real x, char* text, int32_t n) {
  constexpr bool single = std::is_same_v<Real, float>;
  if (std::isnan(x)) {
    write_special(text, n, "NaN\0", 4);
    return true;
  }
  if (std::isinf(x)) {
    if (single) {
      if (x > 0) write_special(text, n, "Inf\0", 4);
      else write_special(text, n, "-Inf", 4);
    } else {
      if (x > 0) write_special(text, n, "Infinity\0", 9);
      else write_special(text, n, "-Infinity\0", 10);
    }
    return true;
  }
  return false;
}

int32_t count_digits(uint64_t v) {
  int32_t d = 0;
  while (v > 0) {
    v /= 10;
    ++d;
  }
  return d;
}

void fill(char* text, int32_t from, int32_t to, char c) {
  for (int32_t i = from; i < to; ++i) text[i] = c;
}

// The plain real form in the precision of Real (float: 32-bit arithmetic
// as the single-precision rules say; double: 64-bit). Positions are
// 1-based in the comments and text[pos - 1] in the code.
template <typename Real>
void plain_real_to_text(Real x, char* text, int32_t n) {
  constexpr bool single = std::is_same_v<Real, float>;
  if (n < 1) return;  // no field at all
  fill(text, 0, n - 1, ' ');
  if (write_special_value(x, text, n)) return;

  const Real a = std::fabs(x);
  if constexpr (single) {
    if (std::bit_cast<uint32_t>(x) == missing_value_bits || a > 1e9f) {
      text[n - 1] = '*';
      return;
    }
  } else {
    if (a > 999999999.0) {
      double_to_text_exp(x, text, n);
      return;
    }
  }

  // The room for digits and point; one position is kept for a minus sign.
  int32_t m = x >= 0 ? n : n - 1;
  // Scaled values are held in 64-bit integers: beyond 18 positions the
  // extra room is left blank rather than overflowing them.
  if (m > 18) m = 18;

  fill(text, 0, n, '*');
  const int64_t p = int64_t(a);  // integer part, truncated
  const int32_t d = count_digits(uint64_t(p));
  if (d > m) return;  // integer part does not fit: field of '*'

  const int32_t k = m - d - 1;  // decimals that fit
  fill(text, 0, n, ' ');

  int64_t v;
  int32_t decimals = 0;
  if (k <= 0) {
    v = int64_t(a + Real(0.5));
  } else {
    int64_t scale = 1;
    for (int32_t i = 0; i < k; ++i) scale *= 10;
    v = int64_t(a * Real(scale) + Real(0.5));
    int32_t dropped = 0;
    while (v % 10 == 0 && dropped < k) {
      v /= 10;
      ++dropped;
    }
    decimals = k - dropped;
  }

  // Rounding may carry into one more digit than the field holds (9999.7 in
  // four positions): show the field of '*' rather than a wrong number.
  if (decimals == 0 && count_digits(uint64_t(v)) > n) {
    fill(text, 0, n, '*');
    return;
  }

  // v as exactly n digits, leading zeros included.
  int64_t rest = v;
  for (int32_t pos = n; pos >= 1; --pos) {
    text[pos - 1] = char('0' + rest % 10);
    rest /= 10;
  }
  if (decimals >= 1) {
    // Positions 2..n-decimals move one to the left; the point follows them.
    for (int32_t pos = 2; pos <= n - decimals; ++pos) text[pos - 2] = text[pos - 1];
    text[n - decimals - 1] = '.';
  }

  // Leading zeros become blanks; position n is never blanked.
  int32_t f = 1;
  while (f < n && text[f - 1] == '0') {
    text[f - 1] = ' ';
    ++f;
  }
  // A "0" before a leading point when there is room for it.
  if (text[f - 1] == '.' && a < Real(1)) {
    if ((x > 0 && f > 1) || (x < 0 && f >= 3)) {
      text[f - 2] = '0';
      --f;
    }
  }

  bool negative;
  if constexpr (single) negative = x < -1e-10f;
  else negative = x < 0;
  if (negative) {
    if (f < 2) {  // no position left for the sign
      fill(text, 0, n, '*');
      return;
    }
    text[f - 2] = '-';
  }
}

template <typename Real>
void exp_real_to_text(Real x, char* text, int32_t n) {
  constexpr bool single = std::is_same_v<Real, float>;
  if (n < 1) return;
  fill(text, 0, n - 1, ' ');
  if (write_special_value(x, text, n)) return;
  if constexpr (single) {
    if (std::bit_cast<uint32_t>(x) == missing_value_bits) {
      text[n - 1] = '*';
      return;
    }
  }
  if (x == 0) {
    text[n - 1] = '0';
    return;
  }

  // The decimal exponent: floor of log10 |x|, in the routine's precision.
  int32_t e;
  if constexpr (single) {
    float shifted = std::log10(std::fabs(x)) + 1000.0f;
    e = int32_t(shifted) - 1000;
  } else {
    double shifted = std::log10(std::fabs(x)) + 1000.0;
    e = int32_t(shifted) - 1000;
  }
  const float mantissa = float(double(x) / std::pow(10.0, double(e)));

  char exponent[8];
  int32_t length = 0;
  exponent[length++] = 'e';
  if (e < 0) exponent[length++] = '-';
  // No plus sign and no leading zero; double exponents may need three digits.
  const int32_t magnitude = e < 0 ? -e : e;
  if (magnitude > 99) exponent[length++] = char('0' + magnitude / 100);
  if (magnitude > 9) exponent[length++] = char('0' + (magnitude / 10) % 10);
  exponent[length++] = char('0' + magnitude % 10);

  real_to_text(mantissa, text, n - length);
  for (int32_t i = 0; i < length; ++i) {
    int32_t pos = n - length + 1 + i;
    if (pos >= 1) text[pos - 1] = exponent[i];
  }
}

template <typename Int>
void integer_to_text(Int i, char* text, int32_t n) {
  if (n <= 0) return;
  fill(text, 0, n, ' ');
  const bool negative = i < 0;
  uint64_t magnitude = negative ? uint64_t(0) - uint64_t(int64_t(i)) : uint64_t(i);
  int32_t length = magnitude == 0 ? 1 : count_digits(magnitude);
  if (negative) ++length;
  // The most negative 32-bit value has no 32-bit magnitude: always '*'.
  bool unrepresentable = std::is_same_v<Int, int32_t> && int64_t(i) == INT32_MIN;
  if (length > n || unrepresentable) {
    fill(text, 0, n, '*');
    return;
  }
  int32_t pos = n;
  do {
    text[pos - 1] = char('0' + magnitude % 10);
    magnitude /= 10;
    --pos;
  } while (magnitude > 0);
  if (negative) text[pos - 1] = '-';
}

template <typename Fn, typename Value>
std::string field_text(Fn fn, Value x, int32_t n) {
  if (n <= 0) return std::string();
  // A short field is formed on the stack: the text returned then needs no
  // memory of its own (a few characters fit in the string itself).
  constexpr int32_t short_field = 64;
  char on_stack[short_field + 16];
  std::string buffer;
  char* text = on_stack;
  if (n <= short_field) {
    std::memset(on_stack, ' ', sizeof(on_stack));
  } else {
    buffer.assign(size_t(n) + 16, ' ');
    text = buffer.data();
  }
  fn(x, text, n);
  for (int32_t i = 0; i < n; ++i)
    if (text[i] == '\0') text[i] = ' ';
  if (n > short_field) {
    buffer.resize(size_t(n));
    return buffer;
  }
  return std::string(text, size_t(n));
}

}  // namespace

float missing_value_mark() { return std::bit_cast<float>(missing_value_bits); }

bool is_missing_value(float x) { return std::bit_cast<uint32_t>(x) == missing_value_bits; }

void real_to_text(float x, char* text, int32_t n) { plain_real_to_text<float>(x, text, n); }

void double_to_text(double x, char* text, int32_t n) { plain_real_to_text<double>(x, text, n); }

void real_to_text_exp(float x, char* text, int32_t n) { exp_real_to_text<float>(x, text, n); }

void double_to_text_exp(double x, char* text, int32_t n) { exp_real_to_text<double>(x, text, n); }

void int_to_text(int32_t i, char* text, int32_t n) { integer_to_text<int32_t>(i, text, n); }

void int8_to_text(int64_t i, char* text, int32_t n) { integer_to_text<int64_t>(i, text, n); }

bool special_real_text(float x, char* text) { return write_special_value<float>(x, text, 4); }

bool special_double_text(double x, char* text) { return write_special_value<double>(x, text, 10); }

std::string real_text(float x, int32_t n) { return field_text(real_to_text, x, n); }
std::string int_text(int32_t i, int32_t n) { return field_text(int_to_text, i, n); }
std::string int8_text(int64_t i, int32_t n) { return field_text(int8_to_text, i, n); }
std::string double_text(double x, int32_t n) { return field_text(double_to_text, x, n); }
std::string real_text_exp(float x, int32_t n) { return field_text(real_to_text_exp, x, n); }
std::string double_text_exp(double x, int32_t n) { return field_text(double_to_text_exp, x, n); }
