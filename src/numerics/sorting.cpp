// Index sort (numerical and utility routines): quicksort with a
// median-of-three pivot, straight insertion for short parts, and an
// explicit stack of bound pairs with the larger part always stacked, so
// that the stack stays within 50 entries for any array the program sorts.
#include "numerics/sorting.h"

#include <utility>
#include <vector>

#include "platform/run_log.h"

namespace {

constexpr int32_t insertion_limit = 7;
constexpr int32_t stack_size = 50;

// index_sort of values that hold no NaN.
void index_sort_numbers(int32_t n, const float* values, int32_t* index) {
  // 1-based access as the steps are written: idx(j) is index[j - 1], and
  // val(p) the value at 1-based position p.
  auto idx = [index](int32_t j) -> int32_t& { return index[j - 1]; };
  auto val = [values](int32_t p) { return values[p - 1]; };
  for (int32_t j = 1; j <= n; ++j) idx(j) = j;
  int32_t stack[stack_size];
  int32_t top = 0;
  int32_t l = 1, r = n;
  for (;;) {
    if (r - l < insertion_limit) {
      for (int32_t j = l + 1; j <= r; ++j) {
        const int32_t t = idx(j);
        const float a = val(t);
        int32_t i = j - 1;
        for (; i >= 1; --i) {
          if (val(idx(i)) <= a) break;
          idx(i + 1) = idx(i);
        }
        idx(i + 1) = t;
      }
      if (top == 0) return;
      r = stack[--top];
      l = stack[--top];
      continue;
    }
    const int32_t k = (l + r) / 2;
    std::swap(idx(k), idx(l + 1));
    if (val(idx(l + 1)) > val(idx(r))) std::swap(idx(l + 1), idx(r));
    if (val(idx(l)) > val(idx(r))) std::swap(idx(l), idx(r));
    if (val(idx(l + 1)) > val(idx(l))) std::swap(idx(l + 1), idx(l));
    int32_t i = l + 1, j = r;
    const int32_t t = idx(l);
    const float a = val(t);
    for (;;) {
      do ++i; while (val(idx(i)) < a);
      do --j; while (val(idx(j)) > a);
      if (j < i) break;
      std::swap(idx(i), idx(j));
    }
    idx(l) = idx(j);
    idx(j) = t;
    if (top + 2 > stack_size) {
      // Cannot happen with the larger part stacked; finish this range by
      // insertion rather than overflow the stack.
      platform::run_log_write("Error: nstack too small");
      for (int32_t p = l + 1; p <= r; ++p) {
        const int32_t u = idx(p);
        int32_t q = p - 1;
        for (; q >= l && val(idx(q)) > val(u); --q) idx(q + 1) = idx(q);
        idx(q + 1) = u;
      }
      if (top == 0) return;
      r = stack[--top];
      l = stack[--top];
      continue;
    }
    if (r - i + 1 >= j - l) {
      stack[top++] = i;
      stack[top++] = r;
      r = j - 1;
    } else {
      stack[top++] = l;
      stack[top++] = j - 1;
      l = i;
    }
  }
}

}  // namespace

void index_sort(int32_t n, const float* values, int32_t* index) {
  if (n < 1) return;
  int32_t nans = 0;
  for (int32_t i = 0; i < n; ++i) nans += values[i] != values[i];
  if (nans == 0) {
    index_sort_numbers(n, values, index);
    return;
  }
  // A NaN is no sort key (every comparison with it is false, which would
  // leave the numbers out of order too): the numbers are sorted on their
  // own and the NaN entries follow in their given order.
  std::vector<float> numbers;
  std::vector<int32_t> position;
  numbers.reserve(size_t(n - nans));
  position.reserve(size_t(n - nans));
  for (int32_t i = 0; i < n; ++i)
    if (values[i] == values[i]) numbers.push_back(values[i]), position.push_back(i + 1);
  const int32_t m = int32_t(numbers.size());
  if (m > 0) index_sort_numbers(m, numbers.data(), index);
  for (int32_t r = 0; r < m; ++r) index[r] = position[size_t(index[r] - 1)];
  int32_t r = m;
  for (int32_t i = 0; i < n; ++i)
    if (values[i] != values[i]) index[r++] = i + 1;
}

void sort_real_array(float* values, int32_t n) {
  if (n < 1) return;
  std::vector<int32_t> index(static_cast<size_t>(n));
  index_sort(n, values, index.data());
  std::vector<float> copy(values, values + n);
  for (int32_t i = 0; i < n; ++i) values[i] = copy[size_t(index[size_t(i)] - 1)];
}
