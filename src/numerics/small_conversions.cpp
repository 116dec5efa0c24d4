// Small conversions (numerical and utility routines): month names in date
// texts of acquisition formats, left-justification for the HDF folder
// browser, rounding for the smoothing filters and model events, and the
// error function.
#include "numerics/small_conversions.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "numerics/number_to_text.h"

int32_t month_from_text(std::string_view text) {
  static const char* const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const size_t limit = text.size() < 255 ? text.size() : 255;
  const std::string_view window = text.substr(0, limit);
  // Months are tried in calendar order over the whole window, so "Dec to Jan" gives 1, not 12.
  for (int32_t m = 0; m < 12; ++m)
    if (window.find(months[m]) != std::string_view::npos) return m + 1;
  return 0;
}

void left_justify(char* text, int32_t n) {
  if (n < 1 || text[0] != ' ') return;
  // An all-blank field keeps p = n: one blank moves to the front and the rest are refilled,
  // leaving the text unchanged.
  int32_t p = n;
  for (int32_t pos = 2; pos <= n; ++pos) {
    if (text[pos - 1] != ' ') {
      p = pos;
      break;
    }
  }
  // For "  ab" with n = 4, p is 3 and length 2: "ab" moves to the front and positions 3 and 4
  // become blanks. The ranges can overlap, hence memmove.
  const int32_t length = n - p + 1;
  std::memmove(text, text + p - 1, size_t(length));
  for (int32_t pos = length + 1; pos <= n; ++pos) text[pos - 1] = ' ';
}

namespace {

// Truncation toward zero that saturates instead of overflowing.
template <typename Real>
int32_t truncate_to_int32(Real v) {
  // NaN fails both range comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(v)) return 0;
  // In float this bound rounds up to 2^31, so >= is needed to catch that value too.
  if (v >= Real(2147483647.0)) return std::numeric_limits<int32_t>::max();
  if (v <= Real(-2147483648.0)) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

}  // namespace

int32_t trunc_to_int(double x) { return truncate_to_int32(x); }

// 2.5 becomes 3.0 and -2.5 becomes -3.0 before truncation; zero takes the second branch, where
// -0.5 truncates to 0.
int32_t round_to_int(float x) { return x > 0 ? truncate_to_int32(x + 0.5f) : truncate_to_int32(x - 0.5f); }

int32_t round_double_to_int(double x) { return x > 0 ? truncate_to_int32(x + 0.5) : truncate_to_int32(x - 0.5); }

float error_function(float x) {
  if (is_missing_value(x)) return x;
  const float z = std::fabs(x);
  const float t = 1.0f / (1.0f + 0.5f * z);
  const float erfc =
      t * std::exp(-z * z - 1.26551223f +
                   t * (1.00002368f +
                        t * (0.37409196f +
                             t * (0.09678418f +
                                  t * (-0.18628806f +
                                       t * (0.27886807f +
                                            t * (-1.13520398f +
                                                 t * (1.48851587f + t * (-0.82215223f + t * 0.17087277f)))))))));
  // The fit covers |x| only; negative x uses erfc(-z) = 2 - erfc(z).
  return x >= 0 ? 1.0f - erfc : 1.0f - (2.0f - erfc);
}
