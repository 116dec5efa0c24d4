// The exponential kernel lookup.
#include "templates/kernel_lookup.h"

#include <cstddef>

#include "clustering/split_settings.h"

float kernel_table_lookup(float x) {
  // The test is negated so that NaN also takes entry 0 and never reaches the index cast.
  if (!(x >= 0.0f)) return kernel_table[0];
  float f = 500.0f * x;
  if (f > float(kernel_table_last)) return 0.0f;
  return kernel_table[std::size_t(int32_t(f))];
}
