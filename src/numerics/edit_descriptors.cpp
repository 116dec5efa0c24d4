// Integer and fixed-point fields of formatted lines.
#include "numerics/edit_descriptors.h"

#include <cmath>
#include <cstdio>

std::string format_i(int64_t value, int width) {
  if (width <= 0) return {};
  char buf[32];
  int len = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(value));
  if (len > width) return std::string(size_t(width), '*');
  return std::string(size_t(width - len), ' ') + buf;
}

std::string format_f(double value, int width, int decimals) {
  if (width <= 0) return {};
  if (!std::isfinite(value)) return std::string(size_t(width), '*');
  char buf[64];
  int len = std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  if (len < 0 || len > width) return std::string(size_t(width), '*');
  return std::string(size_t(width - len), ' ') + buf;
}
