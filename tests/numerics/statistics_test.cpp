// Descriptive statistics, regression and the sorts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "numerics/statistics.h"
#include "numerics/sorting.h"
#include "platform/run_log.h"

namespace {

// Checks summary statistics and sorts on small hand-worked arrays, then on larger pseudo-random
// ones with fixed seeds, where the expected result is a property such as order or completeness.
// Two conventions run through the calls: median_of rearranges the array it is given, whereas
// index_sort leaves the values alone and writes positions counted from 1. Degenerate input has
// defined results, which the tests pin down.
TEST(Median, SmallArrays) {
  std::vector<float> v = {5, 1, 4, 2};
  // For an even count this is the lower middle value, rank (4 + 1) / 2 = 2, and not the mean of 2
  // and 4.
  EXPECT_EQ(median_of(v.data(), 4), 2.0f);
  EXPECT_EQ(v, (std::vector<float>{1, 2, 4, 5}));
  std::vector<float> one = {7};
  EXPECT_EQ(median_of(one.data(), 1), 7.0f);
  std::vector<float> two = {9, 3};
  EXPECT_EQ(median_of(two.data(), 2), 3.0f);
  EXPECT_EQ(two[0], 3.0f);
  // A count of zero or less gives 0.
  EXPECT_EQ(median_of(two.data(), 0), 0.0f);
  EXPECT_EQ(median_of(two.data(), -4), 0.0f);
}

TEST(Median, PartitionsAroundTheResult) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> d(-100, 100);
  for (int n : {3, 10, 101, 1000, 4097}) {
    std::vector<float> v(static_cast<size_t>(n));
    for (float& x : v) x = std::round(d(gen));  // many ties
    std::vector<float> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    // k is a rank counted from 1, so the median belongs at v[k − 1]. The loops below check that
    // nothing before it is larger and nothing after it smaller; neither side needs to be sorted.
    const int k = (n + 1) / 2;
    float m = median_of(v.data(), n);
    EXPECT_EQ(m, sorted[size_t(k - 1)]) << n;
    for (int i = 0; i < k - 1; ++i) ASSERT_LE(v[size_t(i)], m);
    for (int i = k; i < n; ++i) ASSERT_GE(v[size_t(i)], m);
  }
}

TEST(Regression, Lines) {
  float slope, r, intercept;
  const float x[] = {1, 2, 3}, y[] = {2, 4, 6};
  bw_regr(x, y, 3, slope, r, intercept);
  EXPECT_FLOAT_EQ(slope, 2);
  EXPECT_FLOAT_EQ(r, 1);
  EXPECT_NEAR(intercept, 0, 1e-6);
  const float same_x[] = {2, 2, 2};
  bw_regr(same_x, y, 3, slope, r, intercept);
  // A vertical line has no finite slope; this large finite number marks it, with r = 1.
  EXPECT_EQ(slope, 5e37f);
  EXPECT_EQ(r, 1.0f);
  const float same_y[] = {7, 7, 7};
  bw_regr(x, same_y, 3, slope, r, intercept);
  EXPECT_EQ(slope, 0.0f);
  // Equal y values would make the formula for r 0/0; a flat line counts as a perfect fit instead.
  EXPECT_EQ(r, 1.0f);
  EXPECT_EQ(intercept, 7.0f);
  const float xa[] = {1, 2, 3, 4}, ya[] = {1, 3, 2, 4};
  // The deviations give Sxy = 4 and Sxx = Syy = 5, so slope and r are both 4/5, and the intercept
  // is 2.5 − 0.8 · 2.5 = 0.5.
  bw_regr(xa, ya, 4, slope, r, intercept);
  EXPECT_FLOAT_EQ(slope, 0.8f);
  EXPECT_FLOAT_EQ(r, 0.8f);
  EXPECT_FLOAT_EQ(intercept, 0.5f);
}

TEST(Regression, NonzeroIgnoresTheOrigin) {
  float slope, r, intercept, s2, r2, i2;
  const float x[] = {0, 1, 2}, y[] = {0, 2, 4};
  bw_regr_nonzero(x, y, 3, slope, r, intercept);
  // Skipping the point (0, 0) must equal a plain regression over the two points after it.
  bw_regr(x + 1, y + 1, 2, s2, r2, i2);
  EXPECT_EQ(slope, s2);
  EXPECT_EQ(r, r2);
  EXPECT_EQ(intercept, i2);
  const float zeros[] = {0, 0};
  // No point is left after the skipping, and all three outputs become 0.
  bw_regr_nonzero(zeros, zeros, 2, slope, r, intercept);
  EXPECT_EQ(slope, 0.0f);
  EXPECT_EQ(r, 0.0f);
  EXPECT_EQ(intercept, 0.0f);
}

TEST(StdDevRange, SampleStandardDeviation) {
  const float v[] = {9, 1, 2, 3, 4, 9};
  float result = 0;
  // The bounds are indexes from 0 and both are included: 1, 2, 3, 4 have squared deviations
  // summing to 5, divided by 3. The 9s on either side would show a bound that is off by one.
  std_dev_range(v, 6, 1, 4, result);
  EXPECT_NEAR(result, std::sqrt(5.0 / 3.0), 1e-6);
  std_dev_range(v, 6, 2, 2, result);
  // One value leaves a divisor of n − 1 = 0.
  EXPECT_TRUE(std::isnan(result));
  // A range past the array is cut to it.
  std_dev_range(v, 6, 4, 3000000, result);
  // The cut range holds 4 and 9: mean 6.5, squared deviations 6.25 + 6.25, divisor 1.
  EXPECT_NEAR(result, std::sqrt(12.5), 1e-5);
}

TEST(Sorts, AscendingAndDescending) {
  std::vector<int32_t> a = {3, 1, 2, 1};
  selection_sort_int4(a.data(), 4);
  EXPECT_EQ(a, (std::vector<int32_t>{1, 1, 2, 3}));
  std::vector<int64_t> b = {3, 1, 2, 1};
  selection_sort_int8(b.data(), 4);
  EXPECT_EQ(b, (std::vector<int64_t>{1, 1, 2, 3}));
  std::vector<int32_t> c = {3, 1, 2, 1};
  selection_sort_int4_descending(c.data(), 4);
  EXPECT_EQ(c, (std::vector<int32_t>{3, 2, 1, 1}));
  std::vector<float> d = {3, 1, 2, 1};
  selection_sort_real(d.data(), 4);
  EXPECT_EQ(d, (std::vector<float>{1, 1, 2, 3}));
  std::vector<int32_t> sorted = {1, 2, 3};
  selection_sort_int4(sorted.data(), 3);
  EXPECT_EQ(sorted, (std::vector<int32_t>{1, 2, 3}));
  selection_sort_int4(sorted.data(), 1);
}

TEST(IndexSort, OrdersWithoutMovingValues) {
  const float values[] = {5, 3, 5};
  int32_t index[3] = {0, 0, 0};
  index_sort(3, values, index);
  // Equal values: the insertion step keeps old position 1 before 3.
  EXPECT_EQ(std::vector<int32_t>(index, index + 3), (std::vector<int32_t>{2, 1, 3}));
  int32_t untouched[2] = {-7, -7};
  index_sort(0, values, untouched);
  // A count of 0 must write nothing to the index.
  EXPECT_EQ(untouched[0], -7);
}

TEST(IndexSort, NotANumberIsNoSortKey) {
  // NaN entries (values that do not apply) come after every number, in
  // their given order; the numbers are ordered as without them. A NaN
  // compared as a key would leave 9 before 1 or split the numbers.
  const float nan = std::nanf("");
  struct Case {
    std::vector<float> values;
    // Positions counted from 1, in the order in which the values should be read.
    std::vector<int32_t> want;
  };
  const Case cases[] = {
      {{9, nan, 1, 5}, {3, 4, 1, 2}},
      {{nan, 9, 1, nan, 5, -2}, {6, 3, 5, 2, 1, 4}},
      {{nan, nan}, {1, 2}},
      {{nan, 3, 3, 2, 1}, {5, 4, 2, 3, 1}},  // equal numbers keep their order (insertion)
  };
  for (const Case& c : cases) {
    std::vector<int32_t> index(c.values.size(), 0);
    index_sort(int32_t(c.values.size()), c.values.data(), index.data());
    EXPECT_EQ(index, c.want);
  }
  // A long list with NaN spread through it: the numbers in order, then the
  // NaN positions ascending.
  std::mt19937 gen(3);
  std::vector<float> v(5000);
  // With 1000 possible numbers in 5000 places, ties are plentiful; the loop below therefore
  // accepts equal neighbours.
  for (size_t i = 0; i < v.size(); ++i) v[i] = i % 7 == 3 ? nan : float(gen() % 1000);
  std::vector<int32_t> index(v.size());
  index_sort(int32_t(v.size()), v.data(), index.data());
  size_t numbers = 0;
  for (float x : v) numbers += !std::isnan(x);
  for (size_t r = 1; r < numbers; ++r) ASSERT_LE(v[size_t(index[r - 1] - 1)], v[size_t(index[r] - 1)]);
  for (size_t r = numbers; r < v.size(); ++r) {
    ASSERT_TRUE(std::isnan(v[size_t(index[r] - 1)]));
    // The first NaN follows a number, so there is no earlier NaN position to compare it with.
    if (r > numbers) {
      ASSERT_LT(index[r - 1], index[r]);
    }
  }
}

TEST(IndexSort, LargeArraysAreOrdered) {
  std::mt19937 gen(11);
  std::uniform_int_distribution<int> d(0, 500);
  for (int n : {8, 9, 100, 10000, 300000}) {
    std::vector<float> v(static_cast<size_t>(n));
    for (float& x : v) x = float(d(gen));
    std::vector<int32_t> index(static_cast<size_t>(n));
    index_sort(n, v.data(), index.data());
    // Counts how often each position occurs. Order alone would also accept an index that repeats
    // one position throughout; exactly one of each proves a permutation.
    std::vector<int32_t> seen(size_t(n), 0);
    for (int i = 0; i < n; ++i) {
      ASSERT_GE(index[size_t(i)], 1);
      ASSERT_LE(index[size_t(i)], n);
      seen[size_t(index[size_t(i)] - 1)]++;
      if (i > 0) {
        ASSERT_LE(v[size_t(index[size_t(i - 1)] - 1)], v[size_t(index[size_t(i)] - 1)]);
      }
    }
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int c) { return c == 1; }));
    // sort_real_array moves the values themselves, so it works on a copy.
    std::vector<float> copy = v;
    sort_real_array(copy.data(), n);
    EXPECT_TRUE(std::is_sorted(copy.begin(), copy.end()));
  }
  // Already sorted and reversed inputs too.
  std::vector<float> up(100000), down(100000);
  for (int i = 0; i < 100000; ++i) up[size_t(i)] = float(i), down[size_t(i)] = float(-i);
  std::vector<int32_t> index(100000);
  // These suites have no fixture to empty the log, so the test does it before expecting no lines.
  platform::run_log_clear();
  index_sort(100000, up.data(), index.data());
  EXPECT_EQ(index[0], 1);
  index_sort(100000, down.data(), index.data());
  // The values fall from 0 to −99999, so the smallest is the last one.
  EXPECT_EQ(index[0], 100000);
  EXPECT_TRUE(platform::run_log_lines().empty());
}

}  // namespace
