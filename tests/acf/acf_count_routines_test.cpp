// Count and conversion routines of the autocorrelation tool.
#include <cmath>
#include <numeric>

#include "acf/acf_count_routines.h"
#include "acf/unit_acf.h"
#include "acf_fixture.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"

namespace {

using AcfCountRoutinesTest = AcfTest;

// Checks that counts per ms turn back into pair counts, for logarithmic and then linear bins,
// against the raw counts unit_acf hands out beside the scaled histogram.
TEST_F(AcfCountRoutinesTest, CountsBackFromCountsPerMs) {
  // Pairs 1, 499 and 500 ms apart: one count in bin 0, two in bin 61.
  add_unit(1, {1000, 1001, 1500});
  acf_hist_normalise = false;
  AcfHistogram h, raw;
  AcfIntHistogram ih, counts;
  get_unit_acf(1, h, ih, 1, 10000, acf_all_spikes);
  unit_acf(*acf_unit_events(1), acf_params_now(), h, nullptr, 1, 10000, acf_all_spikes, &raw);
  EXPECT_EQ(raw(0), 1.0f);
  EXPECT_EQ(raw(61), 2.0f);
  acf_histogram_to_counts(h, counts);
  for (int32_t b = 0; b <= 68; ++b) {
    // The way through floating point may lose one count when cut to an integer, so a raw 2 may
    // come back as 2 or 1, but not as 3.
    const int32_t want = int32_t(raw(b));
    EXPECT_TRUE(counts(b) == want || counts(b) == want - 1) << "bin " << b << ": " << counts(b);
  }
  // Linear bins: every entry times the width.
  acf_log_bins = false;
  // The histogram must be computed again after the bin switch. The 499 and 500 ms pairs, together
  // in logarithmic bin 61, now fall on either side of the edge between bins 49 and 50.
  get_unit_acf(1, h, ih, 1, 10000, acf_all_spikes);
  acf_histogram_to_counts(h, counts);
  EXPECT_EQ(counts(0), 1);
  EXPECT_EQ(counts(49), 1) << "499 ms";
  EXPECT_EQ(counts(50), 1) << "500 ms";
}

TEST_F(AcfCountRoutinesTest, RateNormalisationOnItsOwn) {
  AcfHistogram h;
  h(61) = 0.019663f;
  // The expected factor is 10000: 0.019663 becomes 196.63.
  normalise_acf_histogram(h, 1, 10000, 1);
  EXPECT_NEAR(h(61), 196.63f, 0.01f);
  acf_normalise_functions = true;
  // Bin 61 still holds about 196.63 from the first call, so two equal entries go into the second
  // one; only their sum is checked, not their separate values.
  h(3) = 196.63f;
  normalise_acf_histogram(h, 1, 10000, 0);
  EXPECT_NEAR(h(3) + h(61), 1.0f, 1e-6f);
}

TEST_F(AcfCountRoutinesTest, OutsideBlockIntervalsSumToOneHundred) {
  n_samples = 200000;
  acf_block_begin = 1.0f;  // minutes: samples 60000..119999 at 1 kHz
  acf_block_end = 2.0f;
  // Intervals starting outside the block are 20, 80, 68900 and 50 samples; those of 300 and 79700
  // start inside it. By the formula used below, 50 falls in bin 38 and 300 in bin 56.
  add_unit(1, {1000, 1020, 1100, 70000, 70300, 150000, 150050});
  AcfHistogram h;
  outside_block_interval_distribution(h, 1);
  float sum = 0.0f;
  for (int32_t b = 1; b <= 100; ++b) sum += h(b);
  EXPECT_NEAR(sum, 100.0f, 1e-3f);
  EXPECT_EQ(h(0), 0.0f);
  EXPECT_GT(h(int32_t(std::floor(100.0 * std::log10(50.0) / 4.3923))), 0.0f);
  EXPECT_EQ(h(int32_t(std::floor(100.0 * std::log10(300.0) / 4.3923))), 0.0f) << "starts inside the block";
  // A single spike has no interval. The histogram is reused, so the call must also clear what unit
  // 1 left there.
  add_unit(2, {5});
  outside_block_interval_distribution(h, 2);
  for (float v : h.v) EXPECT_EQ(v, 0.0f);
}

TEST_F(AcfCountRoutinesTest, SmallTable) {
  const float a[] = {1, 2, 3}, zero[] = {0, 0, 0}, twice[] = {2, 4, 6};
  // -1 marks a mismatch that cannot be formed, here for a second curve without area and then for
  // zero points.
  EXPECT_EQ(areal_mismatch_percent(a, zero, 3), -1.0f);
  EXPECT_EQ(areal_mismatch_percent(a, a, 0), -1.0f);
  // Doubling a curve leaves no mismatch, so the shapes are compared apart from their scale.
  EXPECT_NEAR(areal_mismatch_percent(a, twice, 3), 0.0f, 1e-5f);

  add_unit(1, {10, 20, 30, 40, 50});
  add_unit(2, {7});
  fill_acf_unit_spike_counts();
  // The middle of five spikes is here the second, 5 / 2 = 2 counted from 1, and not the median 30.
  // A single spike gives itself and a unit without spikes gives 0.
  EXPECT_EQ(unit_middle_spike_sample(1), 20);
  EXPECT_EQ(unit_middle_spike_sample(2), 7);
  EXPECT_EQ(unit_middle_spike_sample(3), 0);

  clear_acf_image();
  clear_acf_count_image();
  EXPECT_EQ(first_window_with_pairs(), -1);
  acf_count_image_at(5, 1) = 1;
  // The result counts windows from 0 while the image's second index counts from 1: window 1 gives
  // 0 and window 4 gives 3.
  EXPECT_EQ(first_window_with_pairs(), 0);
  acf_count_image_at(5, 1) = 0;
  acf_count_image_at(7, 4) = 2;
  EXPECT_EQ(first_window_with_pairs(), 3);

  acf_image_at(1, 2) = 1.5f;
  acf_image_at(100, 2) = 2.0f;
  acf_image_at(0, 2) = 9.0f;
  // Left uninitialised, so the zeros expected from entry 101 on must be written by the call
  // itself.
  std::array<float, 501> sum;
  int32_t n = 0;
  sum_acf_image_windows(sum, n, 2, 2);
  EXPECT_EQ(n, 100);
  EXPECT_EQ(sum[1], 1.5f);
  EXPECT_EQ(sum[100], 2.0f);
  EXPECT_EQ(std::accumulate(sum.begin() + 101, sum.end(), 0.0f), 0.0f);
}

TEST_F(AcfCountRoutinesTest, TemplatePeakSpread) {
  // The channel lists must exist before template_channels(1, 1) is written below.
  ASSERT_TRUE(ensure_template_channels());
  sampling_frequency = 20000;
  n_channels = 1;
  cluster_templates.reset(1);
  template_channels(1, 1) = 1;
  cluster_templates.at(1, 1, 10) = -50.0f;  // a single non-zero point
  const int32_t before = n_template_points;
  EXPECT_EQ(template_peak_spread(1), 0.0f);
  cluster_templates.at(1, 1, 9) = 25.0f;
  cluster_templates.at(1, 1, 11) = 25.0f;
  // A sample lasts 0.05 ms at 20000 Hz. The neighbours lie one sample from the peak with weight 25
  // each, out of a total magnitude of 100, which gives 0.025 ms.
  EXPECT_NEAR(template_peak_spread(1), 0.05f * (25.0f + 25.0f) / 100.0f, 1e-6f);
  EXPECT_EQ(n_template_points, before) << "the program's template length is not written";
  // The template arrays and channel lists are shared by the whole program, so they are emptied
  // again for the tests that follow.
  cluster_templates.reset(0);
  template_channels.free();
}

}  // namespace
