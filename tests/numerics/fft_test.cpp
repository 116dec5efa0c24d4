// Fast Fourier transform of 2^20 points: the tables, known transforms,
// direction, the round trip, and agreement of the FFTW and radix-2 forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "numerics/fft.h"

namespace {

// The tables are global and built once before the first test of the suite, while each test gets
// its own fixture object and so starts with zeroed re and im. The two static wrappers give both
// forms one signature, so the same checks can run over either through a function pointer.
class Fft : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { make_fft_tables(); }
  std::vector<float> re = std::vector<float>(fft_size, 0.0f);
  std::vector<float> im = std::vector<float>(fft_size, 0.0f);

  using Transform = void (*)(int32_t, float*, float*);
  static void radix2(int32_t sign, float* r, float* i) {
    fft_in_place_radix2(sign, r, i, fft_sin, fft_cos, fft_bit_reversal);
  }
  static void global_form(int32_t sign, float* r, float* i) { fft_in_place(sign, r, i); }
};

TEST_F(Fft, Tables) {
  // Entries are one more than the reversed index, for counting from 1: index 1 reversed in 20 bits
  // is 2^19 = 524288, stored as 524289. The last index is all ones and reverses to itself, so its
  // entry is fft_size. bit_reverse_20 returns the value without the added 1.
  EXPECT_EQ(fft_bit_reversal[0], 1);
  EXPECT_EQ(fft_bit_reversal[1], 524289);
  EXPECT_EQ(fft_bit_reversal[2], 262145);
  EXPECT_EQ(fft_bit_reversal[fft_size - 1], fft_size);
  int32_t r = 0;
  bit_reverse_20(r, 1);
  EXPECT_EQ(r, 524288);
  EXPECT_EQ(fft_cos[0], 1.0f);
  EXPECT_EQ(fft_sin[0], 0.0f);
  // Entry 1 holds θ = rev(1)·2π/N = π.
  EXPECT_NEAR(fft_cos[1], -1.0f, 1e-6f);
  // The caller's table set has the same contents, stage index included.
  std::vector<float> s(fft_size), c(fft_size);
  std::vector<int32_t> br(fft_size);
  // Each stage has a row of fft_size + 1 entries, so that index fft_size itself is valid. The
  // entries checked below fit i / 2^stage + 1: row 3 at 17 gives 17 / 8 + 1 = 3, and row 19 at
  // 2^20 gives 2 + 1 = 3.
  std::vector<int32_t> stage(size_t(fft_stages) * (fft_size + 1));
  make_fft_tables_into(s.data(), c.data(), stage.data(), br.data());
  EXPECT_TRUE(std::equal(s.begin(), s.end(), fft_sin));
  EXPECT_TRUE(std::equal(c.begin(), c.end(), fft_cos));
  EXPECT_TRUE(std::equal(br.begin(), br.end(), fft_bit_reversal));
  EXPECT_EQ(stage[0], 1);
  EXPECT_EQ(stage[size_t(3) * (fft_size + 1) + 17], 17 / 8 + 1);
  EXPECT_EQ(stage[size_t(19) * (fft_size + 1) + fft_size], 3);
}

TEST_F(Fft, KnownTransformsInBothForms) {
  // Both forms scale by 1/1024, which is 1/sqrt(2^20), in either direction. That is why a unit
  // impulse gives 1/1024 and a constant 1 gives 2^20 / 1024 = 1024.
  for (Transform transform : {&radix2, &global_form}) {
    // A unit impulse at n = 0 gives 1/1024 everywhere.
    std::fill(re.begin(), re.end(), 0.0f);
    std::fill(im.begin(), im.end(), 0.0f);
    re[0] = 1.0f;
    transform(1, re.data(), im.data());
    for (int32_t k = 0; k < fft_size; k += 997) {
      ASSERT_NEAR(re[size_t(k)], 1.0f / 1024, 1e-9f) << k;
      ASSERT_NEAR(im[size_t(k)], 0.0f, 1e-9f) << k;
    }
    // A constant 1 gives 1024 in element 0 and 0 elsewhere.
    std::fill(re.begin(), re.end(), 1.0f);
    std::fill(im.begin(), im.end(), 0.0f);
    transform(1, re.data(), im.data());
    EXPECT_NEAR(re[0], 1024.0f, 1e-2f);
    float largest = 0;
    for (int32_t k = 1; k < fft_size; ++k)
      largest = std::max({largest, std::fabs(re[size_t(k)]), std::fabs(im[size_t(k)])});
    EXPECT_LT(largest, 1e-3f);
    // e^{2πi·5n/N} gives 1024 at element 5; sign -1 flips the imaginary parts.
    for (int32_t sign : {1, -1}) {
      // The transform overwrites its input, so the signal is built again for each sign.
      for (int32_t n = 0; n < fft_size; ++n) {
        double phase = 2 * M_PI * 5.0 * n / fft_size;
        re[size_t(n)] = float(std::cos(phase));
        im[size_t(n)] = float(std::sin(phase));
      }
      im[3] += 0.5f;  // a small imaginary impulse to see the sign of the output
      transform(sign, re.data(), im.data());
      EXPECT_NEAR(re[5], 1024.0f, 1e-2f);
      EXPECT_NEAR(re[4], 0.0f, 1e-2f);
      // Impulse 0.5i at n = 3 contributes 0.5i·e^{-2πi·3k/N}/1024: at k = 0, +0.5/1024 imaginary.
      EXPECT_NEAR(im[0], sign * 0.5f / 1024, 2e-3f);
    }
  }
}

TEST_F(Fft, ForwardThenInverseReturnsTheInput) {
  std::vector<float> original_re(fft_size), original_im(fft_size);
  uint32_t state = 12345;
  for (int32_t n = 0; n < fft_size; ++n) {
    // The unsigned arithmetic wraps modulo 2^32 and the seed is fixed, so every run gets the same
    // data. The shift leaves at most 16 bits, so the remainder is not negative and the real parts
    // lie in -1000..999.
    state = state * 1664525u + 1013904223u;
    original_re[size_t(n)] = float(int32_t(state >> 16) % 2000 - 1000);
    original_im[size_t(n)] = float(n % 17) - 8.0f;
  }
  re = original_re;
  im = original_im;
  fft_in_place(1, re.data(), im.data());
  // Sign -1 yields the conjugate of the sign 1 result, so it inverts only when given the
  // conjugated spectrum; without this negation the input would not come back. No division follows,
  // because the two factors of 1/1024 already make 1/N.
  for (float& v : im) v = -v;
  fft_in_place(-1, re.data(), im.data());
  double worst = 0;
  for (int32_t n = 0; n < fft_size; ++n) {
    worst = std::max(worst, double(std::fabs(re[size_t(n)] - original_re[size_t(n)])));
    worst = std::max(worst, double(std::fabs(im[size_t(n)] - original_im[size_t(n)])));
  }
  EXPECT_LT(worst, 1e-3);  // inputs up to 1000: single-precision rounding
}

TEST_F(Fft, FftwAndRadix2AgreeToSinglePrecision) {
  std::vector<float> re2(fft_size), im2(fft_size);
  uint32_t state = 99;
  for (int32_t n = 0; n < fft_size; ++n) {
    state = state * 1664525u + 1013904223u;
    // Both forms get identical input, with values from 0 to 2999.9 in steps of 0.1.
    re[size_t(n)] = re2[size_t(n)] = float(int32_t(state >> 8) % 30000) / 10.0f;
    state = state * 1664525u + 1013904223u;
    im[size_t(n)] = im2[size_t(n)] = float(int32_t(state >> 8) % 30000) / 10.0f;
  }
  fft_in_place_fftw(-1, re.data(), im.data());
  fft_in_place_radix2(-1, re2.data(), im2.data(), fft_sin, fft_cos, fft_bit_reversal);
  double diff2 = 0, norm2 = 0, worst = 0, largest = 0;
  for (int32_t k = 0; k < fft_size; ++k) {
    double dr = re[size_t(k)] - re2[size_t(k)], di = im[size_t(k)] - im2[size_t(k)];
    diff2 += dr * dr + di * di;
    norm2 += double(re[size_t(k)]) * re[size_t(k)] + double(im[size_t(k)]) * im[size_t(k)];
    // The largest single error is measured against the largest output magnitude, not against its
    // own element, where a value near zero would inflate the ratio. The rms figure covers the
    // error spread over the whole spectrum.
    worst = std::max(worst, std::hypot(dr, di));
    largest = std::max(largest, std::hypot(double(re[size_t(k)]), double(im[size_t(k)])));
  }
  EXPECT_LT(std::sqrt(diff2 / norm2), 2e-6);  // relative rms difference
  EXPECT_LT(worst / largest, 1e-5);
}

TEST_F(Fft, AnyArrayAlignmentWorks) {
  // The extra element leaves room to start one float into each buffer, which moves the data 4
  // bytes off the vector's own alignment while all fft_size points stay in bounds.
  std::vector<float> buffer_re(fft_size + 1, 0.0f), buffer_im(fft_size + 1, 0.0f);
  float* r = buffer_re.data() + 1;
  float* i = buffer_im.data() + 1;
  r[0] = 1.0f;
  // The null argument between the cosine and bit-reversal tables means the call has to work
  // without that array.
  fft_in_place_tables(1, r, i, fft_sin, fft_cos, nullptr, fft_bit_reversal);
  EXPECT_NEAR(r[12345], 1.0f / 1024, 1e-9f);
  EXPECT_NEAR(i[12345], 0.0f, 1e-9f);
}

}  // namespace
