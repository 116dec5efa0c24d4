// Descriptive statistics, regression and sorting (numerical and utility
// routines). The median is found by partition-based selection with a
// median-of-three pivot (Hoare's quickselect as in Numerical Recipes'
// select), not by a full sort; regressions are two-pass sums in single
// precision; the standard deviation sums in double precision.
#include "numerics/statistics.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

float median_of(float* values, int32_t n) {
  if (n < 1) return 0.0f;
  // 1-based access as the selection steps are written.
  auto v = [values](int32_t i) -> float& { return values[i - 1]; };
  const int32_t k = (n + 1) / 2;
  int32_t l = 1, ir = n;
  while (ir - l > 1) {
    const int32_t mid = (l + ir) / 2;
    std::swap(v(mid), v(l + 1));
    if (v(l + 1) > v(ir)) std::swap(v(l + 1), v(ir));
    if (v(l) > v(ir)) std::swap(v(l), v(ir));
    if (v(l + 1) > v(l)) std::swap(v(l + 1), v(l));
    int32_t i = l + 1, j = ir;
    const float a = v(l);
    for (;;) {
      do ++i; while (v(i) < a);
      do --j; while (v(j) > a);
      if (j < i) break;
      std::swap(v(i), v(j));
    }
    v(l) = v(j);
    v(j) = a;
    if (j >= k) ir = j - 1;
    if (j <= k) l = i;
  }
  if (ir - l == 1 && v(l) > v(ir)) std::swap(v(l), v(ir));
  return v(k);
}

namespace {

void regression(const float* x, const float* y, int32_t n, bool skip_origin, float& slope, float& r,
                float& intercept) {
  auto used = [&](int32_t i) { return !(skip_origin && x[i] == 0.0f && y[i] == 0.0f); };
  float sx = 0, sy = 0;
  int32_t m = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (!used(i)) continue;
    sx += x[i];
    sy += y[i];
    ++m;
  }
  if (skip_origin && (n < 1 || m == 0)) {
    slope = r = intercept = 0.0f;
    return;
  }
  const float mx = sx / float(m), my = sy / float(m);
  float sxx = 0, sxy = 0, syy = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (!used(i)) continue;
    const float dx = x[i] - mx, dy = y[i] - my;
    sxx += dx * dx;
    sxy += dx * dy;
    syy += dy * dy;
  }
  if (sxx != 0.0f && syy != 0.0f) {
    slope = sxy / sxx;
    r = sxy / std::sqrt(sxx * syy);
  } else {
    slope = sxx == 0.0f ? 5e37f : 0.0f;
    r = 1.0f;
  }
  intercept = my - mx * slope;
}

template <typename T, typename Compare>
void selection_sort(T* values, int64_t n, Compare before) {
  for (int64_t i = 0; i + 1 < n; ++i) {
    int64_t p = i;
    for (int64_t j = i + 1; j < n; ++j)
      if (before(values[j], values[p])) p = j;
    std::swap(values[i], values[p]);
  }
}

}  // namespace

void bw_regr(const float* x, const float* y, int32_t n, float& slope, float& r, float& intercept) {
  regression(x, y, n, false, slope, r, intercept);
}

void bw_regr_nonzero(const float* x, const float* y, int32_t n, float& slope, float& r, float& intercept) {
  regression(x, y, n, true, slope, r, intercept);
}

void std_dev_range(const float* values, int64_t size, int64_t first, int64_t last, float& result) {
  if (first < 0) first = 0;
  if (last > size - 1) last = size - 1;
  const int64_t m = last - first + 1;
  if (m < 2) {
    result = std::numeric_limits<float>::quiet_NaN();
    return;
  }
  double s1 = 0, s2 = 0;
  for (int64_t i = first; i <= last; ++i) {
    s1 += values[i];
    s2 += double(values[i]) * values[i];
  }
  result = float(std::sqrt((s2 - s1 * s1 / double(m)) / double(m - 1)));
}

// Integers that compare equal are indistinguishable, so any ascending sort
// gives the selection sort's result; std::sort keeps long lists (spike
// times of the multi-epoch export) from taking quadratic time.
void selection_sort_int4(int32_t* values, int32_t n) {
  if (n >= 2) std::sort(values, values + n);
}

void selection_sort_int8(int64_t* values, int64_t n) {
  if (n >= 2) std::sort(values, values + n);
}

void selection_sort_int4_descending(int32_t* values, int32_t n) {
  if (n >= 2) std::sort(values, values + n, std::greater<int32_t>());
}

void selection_sort_real(float* values, int32_t n) {
  selection_sort(values, n, [](float a, float b) { return double(a) < double(b); });
}
