// Descriptive statistics, regression and sorting on caller arrays: medians
// for noise levels, straight-line regressions for the spike-train analyses,
// a standard deviation over a stretch of samples for the 1/f filter, and
// the sorts of integer lists. Arrays are 0-based: values[0] is the first.
#pragma once

#include <cstdint>

// The ((n + 1) div 2)-th smallest of values[0..n-1] (the lower middle value
// for even n), by quickselect with a median-of-three pivot; reorders values
// so that everything before that position is <= it and everything after >=.
// 0 when n < 1.
float median_of(float* values, int32_t n);

// Least-squares line y = intercept + slope·x and correlation r. All x equal:
// slope 5e37, r 1; all y equal: slope 0, r 1.
void bw_regr(const float* x, const float* y, int32_t n, float& slope, float& r, float& intercept);
// The same, ignoring points where x and y are both 0 (all three 0 when no
// point is left).
void bw_regr_nonzero(const float* x, const float* y, int32_t n, float& slope, float& r, float& intercept);

// Sample standard deviation of values[first..last] (indices into the
// array, whose length is size). The range is cut to the array; fewer than
// two values give NaN.
void std_dev_range(const float* values, int64_t size, int64_t first, int64_t last, float& result);

// Ascending (or descending) sorts of values[0..n-1] in place.
void selection_sort_int4(int32_t* values, int32_t n);
void selection_sort_int8(int64_t* values, int64_t n);
void selection_sort_int4_descending(int32_t* values, int32_t n);
void selection_sort_real(float* values, int32_t n);
