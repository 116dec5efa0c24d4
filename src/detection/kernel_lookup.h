// Table lookup of the Gaussian kernel exp(-x), the weight of the
// scout-point moves of proto-event detection.
#pragma once

#include <array>
#include <cstdint>

constexpr int32_t kernel_table_last = 10000;
// kernel_table[i] = exp(-i/500) for i = 0..9999, exp(-20) at 10000.
extern std::array<float, kernel_table_last + 1> kernel_table;
void init_kernel_table();

// kernel_table entry trunc(500 x): exp(-x) stepped at 1/500; 0 once the
// index passes 10000. A negative x (never passed: the callers give sums of
// squares) is taken as 0.
float kernel_table_lookup(float x);
