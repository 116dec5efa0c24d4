// Random-number generators: published reference outputs, reproducibility
// from a seed, ranges, the shuffle table's refill rule and the Gaussian
// spare deviate.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "numerics/random_numbers.h"

namespace {

TEST(Mt64, UnseededStartsAsThePublishedGeneratorWith5489) {
  // A fresh thread has the never-seeded state.
  std::vector<int64_t> fresh;
  std::thread([&] {
    for (int i = 0; i < 5; ++i) fresh.push_back(mt64_random_int8());
  }).join();
  std::mt19937_64 reference(5489);
  for (int64_t v : fresh) EXPECT_EQ(uint64_t(v), reference());
}

TEST(Mt64, TenThousandthOutputAfterSeeding5489) {
  mt64_init(5489);
  uint64_t v = 0;
  for (int i = 0; i < 10000; ++i) v = uint64_t(mt64_random_int8());
  EXPECT_EQ(v, 9981545732273789042ULL);
}

TEST(Mt64, InitByArrayReproducesTheReferenceOutputs) {
  const uint64_t key[4] = {0x12345ULL, 0x23456ULL, 0x34567ULL, 0x45678ULL};
  mt64_init_by_array(key, 4);
  EXPECT_EQ(uint64_t(mt64_random_int8()), 7266447313870364031ULL);
  EXPECT_EQ(uint64_t(mt64_random_int8()), 4946485549665804864ULL);
  EXPECT_EQ(uint64_t(mt64_random_int8()), 16945909448695747420ULL);
  // std::seed_seq differs from init_by_array, so compare with a reseed instead.
  mt64_init_by_array(key, 4);
  EXPECT_EQ(uint64_t(mt64_random_int8()), 7266447313870364031ULL);
}

TEST(Mt64, ConversionsStayInTheirRanges) {
  mt64_init(42);
  for (int i = 0; i < 10000; ++i) {
    double a = mt64_random(), b = mt64_random_half_open(), c = mt64_random_open();
    ASSERT_TRUE(a >= 0.0 && a <= 1.0);
    ASSERT_TRUE(b >= 0.0 && b < 1.0);
    ASSERT_TRUE(c > 0.0 && c < 1.0);
  }
}

TEST(Mt64, GaussianPairsAndMoments) {
  mt64_init(7);
  gaussian_mt_have_spare = 0;
  double sum = 0, sum2 = 0;
  const int n = 200000;
  for (int i = 0; i < n; ++i) {
    double v = 0;
    gaussian_random_mt(3.0, 2.0, v);
    sum += v;
    sum2 += v * v;
  }
  double mean = sum / n, var = sum2 / n - mean * mean;
  EXPECT_NEAR(mean, 3.0, 0.02);
  EXPECT_NEAR(var, 4.0, 0.05);
}

TEST(ParkMiller, TenThousandStepsFromOne) {
  int32_t s = 1;
  for (int i = 0; i < 10000; ++i) park_miller_step(s);
  EXPECT_EQ(s, 1043618065);
}

TEST(ParkMiller, SameSeedSameSequence) {
  auto draw = [] {
    uniform_shuffle_last = 0;
    int32_t seed = -1;
    std::vector<float> v;
    for (int i = 0; i < 100; ++i) v.push_back(uniform_random(seed));
    return v;
  };
  EXPECT_EQ(draw(), draw());
}

TEST(ParkMiller, FirstDrawTakesTableEntryZero) {
  uniform_shuffle_last = 0;
  int32_t seed = -1;
  // The fortieth step from 1 fills entry 0; the first draw returns it.
  int32_t s = 1;
  for (int i = 0; i < 40; ++i) park_miller_step(s);
  float first = uniform_random(seed);
  EXPECT_FLOAT_EQ(first, float(s) * 4.656613e-10f);
  // The caller's seed advanced 41 steps from 1.
  park_miller_step(s);
  EXPECT_EQ(seed, s);
}

TEST(ParkMiller, RangeAndReinitialisation) {
  uniform_shuffle_last = 0;
  int32_t seed = -5;
  for (int i = 0; i < 100000; ++i) {
    float u = uniform_random(seed);
    ASSERT_GT(u, 0.0f);
    ASSERT_LT(u, 1.0f);
    ASSERT_LE(u, 0.99999988f);
  }
  // A positive seed does not refill the filled table; a negative one does.
  int32_t table_before[32];
  std::copy(uniform_shuffle_table, uniform_shuffle_table + 32, table_before);
  int32_t positive = 12345;
  uniform_random(positive);
  int changed = 0;
  for (int i = 0; i < 32; ++i) changed += uniform_shuffle_table[i] != table_before[i];
  EXPECT_EQ(changed, 1);
  int32_t negative = -12345;
  uniform_random(negative);
  changed = 0;
  for (int i = 0; i < 32; ++i) changed += uniform_shuffle_table[i] != table_before[i];
  EXPECT_GT(changed, 20);
}

TEST(ParkMiller, GaussianSecondCallUsesTheSpare) {
  uniform_shuffle_last = 0;
  gaussian_have_spare = 0;
  int32_t seed = -1;
  float first = 0, second = 0;
  gaussian_random(seed, 0.0f, 1.0f, first);
  const int32_t seed_after_first = seed;
  const int32_t last_after_first = uniform_shuffle_last;
  const float spare = gaussian_spare;
  gaussian_random(seed, 10.0f, 2.0f, second);
  EXPECT_EQ(seed, seed_after_first);
  EXPECT_EQ(uniform_shuffle_last, last_after_first);
  EXPECT_FLOAT_EQ(second, 10.0f + 2.0f * spare);
  EXPECT_EQ(gaussian_have_spare, 0);
}

TEST(Lcg64, CombinesTwoCongruentialStates) {
  lcg64_state = 98923033;
  int32_t seed = 1;
  int64_t v = lcg64_random_int8(seed);
  int32_t a = int32_t(uint32_t(98923033) * 1664525u + 1013904223u);
  int32_t b = int32_t(1u * 1664525u + 1013904223u);
  EXPECT_EQ(lcg64_state, a);
  EXPECT_EQ(seed, b);
  EXPECT_EQ(v, int64_t(a) * 4294967296LL + int64_t(b));
  for (int i = 0; i < 1000; ++i) {
    double u = lcg64_random(seed);
    ASSERT_TRUE(u >= 0.0 && u <= 1.0);
  }
}

TEST(Generators, StatesArePerThread) {
  mt64_init(1);
  int64_t here = mt64_random_int8();
  int64_t there = 0;
  std::thread([&] {
    mt64_init(1);
    there = mt64_random_int8();
  }).join();
  EXPECT_EQ(here, there);
}

}  // namespace
