// The exponential kernel lookup.
#include "detection/kernel_lookup.h"

#include <cstddef>

#include <cmath>

float kernel_table_lookup(float x) {
  // Written as a negation so that NaN also lands here and never reaches the integer cast.
  if (!(x >= 0.0f)) return kernel_table[0];
  float f = 500.0f * x;
  // Tested before the cast, so a huge x cannot overflow int32_t.
  if (f > float(kernel_table_last)) return 0.0f;
  return kernel_table[std::size_t(int32_t(f))];
}

std::array<float, kernel_table_last + 1> kernel_table{};

void init_kernel_table() {
  for (int32_t i = 0; i < kernel_table_last; ++i) kernel_table[size_t(i)] = std::exp(-float(i) / 500.0f);
  kernel_table[kernel_table_last] = std::exp(-20.0f);
}
