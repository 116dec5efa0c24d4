// Windowed-sinc interpolation: the kernel table's shape and the
// interpolation of sampled signals at sub-sample times.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numerics/sinc_interpolation.h"

namespace {

// Builds the kernel table for chosen settings and checks its entries, then interpolates synthetic
// records whose values between samples can be worked out independently. Depth, width and table are
// globals that the interpolation reads, so each test holds one of these objects for its duration:
// the constructor sets and rebuilds, the destructor puts back 10 and 6. Offsets are counted in
// steps of 1/depth of a sample.
struct SincSettings {
  SincSettings(int32_t depth, int32_t width) {
    interpolation_depth = depth;
    interpolation_width = width;
    // The table is computed from both globals, so the rebuild has to follow the two assignments.
    make_sinc_kernel();
  }
  ~SincSettings() {
    // Goes back to fixed values, not to the ones found at construction, so nested objects would
    // not restore the outer one. It also runs when an ASSERT leaves the test early.
    interpolation_depth = 10;
    interpolation_width = 6;
    make_sinc_kernel();
  }
};

TEST(SincKernel, DefaultTable) {
  SincSettings s(10, 6);
  EXPECT_EQ(sinc_kernel[0], 1.0f);
  // Entry j holds sinc(πj / 10), which is zero at each whole sample but the first.
  for (int j : {10, 20, 30, 40, 50}) EXPECT_NEAR(sinc_kernel[size_t(j)], 0.0f, 1e-6f) << j;
  EXPECT_NE(sinc_kernel[59], 0.0f);  // last computed entry
  for (size_t j = 60; j < sinc_kernel.size(); ++j) ASSERT_EQ(sinc_kernel[j], 0.0f) << j;
  // Entry 5: Hamming weight at 5/59 of the half-window times sinc(π/2).
  float w = 0.54f + 0.46f * std::cos(3.1415927f * 5.0f / 59.0f);
  EXPECT_NEAR(sinc_kernel[5], w * std::sin(3.1415927f / 2) / (3.1415927f / 2), 1e-6f);
}

TEST(SincKernel, LargestSettingsFitTheTable) {
  SincSettings s(50, 50);
  EXPECT_NE(sinc_kernel[2499], 0.0f);
  EXPECT_EQ(sinc_kernel[2500], 0.0f);
  // Distances outside the table, on either side, weigh nothing.
  EXPECT_EQ(sinc_weight(100000), 0.0f);
  EXPECT_EQ(sinc_weight(-1), 0.0f);
}

TEST(SincKernel, TinyTableIsOneImpulse) {
  SincSettings s(1, 1);  // N = 1: only entry 0
  EXPECT_EQ(sinc_kernel[0], 1.0f);
  EXPECT_EQ(sinc_kernel[1], 0.0f);
}

class SincInterpolation : public ::testing::Test {
 protected:
  std::vector<int16_t> samples = std::vector<int16_t>(400);
  // Time 0 sits at index 100, so the window can reach to both sides of t without leaving the 400
  // samples.
  int16_t* at(int t) { return samples.data() + 100 + t; }
};

TEST_F(SincInterpolation, WholeSamplesAreReproduced) {
  SincSettings s(10, 6);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t((i * 37) % 200 - 100);
  EXPECT_EQ(sinc_interpolate_samples(at(50), 0), float(*at(50)));
  // Ten steps of a tenth are one sample forward, −20 two samples back.
  EXPECT_NEAR(sinc_interpolate_samples(at(50), 10), float(*at(51)), 1e-3f);
  EXPECT_NEAR(sinc_interpolate_samples(at(50), -20), float(*at(48)), 1e-3f);
}

TEST_F(SincInterpolation, BandLimitedSineIsReproducedBetweenSamples) {
  SincSettings s(10, 6);
  const double f = 0.04;  // cycles per sample, well below the Nyquist limit
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = int16_t(std::lround(10000.0 * std::sin(2 * M_PI * f * (double(i) - 100))));
  for (int t = 20; t < 200; t += 7) {
    for (int k = -9; k <= 9; ++k) {
      double expected = 10000.0 * std::sin(2 * M_PI * f * (t + k / 10.0));
      EXPECT_NEAR(sinc_interpolate_samples(at(t), k), expected, 150.0) << "t=" << t << " k=" << k;
    }
  }
}

TEST_F(SincInterpolation, MirroredOffsetsUseMirroredWeights) {
  SincSettings s(10, 6);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t((i * i) % 301 - 150);
  std::vector<int16_t> reversed(samples.rbegin(), samples.rend());
  // Sample t of the reversed record is sample 399 - (100 + t) - 100 of the original.
  for (int k = 1; k < 10; ++k) {
    float forward = sinc_interpolate_samples(at(60), k);
    // Reversal moves index 160 to 399 − 160 = 239, and an offset of +k becomes −k.
    const int16_t* mirror = reversed.data() + (399 - (100 + 60));
    EXPECT_FLOAT_EQ(sinc_interpolate_samples(mirror, -k), forward) << k;
  }
}

TEST_F(SincInterpolation, ConstantIsScaledBySumOfWeights) {
  SincSettings s(10, 6);
  std::fill(samples.begin(), samples.end(), int16_t(1000));
  float sum = 0;
  // Sample j lies |10j − 3| steps from the requested time: 3 for j = 0, 7 for j = 1, and 63 for j
  // = −6, which is past the 60 entries and adds 0.
  for (int j = -6; j <= 6; ++j) sum += sinc_weight(std::abs(10 * j - 3));
  EXPECT_NEAR(sinc_interpolate_samples(at(50), 3), 1000.0f * sum, 0.01f);
  EXPECT_NEAR(sum, 1.0f, 0.02f);
}

TEST_F(SincInterpolation, NegativeWidthGivesZero) {
  SincSettings s(10, 6);
  // Changed after the table was built, so only the summing loop sees it: it has no terms.
  interpolation_width = -1;
  std::fill(samples.begin(), samples.end(), int16_t(7));
  EXPECT_EQ(sinc_interpolate_samples(at(50), 3), 0.0f);
}

}  // namespace
