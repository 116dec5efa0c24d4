// The filter mathematics on plain channel arrays: Butterworth curves and
// their effect on sines, the block scheme's seams, the notch, the phase
// rotation, the 1/f rescaling, the spatial weights and the time-domain
// steps, and the independence of every result from the thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>
#include <vector>

#include "conditioning/frequency_filters.h"
#include "conditioning/sample_transforms.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// Amplitude and phase of the component cos(2 pi f t / fs + phase) in
// samples first..last (0-based), by projection.
void fit_sine(const std::vector<int16_t>& x, double f, double fs, int64_t first, int64_t last,
              double& amplitude, double& phase) {
  double sc = 0, ss = 0, cc = 0, snn = 0, cs = 0;
  for (int64_t i = first; i <= last; ++i) {
    const double a = 2 * pi * f * double(i + 1) / fs;
    sc += x[size_t(i)] * std::cos(a);
    ss += x[size_t(i)] * std::sin(a);
    cc += std::cos(a) * std::cos(a);
    snn += std::sin(a) * std::sin(a);
    cs += std::cos(a) * std::sin(a);
  }
  // Solve [cc cs; cs snn] [p; q] = [sc; ss] for x ~ p cos + q sin.
  const double det = cc * snn - cs * cs;
  const double p = (sc * snn - ss * cs) / det;
  const double q = (ss * cc - sc * cs) / det;
  amplitude = std::hypot(p, q);
  phase = std::atan2(-q, p);
}

std::vector<int16_t> sine(int64_t n, double f, double fs, double amplitude, double phase = 0) {
  std::vector<int16_t> x(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i)
    x[size_t(i)] = int16_t(std::lround(amplitude * std::cos(2 * pi * f * double(i + 1) / fs + phase)));
  return x;
}

double bin_frequency(int64_t k, double fs) { return double(k) * fs / double(fft_block_points); }

}  // namespace

TEST(Butterworth, CornerBinAndGainCurves) {
  EXPECT_EQ(butterworth_corner_bin(0.5f, 30000), 17476);
  EXPECT_EQ(butterworth_corner_bin(2.0f, 30000), 69905);
  EXPECT_EQ(butterworth_corner_bin(0.0f, 30000), 0);
  for (int poles = 1; poles <= 10; ++poles) {
    EXPECT_FLOAT_EQ(butterworth_gain(0, 17476, poles, false), 0.0f);
    EXPECT_NEAR(butterworth_gain(17476, 17476, poles, false), 1 - 1 / std::sqrt(2.0), 1e-6);
    EXPECT_NEAR(butterworth_gain(17476, 17476, poles, true), 1 / std::sqrt(2.0), 1e-6);
    EXPECT_FLOAT_EQ(butterworth_gain(174760, 17476, poles, false), 1.0f);  // from 10 k0 on: untouched
    EXPECT_FLOAT_EQ(butterworth_gain(fft_block_half, 17476, poles, true), 1.0f);
    EXPECT_FLOAT_EQ(butterworth_gain(0, 17476, poles, true), 1.0f);
  }
  EXPECT_LT(butterworth_gain(174759, 17476, 1, false), 1.0f);
}

TEST(Butterworth, RefusesSettingsThatMakeNoFilter) {
  EXPECT_EQ(butterworth_settings_problem(0.5f, 4, 30000, false), "");
  EXPECT_EQ(butterworth_settings_problem(0.5f, 4, 30000, true), "");
  // Below one bin the high-pass curve leaves every bin; the low-pass curve
  // has no shape there.
  EXPECT_EQ(butterworth_settings_problem(0.0f, 4, 30000, false), "");
  EXPECT_EQ(butterworth_settings_problem(0.00001f, 4, 30000, false), "");
  EXPECT_EQ(butterworth_settings_problem(0.00001f, 4, 30000, true),
            "Low-pass filter f0 is below one bin of the spectrum: filter not applied");
  EXPECT_NE(butterworth_settings_problem(0.0f, 4, 30000, true), "");
  EXPECT_NE(butterworth_settings_problem(0.5f, 0, 30000, false), "");
  EXPECT_NE(butterworth_settings_problem(0.5f, 4, 0, false), "");
  // A corner at or above half the sampling rate: the high-pass curve would
  // clear every channel (1e30 kHz did, with "Finished transforming").
  struct Corner {
    float f0_khz;
    int32_t rate;
    const char* problem;
  };
  const Corner corners[] = {
      {1.0e30f, 20000, "Filter f0 is not below half the sampling rate (10 kHz): filter not applied"},
      {15.0f, 30000, "Filter f0 is not below half the sampling rate (15 kHz): filter not applied"},
      {12.5f, 25000, "Filter f0 is not below half the sampling rate (12.5 kHz): filter not applied"},
      {14.99f, 30000, ""},
      {9.99f, 20000, ""},
  };
  for (const Corner& c : corners)
    for (bool low_pass : {false, true})
      EXPECT_EQ(butterworth_settings_problem(c.f0_khz, 4, c.rate, low_pass), c.problem)
          << c.f0_khz << " kHz at " << c.rate;
  // A low-pass run below one bin changes nothing; a high-pass run there
  // gives the samples back but for the ramps of the block's two ends
  // (sample j of the first 64, from 0, scaled by j / 64).
  std::vector<int16_t> x(1000, 64);
  std::vector<int16_t*> ch{x.data()};
  int64_t clipped = 0;
  EXPECT_FALSE(butterworth_filter_channels(ch, 1000, 30000, 0.0f, 4, true, false, {}, clipped));
  EXPECT_EQ(x, std::vector<int16_t>(1000, 64));
  EXPECT_TRUE(butterworth_filter_channels(ch, 1000, 30000, 0.0f, 4, false, false, {}, clipped));
  for (int j = 0; j < 1000; ++j) {
    const int ramp = std::min({j, 999 - j, 64});
    EXPECT_EQ(x[size_t(j)], ramp) << j;
  }
  EXPECT_NE(phase_settings_problem(0.0f, 30000), "");
}

// Sines at whole bins through the high-pass and low-pass filters: pass
// band kept, stop band removed, corner at 1 - 1/sqrt2 and 1/sqrt2.
TEST(Butterworth, MagnitudeOnSyntheticSines) {
  const double fs = 30000;
  const int64_t n = fft_block_points;
  const int32_t k0 = 17476;
  struct Case { int64_t bin; bool low_pass; double gain; double tol; };
  const Case cases[] = {
      {k0, false, 1 - 1 / std::sqrt(2.0), 0.005},
      {k0, true, 1 / std::sqrt(2.0), 0.005},
      {10 * k0 + 2, false, 1.0, 0.002},   // pass band of the high-pass
      {k0 / 10, false, 0.0, 0.002},       // stop band: 50 Hz
      {k0 / 10, true, 1.0, 0.002},        // pass band of the low-pass
      {8 * k0, true, 0.0, 0.002},         // stop band of the low-pass
  };
  for (const Case& c : cases) {
    const double f = bin_frequency(c.bin, fs);
    auto x = sine(n, f, fs, 10000);
    std::vector<int16_t*> ch{x.data()};
    int64_t clipped = -1;
    ASSERT_TRUE(butterworth_filter_channels(ch, n, int32_t(fs), 0.5f, 4, c.low_pass, false, {}, clipped));
    EXPECT_EQ(clipped, 0);
    double a, ph;
    fit_sine(x, f, fs, 1000, n - 1000, a, ph);
    EXPECT_NEAR(a / 10000, c.gain, c.tol) << "bin " << c.bin << (c.low_pass ? " low" : " high");
  }
}

// The curves of the frequency itself over every bin, and the Gaussian
// roll-off: gains at chosen bins (f = k x 30000 / 2^20 Hz) against the
// formulas, then their effect on sines through the block scheme.
TEST(SpectrumSteps, FrequencyCurvesAndGaussianRollOff) {
  const int32_t fs = 30000;
  const double n_points = double(fft_block_points);
  auto f_of = [&](int32_t k) { return double(k) * fs / n_points; };
  const SpectrumStep high = butterworth_frequency_step(500.0f, 4, fs, false);
  const SpectrumStep low = butterworth_frequency_step(500.0f, 4, fs, true);
  const SpectrumStep gauss = gaussian_rolloff_step(1000.0f, fs);
  for (int32_t k : {0, 1, 5000, 17476, 17477, 60000, 174763, 300000, fft_block_half}) {
    const double x = f_of(k) / 500.0;
    const double lp = 1.0 / std::sqrt(1.0 + std::pow(x, 8.0));
    EXPECT_NEAR(low.gain[size_t(k)] * n_points, lp, 1e-6) << k;
    EXPECT_NEAR(high.gain[size_t(k)] * n_points, 1.0 - lp, 1e-6) << k;
    const double g = f_of(k) / 1000.0;
    EXPECT_NEAR(gauss.gain[size_t(k)] * n_points, std::exp(-0.5 * g * g), 1e-6) << k;
  }
  // Unlike the command's curves: the low-pass reaches half the sampling
  // rate and the high-pass goes on past 10 f0 (there below 1 by a hair).
  EXPECT_LT(low.gain[size_t(fft_block_half)] * n_points, 1e-5);
  EXPECT_LT(high.gain[size_t(174763)] * n_points, 1.0f);
  // Settings that make no curve leave every bin.
  for (const SpectrumStep& none : {butterworth_frequency_step(0.0f, 4, fs, true),
                                   butterworth_frequency_step(500.0f, 0, fs, false), gaussian_rolloff_step(-1.0f, fs)})
    EXPECT_EQ(none.gain, identity_spectrum_step().gain);

  BlockWork w;
  ASSERT_TRUE(allocate_block_work(w));
  struct Case {
    const SpectrumStep* step;
    int32_t bin;
    double gain;
  };
  const Case cases[] = {
      {&gauss, 34953, std::exp(-0.5)},  // 1000.0 Hz
      {&gauss, 69905, std::exp(-2.0)},  // 2000.0 Hz
      {&low, 17476, 1.0 / std::sqrt(2.0)},
      {&high, 17476, 1.0 - 1.0 / std::sqrt(2.0)},
  };
  for (const Case& c : cases) {
    auto x = sine(fft_block_points, f_of(c.bin), fs, 10000);
    filter_channel_in_blocks(x.data(), fft_block_points, *c.step, w);
    double a, ph;
    fit_sine(x, f_of(c.bin), fs, 1000, fft_block_points - 1000, a, ph);
    EXPECT_NEAR(a / 10000, c.gain, 0.003) << c.bin;
  }
  free_block_work(w);
}

// The linear taper of both ends over m points: i/m at element i and at
// element L-1-i; in an array shorter than 2m the middle gets both.
TEST(SpectrumSteps, LinearTaperOfBothEnds) {
  std::vector<float> b(10, 1.0f);
  taper_block_ends(b.data(), 10, 4);
  EXPECT_EQ(b, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 0.75f, 0.5f, 0.25f, 0.0f}));
  std::vector<float> s(5, 1.0f);
  taper_block_ends(s.data(), 5, 4);
  EXPECT_EQ(s, (std::vector<float>{0.0f, 0.1875f, 0.25f, 0.1875f, 0.0f}));
}

// With a gain of exactly 1 (the scale only), the block scheme returns the
// record unchanged except for the fading ends and one unit at the seams,
// and the second block of a 2^20 + 100 sample record starts at 2^20 - 64.
TEST(BlockScheme, SeamsAddUpAndEndsFade) {
  const int64_t n = 2 * int64_t(fft_block_points) + 5000;
  std::vector<int16_t> x(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) x[size_t(i)] = int16_t((i * 7919) % 20001 - 10000);
  auto y = x;
  BlockWork w;
  ASSERT_TRUE(allocate_block_work(w));
  EXPECT_EQ(filter_channel_in_blocks(y.data(), n, identity_spectrum_step(), w), 0);
  int64_t worst = 0;
  for (int64_t i = 64; i < n - 64; ++i) worst = std::max<int64_t>(worst, std::abs(x[size_t(i)] - y[size_t(i)]));
  EXPECT_LE(worst, 1);
  // Ramps: sample 1 and the last sample fade to zero.
  EXPECT_EQ(y[0], 0);
  EXPECT_EQ(y[size_t(n - 1)], 0);
  EXPECT_EQ(y[32], int16_t(std::lround(x[32] * 32.0 / 64.0)));

  // A 2^20 + 100 record: block 2 covers 2^20 - 64 .. 2^20 + 100 (165
  // samples); with a constant input the summed seam is the constant again.
  const int64_t m = fft_block_points + 100;
  std::vector<int16_t> c(static_cast<size_t>(m), 1000);
  EXPECT_EQ(filter_channel_in_blocks(c.data(), m, identity_spectrum_step(), w), 0);
  for (int64_t s = fft_block_points - 64; s <= fft_block_points; ++s)
    EXPECT_NEAR(c[size_t(s - 1)], 1000, 1) << "sample " << s;
  // Sample 2^20 + 100 - 65 + 1 ... the last 64 fade out.
  EXPECT_LT(c[size_t(m - 1)], 20);
  free_block_work(w);
}

// No step where blocks meet: a pass-band sine through the high-pass filter
// comes back as itself across both seams of a three-block record.
TEST(BlockScheme, HighPassHasNoStepAtBlockEdges) {
  const double fs = 30000;
  const int64_t n = 2 * int64_t(fft_block_points) + 3000;
  const double f = bin_frequency(174800, fs);
  auto x = sine(n, f, fs, 12000, 0.3);
  auto y = x;
  std::vector<int16_t*> ch{y.data()};
  int64_t clipped;
  ASSERT_TRUE(butterworth_filter_channels(ch, n, int32_t(fs), 0.5f, 4, false, false, {}, clipped));
  for (int64_t seam : {int64_t(fft_block_points) - 65, 2 * int64_t(fft_block_points) - 130}) {
    int64_t worst = 0;
    for (int64_t i = seam - 500; i < seam + 500; ++i)
      worst = std::max<int64_t>(worst, std::abs(x[size_t(i)] - y[size_t(i)]));
    // The ramps' own spectral spread leaves a few units; a mishandled seam
    // would leave a step of the order of the amplitude.
    EXPECT_LE(worst, 12) << "around sample " << seam;
  }
}

TEST(BlockScheme, RoundsHalvesAwayFromZeroAndSaturates) {
  EXPECT_EQ(round_half_away(2.5f), 3);
  EXPECT_EQ(round_half_away(-2.5f), -3);
  EXPECT_EQ(round_half_away(2.49f), 2);
  EXPECT_EQ(round_half_away(0.0f), 0);
  int64_t clipped = 0;
  EXPECT_EQ(saturate_sample(40000, clipped), 32767);
  EXPECT_EQ(saturate_sample(-40000, clipped), -32768);
  EXPECT_EQ(saturate_sample(-32768, clipped), -32768);
  EXPECT_EQ(clipped, 2);
  // The vectorisable form agrees with the two-step one everywhere.
  for (float x : {0.0f, -0.0f, 0.5f, -0.5f, 1.49999f, 2.5f, -2.5f, 32766.5f, 32767.2f, 32767.5f, 40000.0f,
                  -32767.5f, -32768.2f, -32768.5f, -1e9f, 3e9f, -3e9f}) {
    int64_t a = 0, b = 0;
    EXPECT_EQ(round_saturate(x, a), saturate_sample(round_half_away(x), b)) << x;
    EXPECT_EQ(a, b) << x;
  }
  // A full-scale square wave overshoots when its mean is removed by the
  // high-pass filter: the overshoot saturates instead of wrapping.
  // A full-scale square wave rings past the range when low-passed: the
  // overshoot saturates instead of wrapping to the other sign.
  const int64_t n = 200000;
  std::vector<int16_t> x(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) x[size_t(i)] = (i / 5000) % 2 ? 32000 : -32000;
  const auto in = x;
  std::vector<int16_t*> ch{x.data()};
  clipped = 0;
  ASSERT_TRUE(butterworth_filter_channels(ch, n, 30000, 1.0f, 8, true, false, {}, clipped));
  EXPECT_GT(clipped, 0);
  for (int64_t i = 1000; i < n - 1000; ++i) {
    if (i % 5000 < 60 || i % 5000 > 4940) continue;  // the transitions themselves
    if (in[size_t(i)] > 0) {
      ASSERT_GT(x[size_t(i)], 30000) << i;
    } else {
      ASSERT_LT(x[size_t(i)], -30000) << i;
    }
  }
}

// A step that doubles every bin: each sample comes back doubled, exactly
// where that fits in 16 bits and saturated (and counted) where it does
// not, whatever its position among the eight-sample groups of the
// write-back and its record's length.
TEST(BlockScheme, DoublingSaturatesAndCountsExactlyTheSamplesOutOfRange) {
  SpectrumStep twice = identity_spectrum_step();
  for (float& g : twice.gain) g *= 2.0f;
  const std::vector<int16_t> values = {0, 1, -1, 100, -100, 16383, -16383, 16384, -16384, 16385, -16385,
                                       20000, -20000, 32767, -32768, 12345, -7, 9999};
  BlockWork w;
  ASSERT_TRUE(allocate_block_work(w));
  for (int64_t n : {int64_t(300), int64_t(1003), int64_t(fft_block_points) + 777}) {
    // Zero under the ramps of the one or two blocks, the values cycling
    // elsewhere.
    std::vector<int16_t> x(size_t(n), 0);
    const int64_t seam = n > fft_block_points ? int64_t(fft_block_points) - 65 : -1000;
    int64_t expected_clipped = 0;
    for (int64_t i = 64; i < n - 64; ++i) {
      if (i >= seam - 70 && i < seam + 140) continue;
      x[size_t(i)] = values[size_t(i * 7 % int64_t(values.size()))];
      const int32_t d = 2 * int32_t(x[size_t(i)]);
      expected_clipped += (d > 32767 || d < -32768) ? 1 : 0;  // -32768 itself still fits
    }
    auto y = x;
    EXPECT_EQ(filter_channel_in_blocks(y.data(), n, twice, w), expected_clipped) << n;
    for (int64_t i = 0; i < n; ++i)
      ASSERT_EQ(y[size_t(i)], int16_t(std::clamp(2 * int32_t(x[size_t(i)]), -32768, 32767))) << n << " " << i;
  }
  free_block_work(w);
}

TEST(BlockScheme, ShortRecordsAndZeroChannels) {
  for (int64_t n : {1, 10, 63, 64, 65, 127, 128, 1000}) {
    std::vector<int16_t> x(static_cast<size_t>(n), 100), z(size_t(n), 0);
    std::vector<int16_t*> ch{x.data(), z.data()};
    int64_t clipped;
    ASSERT_TRUE(butterworth_filter_channels(ch, n, 30000, 0.5f, 4, false, false, {}, clipped)) << n;
    EXPECT_EQ(z, std::vector<int16_t>(size_t(n), 0));
    ASSERT_TRUE(notch_filter_channels(ch, n, 30000, false, {}, clipped));
    EXPECT_EQ(z, std::vector<int16_t>(size_t(n), 0));
  }
}

TEST(Notch, CentresAndAttenuation) {
  const SpectrumStep st = notch_spectrum_step(30000);
  const float scale = 1.0f / float(fft_block_points);
  for (int c : {2097, 4194, 6291, 8388}) EXPECT_NEAR(st.gain[size_t(c)], 0.0f, 1e-12) << c;
  EXPECT_NEAR(st.gain[0] / scale, 1 - std::exp(-2097.0 * 2097.0 / 500000.0), 1e-6);
  EXPECT_NEAR(st.gain[8388 + 500] / scale, 1 - std::exp(-0.5), 1e-5);  // one sigma
  // Where two notches overlap both factors apply.
  EXPECT_NEAR(st.gain[2097 + 500] / scale, (1 - std::exp(-0.5)) * (1 - std::exp(-1597.0 * 1597.0 / 500000)), 1e-5);
  EXPECT_FLOAT_EQ(st.gain[20000] / scale, 1.0f);

  const double fs = 30000;
  const int64_t n = fft_block_points;
  auto mains = sine(n, 60.0, fs, 5000);
  auto spike_band = sine(n, 1000.0, fs, 5000);
  std::vector<int16_t*> ch{mains.data(), spike_band.data()};
  int64_t clipped;
  ASSERT_TRUE(notch_filter_channels(ch, n, int32_t(fs), false, {}, clipped));
  double a, ph;
  fit_sine(mains, 60.0, fs, 100000, n - 100000, a, ph);
  EXPECT_LT(a, 5000 * 0.01);
  fit_sine(spike_band, 1000.0, fs, 1000, n - 1000, a, ph);
  EXPECT_NEAR(a, 5000, 10);
}

TEST(PhaseCorrection, RotatesByLogFrequencyKeepingAmplitude) {
  const double fs = 30000;
  const int64_t n = fft_block_points;
  struct Case { int64_t bin; double shift_deg; };
  const int32_t k0 = butterworth_corner_bin(2.0f, 30000);
  ASSERT_EQ(k0, 69905);
  const Case cases[] = {{k0, 0.0}, {6991, -200.0 * std::log10(69905.0 / 6991.0)},
                        {699, -200.0 * std::log10(69905.0 / 699.0)}};
  for (const Case& c : cases) {
    const double f = bin_frequency(c.bin, fs);
    auto x = sine(n, f, fs, 8000, 0.4);
    std::vector<int16_t*> ch{x.data()};
    int64_t clipped;
    ASSERT_TRUE(phase_correct_channels(ch, n, int32_t(fs), 2.0f, 200.0f, false, {}, clipped));
    double a, ph;
    fit_sine(x, f, fs, 2000, n - 2000, a, ph);
    EXPECT_NEAR(a, 8000, 8) << c.bin;
    double d = ph - 0.4 - c.shift_deg * pi / 180.0;
    d = std::remainder(d, 2 * pi);
    EXPECT_NEAR(d, 0.0, 0.002) << c.bin;
  }
  // A slope of 0 changes nothing but the faded ends.
  auto x = sine(300000, 440.0, fs, 3000);
  auto y = x;
  std::vector<int16_t*> ch{y.data()};
  int64_t clipped;
  ASSERT_TRUE(phase_correct_channels(ch, 300000, 30000, 2.0f, 0.0f, false, {}, clipped));
  for (int64_t i = 64; i < 300000 - 64; ++i) ASSERT_LE(std::abs(x[size_t(i)] - y[size_t(i)]), 1) << i;
}

// On a whole 2^20-point spectrum, with the defaults at 30 kHz (f0 = 2 kHz,
// 200 degrees per decade): the bin of 200 Hz turns by -200 degrees, the
// bin of f0 keeps its phase, each mirror bin becomes the conjugate of its
// bin, and bins 0 and 2^19 stay.
TEST(PhaseCorrection, WholeSpectrumRotationWithConjugateMirror) {
  const std::complex<float> one(1.0f, 0.5f);
  std::vector<std::complex<float>> x(size_t(fft_block_points), one);
  const int32_t k0 = 69905, k200 = 6991;  // 2000.0 and 200.0 Hz
  ASSERT_TRUE(rotate_phase_with_conjugate_mirror(x, k0, 200.0f));
  auto turned = [&](double degrees) { return std::complex<double>(one) * std::polar(1.0, degrees * pi / 180.0); };
  EXPECT_NEAR(std::abs(std::complex<double>(x[size_t(k200)]) - turned(-200.0)), 0.0, 1e-3);
  EXPECT_NEAR(std::abs(std::complex<double>(x[size_t(k0)]) - turned(0.0)), 0.0, 1e-6);
  // Five times f0: half a decade up, 200 log10(5) degrees.
  EXPECT_NEAR(std::abs(std::complex<double>(x[size_t(5 * k0)]) - turned(200.0 * std::log10(5.0))), 0.0, 1e-3);
  for (int32_t k : {1, k200, k0, 500000, fft_block_half - 1})
    EXPECT_EQ(x[size_t(fft_block_points - k)], std::conj(x[size_t(k)])) << k;
  EXPECT_EQ(x[0], one);
  EXPECT_EQ(x[size_t(fft_block_half)], one);
  // Another length, or a corner below one bin: refused, nothing changed.
  std::vector<std::complex<float>> small(1024, one);
  EXPECT_FALSE(rotate_phase_with_conjugate_mirror(small, 10, 200.0f));
  EXPECT_EQ(small[5], one);
  std::vector<std::complex<float>> y(size_t(fft_block_points), one);
  EXPECT_FALSE(rotate_phase_with_conjugate_mirror(y, 0, 200.0f));
  EXPECT_EQ(y[7], one);
}

TEST(OneOverF, WeightTableIsHundredOverTheBin) {
  const std::vector<float> w = one_over_f_weight_table();
  ASSERT_EQ(w.size(), size_t(fft_block_points));
  EXPECT_EQ(w[0], 0.0f);
  EXPECT_FLOAT_EQ(w[1], 100.0f);
  EXPECT_FLOAT_EQ(w[4], 25.0f);
  EXPECT_FLOAT_EQ(w[1000], 0.1f);
  EXPECT_FLOAT_EQ(w[size_t(fft_block_half)], 100.0f / 524288.0f);
  EXPECT_FLOAT_EQ(w[size_t(fft_block_points - 1)], 100.0f);
  EXPECT_FLOAT_EQ(w[size_t(fft_block_points - 4)], 25.0f);
}

TEST(OneOverF, WindowIsClampedToTheRecord) {
  int64_t a, b;
  one_over_f_window(30000000, a, b);
  EXPECT_EQ(a, 3000000);
  EXPECT_EQ(b, 20000000);
  one_over_f_window(5000000, a, b);
  EXPECT_EQ(a, 3000000);
  EXPECT_EQ(b, 5000000);
  one_over_f_window(100000, a, b);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 100000);
}

TEST(OneOverF, RemovesMeanAndRescalesToTheNoise) {
  // One full block: its mean (bin 0) is removed, the 1000 offset with it.
  const int64_t n = fft_block_points;
  std::vector<int16_t> x(static_cast<size_t>(n)), flat(static_cast<size_t>(n), 0);
  uint32_t r = 12345;
  for (auto& v : x) {
    r = r * 1664525u + 1013904223u;
    v = int16_t(int32_t(r >> 20) % 400 - 200 + 1000);  // noise on a 1000 offset
  }
  std::vector<int16_t*> ch{x.data(), flat.data()};
  int64_t clipped;
  std::vector<std::string> log;
  ASSERT_TRUE(one_over_f_filter_channels(ch, n, 0.5f, {30.0f, 20.0f}, false, {}, clipped, &log));
  double sum = 0, sq = 0;
  for (auto v : x) { sum += v; sq += double(v) * v; }
  const double mean = sum / n, sd = std::sqrt((sq - sum * sum / n) / (n - 1));
  EXPECT_NEAR(mean, 0.0, 1.0);
  EXPECT_NEAR(sd, 30.0, 0.6);
  // An all-zero channel has no spread to rescale (no division by zero).
  EXPECT_EQ(flat, std::vector<int16_t>(static_cast<size_t>(n), 0));
  bool not_rescaled = false;
  for (auto& l : log) not_rescaled |= l.find("channel 2 not rescaled") != std::string::npos;
  EXPECT_TRUE(not_rescaled);
}

TEST(SpatialSmooth, WeightsFromDistances) {
  // Channels on a line 50 um apart; channel 3 masked.
  auto dist = [](int32_t a, int32_t b) { return 50.0f * float(std::abs(a - b)); };
  const SmoothingWeights sw = make_smoothing_weights(5, {false, false, true, false, false}, dist, 50.0f);
  ASSERT_EQ(sw.neighbours[1].size(), 2u);  // itself and channel 2 (3 masked, 4 at 150 um)
  EXPECT_EQ(sw.neighbours[1][0].channel, 1);
  EXPECT_FLOAT_EQ(sw.neighbours[1][0].weight, 1.0f);
  EXPECT_FLOAT_EQ(sw.neighbours[1][1].weight, float(std::exp(-0.5)));
  EXPECT_TRUE(sw.neighbours[3].empty());
  ASSERT_EQ(sw.neighbours[4].size(), 3u);  // 2 (100 um), 4, 5
  EXPECT_FLOAT_EQ(sw.neighbours[4][0].weight, float(std::exp(-2.0)));
  EXPECT_FLOAT_EQ(sw.weight_sum[4], float(std::exp(-2.0)) + 1.0f + float(std::exp(-0.5)));
  EXPECT_TRUE(make_smoothing_weights(5, {}, dist, 0.0f).neighbours[1].empty());
}

TEST(SpatialSmooth, MaskedChannelsLoneChannelsAndRounding) {
  // Channels 1, 2 50 um apart; 3 masked next to them; 4 far away.
  auto dist = [](int32_t a, int32_t b) {
    const float pos[] = {0, 0, 50, 100, 5000};
    return std::fabs(pos[a] - pos[b]);
  };
  const std::vector<bool> masked{false, false, true, false};
  const SmoothingWeights sw = make_smoothing_weights(4, masked, dist, 50.0f);
  std::vector<int16_t> c1{100, 7, 0}, c2{100, 7, 21}, c3{-5000, 9, 9}, c4{1, 2, 3};
  std::vector<int16_t*> ch{c1.data(), c2.data(), c3.data(), c4.data()};
  spatial_smooth_channels(ch, masked, 3, sw, false, {});
  EXPECT_EQ(c1[0], 100);  // equal values stay
  EXPECT_EQ(c3, (std::vector<int16_t>{-5000, 9, 9}));  // masked: kept, no influence
  EXPECT_EQ(c4, (std::vector<int16_t>{1, 2, 3}));      // no neighbour: kept
  // Sample 3: (0 + 21 e^-0.5) / (1 + e^-0.5) = 7.93 -> 8, (21 + 0 e^-.5)/(1+e^-.5) = 13.07 -> 13
  EXPECT_EQ(c1[2], 8);
  EXPECT_EQ(c2[2], 13);
  // Rounding halves away from zero: two equal-weight channels averaging 10.5.
  auto twin = [](int32_t, int32_t) { return 0.0f; };
  const SmoothingWeights tw = make_smoothing_weights(2, {}, twin, 1000.0f);
  std::vector<int16_t> a{10, -10}, b{11, -11};
  std::vector<int16_t*> ab{a.data(), b.data()};
  spatial_smooth_channels(ab, {}, 2, tw, false, {});
  EXPECT_EQ(a[0], 11);
  EXPECT_EQ(a[1], -11);
}

TEST(TimeDomain, CompressiveTransformTable) {
  const std::pair<int16_t, int16_t> cases[] = {{300, 180}, {-300, -180}, {1000, 310}, {30000, 443}, {0, 0}};
  for (auto [in, out] : cases) EXPECT_EQ(compress_sample(in, 150.0f, 1.0f), out) << in;
  for (int v = -32768; v <= 32767; v += 97)
    EXPECT_LE(std::abs(compress_sample(int16_t(v), 150.0f, 0.195f)), std::abs(v));
}

TEST(TimeDomain, Smooth121Truncates) {
  struct Case { std::vector<int16_t> in; int16_t middle; };
  const Case cases[] = {{{5, -5, 5}, 0}, {{-5, 5, -5}, 0}, {{3, 3, 3}, 2}, {{-3, -3, -3}, -2}, {{10, 20, 30}, 20}};
  for (const Case& c : cases) {
    // Sample 0 = in[0], samples 1.. = in[1], in[2]; room up to sample 1001.
    std::vector<int16_t> buf(1003, 0);
    buf[0] = c.in[0]; buf[1] = c.in[1]; buf[2] = c.in[2];
    smooth_121_channel(buf.data() + 1, 2);
    EXPECT_EQ(buf[1], c.middle);
  }
  // Masked channels are untouched; the smooth reaches the next multiple of 1000.
  EXPECT_EQ(smooth_121_end(1), 1000);
  EXPECT_EQ(smooth_121_end(2000), 2000);
  std::vector<int16_t> m(1003, 3), u(1003, 3);
  smooth_121({m.data() + 1, u.data() + 1}, {true, false}, 5, false, {});
  EXPECT_EQ(m, std::vector<int16_t>(1003, 3));
  EXPECT_EQ(u[1000], 2);   // spare sample 1000 smoothed too
  EXPECT_EQ(u[1001], 3);   // sample 1001 is past the last block
}

TEST(TimeDomain, CausalSmoothUsesUnsmoothedValues) {
  // Samples -1, 0 (spare) then 1..4.
  std::vector<int16_t> x{10, 20, 100, 100, -50, 0}, m = x;
  causal_smooth({x.data() + 2, m.data() + 2}, {false, true}, 4, false);
  // 0.6*100 + 0.3*20 + 0.1*10 = 67; 60 + 30 + 2 = 92; -30 + 30 + 10 = 10; 0 - 15 + 10 = -5
  EXPECT_EQ(x, (std::vector<int16_t>{10, 20, 67, 92, 10, -5}));
  EXPECT_EQ(m, (std::vector<int16_t>{10, 20, 100, 100, -50, 0}));
}

// Samples 2..4 of each channel go to the next channel's row, each row
// getting what the channel before it held; the rest stays.
TEST(TimeDomain, CopyIntoTheNextChannelsRow) {
  std::vector<int16_t> a{1, 2, 3, 4, 5}, b{10, 20, 30, 40, 50}, c{100, 200, 300, 400, 500};
  const std::vector<int16_t*> ch{a.data(), b.data(), c.data()};
  ASSERT_TRUE(copy_samples_to_next_channel(ch, 5, 2, 4));
  EXPECT_EQ(a, (std::vector<int16_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(b, (std::vector<int16_t>{10, 2, 3, 4, 50}));
  EXPECT_EQ(c, (std::vector<int16_t>{100, 20, 30, 40, 500}));
  // Ranges outside the record change nothing.
  for (auto [first, last] : {std::pair<int64_t, int64_t>{0, 3}, {2, 6}, {4, 3}})
    EXPECT_FALSE(copy_samples_to_next_channel(ch, 5, first, last)) << first << ".." << last;
  EXPECT_EQ(c, (std::vector<int16_t>{100, 20, 30, 40, 500}));
}

TEST(TimeDomain, CommonMeanRemovesAKnownCommonSignal) {
  const int64_t n = 10000;
  std::vector<std::vector<int16_t>> data(4, std::vector<int16_t>(size_t(n)));
  for (int64_t t = 0; t < n; ++t) {
    const int16_t common = int16_t(1000 * std::sin(t * 0.01));
    data[0][size_t(t)] = int16_t(common + 10);
    data[1][size_t(t)] = int16_t(common - 10);
    data[2][size_t(t)] = int16_t(common + (t % 2 ? 4 : -4));
    data[3][size_t(t)] = 777;  // masked
  }
  std::vector<int16_t*> ch;
  for (auto& d : data) ch.push_back(d.data());
  EXPECT_EQ(remove_common_mean(ch, {false, false, false, true}, n, true, {}), 0);
  for (int64_t t = 0; t < n; ++t) {
    const int odd = t % 2 ? 4 : -4;
    // mean = common + odd/3; residuals 10 - odd/3 etc.
    EXPECT_NEAR(data[0][size_t(t)], 10 - odd / 3.0, 0.51);
    EXPECT_NEAR(data[1][size_t(t)], -10 - odd / 3.0, 0.51);
    EXPECT_NEAR(data[2][size_t(t)], odd - odd / 3.0, 0.51);
    EXPECT_EQ(data[3][size_t(t)], 777);
  }
  // Every channel masked: nothing changes.
  std::vector<int16_t> a(10, 5);
  std::vector<int16_t*> one{a.data()};
  remove_common_mean(one, {true}, 10, false, {});
  EXPECT_EQ(a, std::vector<int16_t>(10, 5));
}

TEST(TimeDomain, ChannelMeansSaturateInsteadOfWrapping) {
  std::vector<int16_t> a{32000, 0, -32000}, b{-32000, 0, 100};
  std::vector<int16_t*> ch{a.data(), b.data()};
  EXPECT_EQ(subtract_channel_means(ch, 3, {-1000.0f, 1000.5f}, false, {}), 2);
  EXPECT_EQ(a, (std::vector<int16_t>{32767, 1000, -31000}));
  EXPECT_EQ(b, (std::vector<int16_t>{-32768, -1001, -901}));
}

// Every step gives the same samples on one thread and on all of them.
TEST(Threads, SerialAndParallelRunsAgree) {
  const int n_ch = 6;
  const int64_t n = int64_t(fft_block_points) + 20000;
  std::vector<std::vector<int16_t>> base(n_ch, std::vector<int16_t>(size_t(n)));
  uint32_t r = 99;
  for (auto& ch : base)
    for (auto& v : ch) { r = r * 1664525u + 1013904223u; v = int16_t(int32_t(r >> 16) % 3000 - 1500); }
  auto run = [&](bool parallel) {
    auto d = base;
    std::vector<int16_t*> ch;
    for (auto& c : d) ch.push_back(c.data());
    int64_t clipped;
    EXPECT_TRUE(butterworth_filter_channels(ch, n, 30000, 0.5f, 3, false, parallel, {}, clipped));
    EXPECT_TRUE(notch_filter_channels(ch, n, 30000, parallel, {}, clipped));
    EXPECT_TRUE(phase_correct_channels(ch, n, 30000, 2.0f, 100.0f, parallel, {}, clipped));
    remove_common_mean(ch, {false, true, false, false, false, false}, n, parallel, {});
    auto dist = [](int32_t a, int32_t b) { return 40.0f * float(std::abs(a - b)); };
    spatial_smooth_channels(ch, {}, n, make_smoothing_weights(n_ch, {}, dist, 50.0f), parallel, {});
    std::vector<std::string> log;
    EXPECT_TRUE(one_over_f_filter_channels(ch, n, 0.2f, std::vector<float>(n_ch, 40.0f), parallel, {},
                                           clipped, &log));
    return d;
  };
  EXPECT_TRUE(run(false) == run(true));
}
