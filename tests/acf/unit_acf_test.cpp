// The unit histogram of the autocorrelation tool: bins and per-ms values,
// rate scaling, sample ranges, blocks and the 2000 ms scan, the shape of
// renewal trains, the interval histogram, the unit limits and the cache
// of per-unit lists.
#include <cmath>

#include "acf/unit_acf.h"
#include "acf_fixture.h"

namespace {

using UnitAcfTest = AcfTest;

TEST_F(UnitAcfTest, BinsOfSingleIntervals) {
  const AcfParams p = acf_params_now();
  EXPECT_EQ(acf_last_bin_for(4.3923f), 68);
  struct Case {
    double dt;
    bool log;
    int32_t bin;
  } cases[] = {
      {500.0, true, 61}, {1.0, true, 0},   {0.5, true, -7},  {1.05, true, 0},   {0.8, true, -3},
      {1100.0, true, 69}, {-500.0, true, 61}, {15.0, false, 1}, {0.0, false, 0}, {-15.0, false, 1},
  };
  for (const Case& c : cases) {
    AcfParams q = p;
    q.log_bins = c.log;
    EXPECT_EQ(acf_interval_bin(c.dt, q), c.bin) << c.dt << (c.log ? " log" : " linear");
  }
  EXPECT_EQ(acf_interval_bin(0.0, p), acf_no_bin) << "a zero interval has no logarithmic bin";
  EXPECT_NEAR(acf_bin_width_of(61, p), 50.858f, 0.002f);
}

// Two spikes 500 ms apart at 1 kHz over samples [1, 10000): one pair in
// bin 61, per ms of that bin's width, then rate-scaled by 1000 T / N^2
// with N = 1 and T = 10 s.
TEST_F(UnitAcfTest, PairOf500MsPerMsAndRateScaled) {
  add_unit(1, {1000, 1500});
  AcfHistogram h;
  AcfIntHistogram ih;
  acf_hist_normalise = false;
  AcfCounts c = get_unit_acf(1, h, ih, 1, 10000, acf_all_spikes);
  EXPECT_EQ(c.n_spikes, 1);
  EXPECT_EQ(acf_last_n_spikes, 1);
  EXPECT_EQ(acf_first_bin, 0);
  EXPECT_EQ(acf_last_bin, 68);
  EXPECT_NEAR(h(61), 0.019663f, 2e-6f);
  EXPECT_EQ(ih(61), 0) << "per-ms values truncated";
  float others = 0.0f;
  for (int32_t b = acf_low_bin; b <= acf_high_bin; ++b)
    if (b != 61) others += std::fabs(h(b));
  EXPECT_EQ(others, 0.0f);

  acf_hist_normalise = true;
  get_unit_acf(1, h, ih, 1, 10000, acf_all_spikes);
  EXPECT_NEAR(h(61), 196.63f, 0.01f);
  EXPECT_EQ(ih(61), 0) << "the integer histogram is taken before the rate scaling";

  acf_normalise_functions = true;
  get_unit_acf(1, h, ih, 1, 10000, acf_all_spikes);
  float sum = 0.0f;
  for (int32_t b = 0; b <= 68; ++b) sum += h(b);
  EXPECT_NEAR(sum, 1.0f, 1e-6f);

  acf_hist_normalise = false;  // no division at all, whatever "Normalise functions" says
  get_unit_acf(1, h, ih, 1, 10000, acf_all_spikes);
  EXPECT_NEAR(h(61), 0.019663f, 2e-6f);
}

TEST_F(UnitAcfTest, LinearBinsOfTenMs) {
  acf_log_bins = false;
  acf_hist_normalise = false;
  add_unit(1, {1000, 1685, 3000, 3690});  // 685 ms and 690 ms apart
  AcfHistogram h;
  AcfIntHistogram ih;
  get_unit_acf(1, h, ih, 1, 10000, acf_all_spikes);
  EXPECT_FLOAT_EQ(h(68), 0.1f) << "685 ms in bin 68, one count per 10 ms";
  EXPECT_EQ(h(69), 0.0f) << "690 ms lies past the last bin";
  for (int32_t b = -100; b < 0; ++b) EXPECT_EQ(h(b), 0.0f);
}

// Which spikes take part: the earlier spike alone is tested against the
// range and the block; the scan of partners stops at the first one more
// than 2000 ms later in list order.
TEST_F(UnitAcfTest, RangeBlockAndScanEnd) {
  struct Case {
    std::vector<int32_t> samples;
    std::vector<float> offsets;
    int32_t first, last, mode;
    float block_begin, block_end;
    int32_t n_spikes;
    bool bin61;
    const char* why;
  } cases[] = {
      {{1000, 1500}, {}, 1000, 1200, 0, 0, 600, 1, true, "the partner beyond last still counts"},
      {{900, 1400}, {}, 1000, 10000, 0, 0, 600, 0, false, "an earlier spike before first counts nothing"},
      {{1000, 1500}, {}, 1, 10000, 1, 0, 600, 0, false, "outside a block over the whole recording"},
      {{1000, 1500}, {}, 1, 10000, 2, 0, 600, 1, true, "inside it"},
      {{1000, 1500}, {}, 1, 10000, 1, 1000.0f / 60000.0f, 600, 0, false, "block begins at the spike"},
      {{1000, 1500}, {}, 1, 10000, 1, 0, 1000.0f / 60000.0f, 1, true, "block ends at the spike"},
      {{1, 2001, 501}, {}, 1, 10000, 0, 0, 600, 2, true, "a partner exactly 2000 ms later goes on"},
      {{1, 2001, 501}, {0.0f, 0.001f, 0.0f}, 1, 10000, 0, 0, 600, 2, false, "2000.001 ms ends the scan"},
      {{1000, 1500}, {}, 1500, 1000, 0, 0, 600, 0, false, "first after last"},
  };
  for (const Case& c : cases) {
    SetUp();
    add_unit(1, c.samples, c.offsets);
    acf_block_begin = c.block_begin;
    acf_block_end = c.block_end;
    AcfHistogram h;
    AcfIntHistogram ih;
    const AcfCounts n = get_unit_acf(1, h, ih, c.first, c.last, c.mode);
    EXPECT_EQ(n.n_spikes, c.n_spikes) << c.why;
    EXPECT_EQ(h(61) > 0.0f, c.bin61) << c.why;
  }
}

TEST_F(UnitAcfTest, EventOrderAndTimeOrderGiveOneResult) {
  // The same spikes listed in time order (searched) and with one pair
  // swapped far from the range (scanned) give the same histogram.
  add_unit(1, {100, 400, 2000, 2300, 2600, 5000, 9000, 8000});
  add_unit(2, {100, 400, 2000, 2300, 2600, 5000, 8000, 9000});
  AcfHistogram a, b;
  AcfIntHistogram ia, ib;
  get_unit_acf(1, a, ia, 300, 4000, acf_all_spikes);
  get_unit_acf(2, b, ib, 300, 4000, acf_all_spikes);
  EXPECT_FALSE(acf_unit_events(1)->time_ordered);
  EXPECT_TRUE(acf_unit_events(2)->time_ordered);
  EXPECT_EQ(a.v, b.v);
}

// A renewal train whose intervals are gamma of order 2 at rate r has the
// conditional rate r (1 - exp(-4 r t)) at lag t; the rate-scaled histogram
// follows 1 - exp(-4 r t), and a Poisson train (order 1) stays at 1, each
// bin within its counting error.
TEST_F(UnitAcfTest, RateScaledShapeOfGammaTrains) {
  sampling_frequency = 20000;
  n_samples = 20000 * 1000;
  const double r_ms = 0.02;  // 20 Hz
  for (int32_t order : {1, 2}) {
    SetUp();
    sampling_frequency = 20000;
    n_samples = 20000 * 1000;
    const Train tr = gamma_train(1000.0 * r_ms, order, 77 + order);
    add_unit(1, tr.samples, tr.offsets);
    AcfHistogram h;
    AcfIntHistogram ih;
    const AcfCounts c = get_unit_acf(1, h, ih, 1, n_samples, acf_all_spikes);
    const AcfParams p = acf_params_now();
    int32_t checked = 0;
    for (int32_t b = 0; b <= c.last_bin; ++b) {
      const double lo = std::pow(10.0, b * double(p.log_bin_width) / 100.0);
      const double hi = std::pow(10.0, (b + 1) * double(p.log_bin_width) / 100.0);
      const double k = 4.0 * r_ms;
      const double expect = order == 1 ? 1.0 : 1.0 - (std::exp(-k * lo) - std::exp(-k * hi)) / (k * (hi - lo));
      const double count = c.n_spikes * r_ms * (hi - lo) * expect;  // pairs expected in the bin
      const double error = expect / std::sqrt(std::max(count, 1.0));
      EXPECT_NEAR(h(b), expect, 4.0 * error + 0.01) << "order " << order << " bin " << b << " lag " << lo;
      ++checked;
    }
    EXPECT_EQ(checked, 69);
  }
}

TEST_F(UnitAcfTest, IntervalHistogram) {
  // Intervals 1.05, 0.8, 1100 and 500 ms; the last spike starts none.
  add_unit(1, {100, 101, 102, 1202, 1702}, {0.0f, 0.05f, -0.15f, -0.15f, -0.15f});
  acf_interval_mode = true;
  acf_last_n_spikes = 42;
  AcfHistogram h;
  AcfIntHistogram ih;
  const AcfCounts c = get_unit_acf(1, h, ih, 1, 10000, acf_all_spikes);
  EXPECT_EQ(c.n_spikes, 4);
  EXPECT_EQ(acf_last_n_spikes, 42) << "interval mode leaves the spike count of the last autocorrelation";
  // 1.05 ms in bin 0, 500 ms in bin 61; 0.8 ms and 1100 ms are dropped.
  // Bins of 4.3923 hundredths of a decade: bin b spans 10^(0.043923 b) ms
  // to 10^(0.043923 (b + 1)) ms. Bin 0: 1 to 1.1064276 ms, 0.1064276 ms
  // wide; bin 61: 477.86255 to 528.72032 ms, 50.857764 ms wide. Always
  // rate-scaled: T = 10000 samples = 10,000 ms, N = 4, so each bin holds
  // 1 / width x 10000 / 16: 625 / 0.1064276 = 5872.537 and
  // 625 / 50.857764 = 12.289175.
  EXPECT_NEAR(h(0), 5872.537f, 0.05f);
  EXPECT_NEAR(h(61), 12.289175f, 1e-4f);
  float rest = 0.0f;
  for (int32_t b = acf_low_bin; b <= acf_high_bin; ++b)
    if (b != 0 && b != 61) rest += h(b);
  EXPECT_EQ(rest, 0.0f);

  // Linear bins: a zero interval falls in bin 0; on logarithmic bins it
  // has none.
  SetUp();
  add_unit(1, {100, 100, 115});
  AcfParams lin = acf_params_now();
  lin.log_bins = false;
  const auto u = acf_unit_events(1);
  unit_interval_hist(*u, lin, h, nullptr, 1, 10000, acf_all_spikes);
  EXPECT_GT(h(0), 0.0f);
  EXPECT_GT(h(1), 0.0f) << "15 ms";
  AcfParams lg = acf_params_now();
  unit_interval_hist(*u, lg, h, nullptr, 1, 10000, acf_all_spikes);
  EXPECT_EQ(h(0), 0.0f);
}

// The block is left out of the interval histogram only when its box is on
// (or the caller asks for a block mode); the time outside it scales.
TEST_F(UnitAcfTest, IntervalHistogramBlockOnlyWhenAsked) {
  n_samples = 120000;  // 2 minutes at 1 kHz
  add_unit(1, {1000, 1500, 70000, 70500, 71000});
  acf_block_begin = 1.0f;
  acf_block_end = 2.0f;
  AcfParams p = acf_params_now();
  const auto u = acf_unit_events(1);
  AcfHistogram h;
  struct Case {
    bool box;
    int32_t mode;
    int32_t n_spikes;
    float seconds;
  } cases[] = {
      {false, acf_all_spikes, 4, 120.0f},
      {true, acf_all_spikes, 2, 60.0f},  // samples 1..59999 and 120000 (at 2.0 minutes)
      {false, acf_outside_block, 2, 60.0f},
      {false, acf_inside_block, 2, 60.0f},  // 60000..119999
  };
  for (const Case& c : cases) {
    p.block_enabled = c.box;
    const AcfCounts n = unit_interval_hist(*u, p, h, nullptr, 1, 120000, c.mode);
    EXPECT_EQ(n.n_spikes, c.n_spikes) << c.box << " " << c.mode;
    const float per_ms = 1.0f / 50.857764f;  // bin 61: 477.86255 to 528.72032 ms
    const float count = c.mode == acf_inside_block ? 2.0f : (c.n_spikes == 4 ? 3.0f : 1.0f);
    const float expect = count * per_ms * c.seconds * 1000.0f / float(c.n_spikes * c.n_spikes);
    EXPECT_NEAR(h(61), expect, expect * 1e-5f) << c.box << " " << c.mode;
  }
}

TEST_F(UnitAcfTest, IntervalHistogramOfPoissonTrainNearOne) {
  sampling_frequency = 20000;
  n_samples = 20000 * 2000;
  const Train tr = gamma_train(5.0, 1, 4242);
  add_unit(1, tr.samples, tr.offsets);
  AcfHistogram h;
  const AcfCounts c =
      unit_interval_hist(*acf_unit_events(1), acf_params_now(), h, nullptr, 1, n_samples, acf_all_spikes);
  // The scaled density of the intervals is exp(-r t): near 1 in bins short
  // against 1/r = 200 ms, each bin within its counting error.
  const AcfParams p = acf_params_now();
  const double r = 0.005;  // per ms
  for (int32_t b = 0; b <= c.last_bin; ++b) {
    const double lo = std::pow(10.0, b * double(p.log_bin_width) / 100.0);
    const double hi = std::pow(10.0, (b + 1) * double(p.log_bin_width) / 100.0);
    const double expect = (std::exp(-r * lo) - std::exp(-r * hi)) / (r * (hi - lo));
    const double count = c.n_spikes * r * (hi - lo) * expect;
    EXPECT_NEAR(h(b), expect, 4.0 * expect / std::sqrt(std::max(count, 1.0)) + 0.01) << "bin " << b;
  }
}

TEST_F(UnitAcfTest, UnitAndPairLimits) {
  add_unit(1, std::vector<int32_t>(2000, 5));
  add_unit(2, std::vector<int32_t>(1999, 5));
  add_unit(3, {});
  n_clusters = 4;
  fill_acf_unit_spike_counts();
  cluster_snr[1] = 2.5f;
  cluster_snr[2] = 2.5f;
  cluster_snr[3] = 2.0f;
  cluster_snr[4] = -1.0f;
  cluster_position[1] = {0.0f, 0.0f};
  cluster_position[2] = {300.0f, 400.0f};  // 500 µm from unit 1
  cluster_position[3] = {0.0f, 501.0f};
  struct Case {
    bool spikes, snr;
    float min_snr;
    int32_t k;
    bool eligible;
    const char* why;
  } cases[] = {
      {false, false, 2.0f, 3, true, "no limits: any unit, also an empty one"},
      {true, false, 2.0f, 1, true, "spikes equal to the limit pass"},
      {true, false, 2.0f, 2, false, "one spike fewer fails"},
      {false, true, 2.0f, 3, false, "S/N equal to the limit fails"},
      {false, true, 2.0f, 1, true, "S/N above"},
      {false, true, -1.0f, 4, false, "unknown S/N (-1) fails a limit of -1"},
      {false, true, -1.5f, 4, true, "and passes a lower one"},
  };
  for (const Case& c : cases) {
    acf_limit_min_spikes = c.spikes;
    acf_limit_snr = c.snr;
    acf_min_snr = c.min_snr;
    EXPECT_EQ(acf_unit_eligible(c.k), c.eligible) << c.why;
  }
  acf_limit_min_spikes = false;
  acf_limit_snr = false;
  acf_limit_pair_distance = true;
  acf_max_pair_distance = 500;
  EXPECT_TRUE(acf_pair_eligible(1, 2)) << "a distance equal to the limit passes";
  EXPECT_FALSE(acf_pair_eligible(1, 3));
  acf_limit_min_spikes = true;
  EXPECT_FALSE(acf_pair_eligible(1, 2)) << "unit 2 has too few spikes";
  acf_limit_min_spikes = false;
  acf_limit_snr = true;
  acf_min_snr = 2.0f;
  EXPECT_TRUE(acf_pair_eligible(1, 2));
  EXPECT_EQ(count_eligible_units(), 2);
}

TEST_F(UnitAcfTest, BlockTestEnds) {
  sampling_frequency = 30000;
  acf_block_begin = 2.0f;
  acf_block_end = 3.5f;
  EXPECT_TRUE(acf_time_in_block(2 * 60 * 30000));
  EXPECT_FALSE(acf_time_in_block(2 * 60 * 30000 - 1));
  EXPECT_FALSE(acf_time_in_block(int32_t(3.5 * 60 * 30000)));
  EXPECT_TRUE(acf_time_in_block(int32_t(3.5 * 60 * 30000) - 1));
}

// The bin range int(300 / w) of a width, held at the histograms' last bin
// 200 (widths below 1.5); a width of 0 or NaN counts as the smallest.
TEST_F(UnitAcfTest, BinRangeHeldWithinTheHistogram) {
  struct Case {
    float w;
    int32_t last;
  } cases[] = {{4.3923f, 68}, {3.993f, 75},  {3.0f, 100},  {2.0f, 150}, {1.6f, 187},
               {1.2f, 200},   {0.5f, 200},   {0.0f, 200},  {NAN, 200},  {30.0f, 10}};
  for (const Case& c : cases) EXPECT_EQ(acf_last_bin_for(c.w), c.last) << c.w;
  // 999 ms falls in bin trunc(100 log10(999) / 1.6) = 187, the last one.
  acf_log_bin_width = 1.6f;
  acf_hist_normalise = false;
  add_unit(1, {1000, 1999});
  AcfHistogram h;
  AcfIntHistogram ih;
  get_unit_acf(1, h, ih, 1, 10000, acf_all_spikes);
  EXPECT_EQ(acf_last_bin, 187);
  EXPECT_GT(h(187), 0.0f);
  // At 0.5 hundredths of a decade the range ends at bin 200 (10^2 ms): 9
  // ms (bin 190) is counted, 999 ms (bin 599) is not.
  acf_log_bin_width = 0.5f;
  add_unit(2, {3000, 3009, 5000, 5999});
  get_unit_acf(2, h, ih, 1, 10000, acf_all_spikes);
  EXPECT_EQ(acf_last_bin, 200);
  EXPECT_GT(h(190), 0.0f);
  float total = 0.0f;
  for (int32_t b = acf_low_bin; b <= acf_high_bin; ++b) total += h(b);
  EXPECT_EQ(total, h(190)) << "only the 9 ms interval";
}

TEST_F(UnitAcfTest, CachedListsFollowTheEventList) {
  add_unit(1, {100, 200, 300});
  const auto held = acf_unit_events(1);
  EXPECT_EQ(held, acf_unit_events(1)) << "served from the cache";
  add_unit(2, {150});
  const auto again = acf_unit_events(1);
  EXPECT_NE(held, again) << "rebuilt after the list changed";
  EXPECT_EQ(again->index, (std::vector<int32_t>{1, 2, 3}));
  // An edit in place, said to the cache: unit 1 loses its second event.
  event_cluster[2] = 2;
  acf_forget_unit_events();
  EXPECT_EQ(acf_unit_events(1)->index, (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(acf_unit_events(2)->index, (std::vector<int32_t>{2, 4}));
  EXPECT_EQ(held->size(), 3) << "a list handed out stays as it was";
  EXPECT_EQ(acf_unit_events(-5)->size(), 0);
}

// On an event-based recording event_time is a place in the layout of the
// waveform records (each of 2 x 32 samples after a lead of 100), not a
// time: the spikes are timed by their records' time stamps. Records 1, 2
// and 3 stamped 0, 500 and 1500 ms give the intervals 500 ms (bin 61),
// 1000 ms (bin 68) and 1500 ms (beyond bin 68), where the layout's own
// spacing of 64 samples at 1 kHz would give 64 and 128 ms.
TEST_F(UnitAcfTest, EventBasedSpikesAreTimedByTheirRecords) {
  continuous_recording = false;
  samples_per_event = 32;
  ASSERT_TRUE(timestamp_map.allocate({0, 1}, {3, 1}));
  timestamp_map(1, 1) = 0;
  timestamp_map(2, 1) = 500000;
  timestamp_map(3, 1) = 1500250;
  add_unit(1, {116, 180, 244});
  const auto u = acf_unit_events(1);
  EXPECT_EQ(u->ms, (std::vector<double>{0.0, 500.0, 1500.25}));
  AcfHistogram h, counts;
  unit_acf(*u, acf_params_now(), h, nullptr, 1, 10000, acf_all_spikes, &counts);
  for (int32_t b = acf_low_bin; b <= acf_high_bin; ++b)
    EXPECT_EQ(counts(b), b == 61 || b == 68 ? 1.0f : 0.0f) << "bin " << b;
  // Read with the waveforms at their times, the layout is the time again.
  waveforms_at_their_times = true;
  EXPECT_EQ(acf_unit_events(1)->ms, (std::vector<double>{116.0, 180.0, 244.0}));
  waveforms_at_their_times = false;
  continuous_recording = true;
  samples_per_event = 0;
  timestamp_map.free();
}

}  // namespace
