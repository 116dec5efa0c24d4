// Random-number generators: published reference outputs, reproducibility
// from a seed, ranges, the shuffle table's refill rule and the Gaussian
// spare deviate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "numerics/random_numbers.h"

namespace {

TEST(Mt64, UnseededStartsAsThePublishedGeneratorWith5489) {
  // A fresh thread has the never-seeded state.
  std::vector<int64_t> fresh;
  // This thread may have been seeded by another test, so the draws are made on a new one. The join
  // must come before the results are read.
  std::thread([&] {
    for (int i = 0; i < 5; ++i) fresh.push_back(mt64_random_int8());
  }).join();
  std::mt19937_64 reference(5489);
  // The generator returns signed 64-bit integers; the cast compares the same bits as unsigned.
  for (int64_t v : fresh) EXPECT_EQ(uint64_t(v), reference());
}

TEST(Mt64, TenThousandthOutputAfterSeeding5489) {
  mt64_init(5489);
  uint64_t v = 0;
  // Only the last of the 10000 draws is kept; an error in any step of the state would change it.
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
  // Three numbers were drawn since the first seeding, so getting the first one again shows that
  // seeding discards the whole earlier state.
  EXPECT_EQ(uint64_t(mt64_random_int8()), 7266447313870364031ULL);
}

TEST(Mt64, ConversionsStayInTheirRanges) {
  mt64_init(42);
  for (int i = 0; i < 10000; ++i) {
    // The three conversions differ only at the ends: the first may give 0 and 1, the second 0 but
    // not 1, and the third neither, which matters to a caller that takes a logarithm.
    double a = mt64_random(), b = mt64_random_half_open(), c = mt64_random_open();
    ASSERT_TRUE(a >= 0.0 && a <= 1.0);
    ASSERT_TRUE(b >= 0.0 && b < 1.0);
    ASSERT_TRUE(c > 0.0 && c < 1.0);
  }
}

TEST(Mt64, GaussianPairsAndMoments) {
  mt64_init(7);
  // A spare left by an earlier test would be returned first and would not belong to this seed.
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
  // The mean of 200000 values with deviation 2 is uncertain by about 0.0045, so 0.02 is wide
  // enough for chance but not for a wrong scale.
  EXPECT_NEAR(mean, 3.0, 0.02);
  EXPECT_NEAR(var, 4.0, 0.05);
}

TEST(ParkMiller, TenThousandStepsFromOne) {
  int32_t s = 1;
  for (int i = 0; i < 10000; ++i) park_miller_step(s);
  // The known check value for this generator after 10000 steps from 1.
  EXPECT_EQ(s, 1043618065);
}

TEST(ParkMiller, SameSeedSameSequence) {
  auto draw = [] {
    // The shuffle state survives between calls, so it is reset here, and the negative seed has the
    // table filled anew. Without this the second run would carry on from the first.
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
  // The factor is 1/2147483647 and brings the integer state into the range between 0 and 1.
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
    // Neither 0 nor 1 may occur, although the float nearest to the largest state would be 1; the
    // upper limit just below 1 prevents that.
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
  // A draw takes one entry and puts the new step in its place, so exactly one of the 32 differs.
  EXPECT_EQ(changed, 1);
  int32_t negative = -12345;
  uniform_random(negative);
  changed = 0;
  for (int i = 0; i < 32; ++i) changed += uniform_shuffle_table[i] != table_before[i];
  // A refill replaces the whole table. The limit of 20 leaves room for entries that happen to
  // agree.
  EXPECT_GT(changed, 20);
}

TEST(ParkMiller, GaussianSecondCallUsesTheSpare) {
  uniform_shuffle_last = 0;
  gaussian_have_spare = 0;
  int32_t seed = -1;
  float first = 0, second = 0;
  gaussian_random(seed, 0.0f, 1.0f, first);
  // Deviates are made in pairs. The first call has drawn for both, so the second must leave the
  // seed and the table alone.
  const int32_t seed_after_first = seed;
  const int32_t last_after_first = uniform_shuffle_last;
  const float spare = gaussian_spare;
  gaussian_random(seed, 10.0f, 2.0f, second);
  EXPECT_EQ(seed, seed_after_first);
  EXPECT_EQ(uniform_shuffle_last, last_after_first);
  // The spare is stored without mean and deviation and takes those of the call that uses it, here
  // 10 and 2.
  EXPECT_FLOAT_EQ(second, 10.0f + 2.0f * spare);
  EXPECT_EQ(gaussian_have_spare, 0);
}

// A batch of Gaussian deviates is the same sequence as one call after
// another, and leaves the seed, the shuffle table and the spare exactly as
// the calls would, whatever the count's parity, a spare waiting before the
// batch, a fresh seed, or the threads sharing the work.
TEST(ParkMiller, GaussianFillEqualsOneCallAfterAnother) {
  struct Case {
    const char* name;
    int64_t n;
    bool spare_waiting;
    int32_t seed;
    bool parallel;
  };
  // A waiting spare changes the parity: 8 values after a spare use it, then need 7 more and leave
  // one over, while 100001 after a spare end with none.
  const Case cases[] = {
      {"one value", 1, false, -1, false},
      {"one value from the spare", 1, true, 12345, false},
      {"odd count", 7, false, -1, false},
      {"even count after a spare", 8, true, 777, false},
      {"large, serial", 100001, false, -3, false},
      {"large, threads", 100001, true, -1, true},
      {"large even, threads", 200000, false, 99, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same starting state for both: a few draws, then perhaps a spare.
    auto start = [&](int32_t& seed) {
      set_uniform_shuffle_state({});
      gaussian_have_spare = 0;
      seed = -5;
      float x;
      // The first two calls share a pair and the third starts a new one, so a spare is waiting; a
      // fourth call uses it up.
      for (int i = 0; i < 3; ++i) gaussian_random(seed, 0.0f, 1.0f, x);  // leaves a spare
      if (!c.spare_waiting) gaussian_random(seed, 0.0f, 1.0f, x);
      // A negative seed asks for a fresh table in the middle of the sequence. Otherwise the seed
      // left by the draws above carries on.
      if (c.seed < 0) seed = c.seed;
    };
    int32_t seed_a = 0, seed_b = 0;
    start(seed_a);
    std::vector<float> one(size_t(c.n));
    for (auto& v : one) gaussian_random(seed_a, 1.5f, 3.0f, v);
    // Must be saved before start() resets the shared state for the batch.
    const UniformShuffleState state_a = uniform_shuffle_state();
    const int32_t spare_flag_a = gaussian_have_spare;
    const float spare_a = gaussian_spare;

    start(seed_b);
    // The filler -99 shows any element that the batch, or one of its threads, failed to write.
    std::vector<float> batch(size_t(c.n), -99.0f);
    gaussian_random_fill(seed_b, 1.5f, 3.0f, batch.data(), c.n, c.parallel);
    const UniformShuffleState state_b = uniform_shuffle_state();
    ASSERT_EQ(one.size(), batch.size());
    int64_t first_difference = -1;
    // Bits are compared, since the batch has to match exactly. Only the first difference is
    // reported, not up to 200000 of them.
    for (size_t i = 0; i < one.size() && first_difference < 0; ++i)
      if (std::memcmp(&one[i], &batch[i], sizeof(float)) != 0) first_difference = int64_t(i);
    EXPECT_EQ(first_difference, -1) << "values differ from index " << first_difference;
    EXPECT_EQ(seed_b, seed_a);
    EXPECT_EQ(state_b.last, state_a.last);
    EXPECT_TRUE(std::equal(std::begin(state_a.table), std::end(state_a.table), std::begin(state_b.table)));
    EXPECT_EQ(gaussian_have_spare, spare_flag_a);
    // Without the flag the stored spare is a leftover and may differ.
    EXPECT_TRUE(spare_flag_a == 0 || gaussian_spare == spare_a);
  }
  // Nothing asked, nothing drawn.
  int32_t seed = 42;
  const int32_t spare_before = gaussian_have_spare;
  // With a count of 0 the null pointer is not used, and a waiting spare stays where it is.
  gaussian_random_fill(seed, 0.0f, 1.0f, nullptr, 0, true);
  EXPECT_EQ(seed, 42);
  EXPECT_EQ(gaussian_have_spare, spare_before);
}

TEST(Lcg64, CombinesTwoCongruentialStates) {
  lcg64_state = 98923033;
  int32_t seed = 1;
  int64_t v = lcg64_random_int8(seed);
  // Each state is multiplied and added to in unsigned arithmetic, where wrapping is defined, then
  // read back as signed. For the seed 1 this gives 1664525 + 1013904223 = 1015568748.
  int32_t a = int32_t(uint32_t(98923033) * 1664525u + 1013904223u);
  int32_t b = int32_t(1u * 1664525u + 1013904223u);
  EXPECT_EQ(lcg64_state, a);
  EXPECT_EQ(seed, b);
  // The first state forms the upper half and the second is added with its sign, so a negative one
  // takes 1 from the upper half.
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
    // The new thread has to seed for itself: the seeding above does not reach it, and it would
    // otherwise start in the unseeded state.
    mt64_init(1);
    there = mt64_random_int8();
  }).join();
  EXPECT_EQ(here, there);
}

}  // namespace
