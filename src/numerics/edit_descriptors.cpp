// Integer, fixed-point, text and blank fields of formatted lines, and the
// items of free-format lines.
#include "numerics/edit_descriptors.h"

#include <cmath>
#include <cstdio>

namespace {

// Text exactly as wide as the field is kept. One character more turns the whole field into
// asterisks, so -42 in two characters gives "**" and later columns stay in place.
std::string right_justified(const std::string& s, int width) {
  if (int(s.size()) > width) return std::string(size_t(width), '*');
  return std::string(size_t(width) - s.size(), ' ') + s;
}

}  // namespace

std::string format_i(int64_t value, int width) {
  if (width <= 0) return {};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(value));
  return right_justified(buf, width);
}

std::string format_f(double value, int width, int decimals) {
  if (width <= 0) return {};
  if (std::isnan(value)) return right_justified("NaN", width);
  if (std::isinf(value)) return right_justified(value > 0 ? "Inf" : "-Inf", width);
  if (decimals < 0) decimals = 0;
  char buf[400];
  int len = std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  // snprintf returns the full length even when buf was too small, so a number cut short by a large
  // decimals becomes asterisks instead of being written with digits missing.
  if (len < 0 || len >= int(sizeof buf) - 1) return std::string(size_t(width), '*');
  std::string s(buf);
  // "%.0f" writes no decimal point. Adding it before the justification makes it count towards the
  // width: 123 needs four characters.
  if (decimals == 0) s += '.';
  return right_justified(s, width);
}

std::string format_a(std::string_view text, int width) {
  if (width <= 0) return {};
  std::string s(text.substr(0, size_t(width)));
  s.resize(size_t(width), ' ');
  return s;
}

std::string format_x(int n) { return n > 0 ? std::string(size_t(n), ' ') : std::string(); }

std::string list_item(std::string_view text) { return " " + std::string(text); }
// Without this overload a string literal would convert to bool in preference to string_view and be
// written as " T".
std::string list_item(const char* text) { return " " + std::string(text); }
std::string list_item(const std::string& text) { return " " + text; }
std::string list_item(bool value) { return value ? " T" : " F"; }

std::string list_item(double value) {
  if (std::isnan(value)) return " NaN";
  if (std::isinf(value)) return value > 0 ? " Infinity" : " -Infinity";
  char buf[40];
  std::snprintf(buf, sizeof buf, " %.7g", value);
  return buf;
}
