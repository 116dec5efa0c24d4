// A unit over time: the windows of the recording, the image rows, the
// time-window control, interval distributions per window and the
// temporal-order check.
#include <cstring>
#include <string>

#include "acf/acf_time_image.h"
#include "acf/unit_acf.h"
#include "acf_fixture.h"

namespace {

using AcfTimeImageTest = AcfTest;

TEST_F(AcfTimeImageTest, Windows) {
  struct Case {
    int32_t fs, n;
    float window;
    int32_t n_w;
    int32_t check;  // a window to look at
    int32_t first, last;
    const char* why;
  } cases[] = {
      {1000, 125000, 60.0f, 3, 1, 1, 60001, "first of three"},
      {1000, 125000, 60.0f, 3, 2, 60001, 120001, "second"},
      {1000, 125000, 60.0f, 3, 3, 120001, 125000, "the last is cut at n_samples"},
      {30000, 30000000, 60.0f, 17, 1, 1, 1800001, "1000 s at 30 kHz"},
      {30000, 30000000, 60.0f, 17, 17, 28800000, 30000000, "boundaries past 2^24 snap to single precision"},
      {1000, 600000, 60.0f, 10, 10, 540001, 600000, "exactly 600 s: ten windows, no empty eleventh"},
      {1000, 10000, 60.0f, 1, 1, 1, 10000, "shorter than a window: one row"},
      {1000, 7200000, 5.0f, 1000, 1000, 4995001, 5000001, "at most 1000 rows"},
  };
  for (const Case& c : cases) {
    sampling_frequency = c.fs;
    n_samples = c.n;
    const auto w = acf_time_windows(c.window);
    ASSERT_EQ(int32_t(w.size()), c.n_w) << c.why;
    EXPECT_EQ(w[std::size_t(c.check - 1)].first, c.first) << c.why;
    EXPECT_EQ(w[std::size_t(c.check - 1)].last, c.last) << c.why;
    for (std::size_t r = 1; r < w.size(); ++r) EXPECT_EQ(w[r].first, w[r - 1].last) << "no gaps, no overlaps";
  }
}

// Each row is the unit's histogram over its window, rate-scaled only with
// "normalise across time"; threads change nothing; rows past the last
// window are 0.
TEST_F(AcfTimeImageTest, RowsAreWindowHistograms) {
  sampling_frequency = 20000;
  n_samples = 20000 * 300;
  const Train tr = gamma_train(15.0, 2, 99);
  add_unit(1, tr.samples, tr.offsets);
  add_unit(2, {5, 10});
  for (bool across_time : {false, true}) {
    acf_normalise_across_time = across_time;
    multi_threaded = false;
    const int32_t n_w = fill_acf_image_rows(1);
    ASSERT_EQ(n_w, 5) << "five whole windows, no empty sixth";
    EXPECT_TRUE(acf_hist_normalise) << "restored after the rows";
    const std::vector<float> serial = acf_image;
    const auto counts = acf_window_n_spikes;
    multi_threaded = true;
    fill_acf_image_rows(1);
    EXPECT_EQ(acf_image, serial) << "the same image on all threads";
    EXPECT_EQ(acf_window_n_spikes, counts);

    const auto windows = acf_time_windows(acf_time_window);
    for (int32_t r = 1; r <= n_w; ++r) {
      AcfHistogram h;
      AcfIntHistogram ih;
      acf_hist_normalise = across_time;
      const AcfCounts c = get_unit_acf(1, h, ih, windows[std::size_t(r - 1)].first,
                                       windows[std::size_t(r - 1)].last, acf_all_spikes);
      acf_hist_normalise = true;
      EXPECT_EQ(acf_window_n_spikes[std::size_t(r)], c.n_spikes);
      EXPECT_GT(c.n_spikes, 500);
      for (int32_t b = acf_low_bin; b <= acf_high_bin; ++b) {
        const float want = b >= 0 && b <= 68 ? h(b) : 0.0f;
        ASSERT_EQ(acf_image_at(b, r), want) << "row " << r << " bin " << b;
      }
    }
    for (int32_t b = acf_low_bin; b <= acf_high_bin; ++b) EXPECT_EQ(acf_image_at(b, n_w + 1), 0.0f);
    // Rate-scaled rows of a gamma-2 train sit near 1 at long lags.
    if (across_time) {
      EXPECT_NEAR(acf_image_at(60, 3), 1.0f, 0.3f);
    } else {
      EXPECT_NEAR(acf_image_at(60, 3), acf_window_n_spikes[3] * 0.015f, acf_window_n_spikes[3] * 0.005f)
          << "pairs per ms without the rate scaling: spikes x rate";
    }
  }
}

TEST_F(AcfTimeImageTest, IntervalModeRowsCountTheirOwnSpikes) {
  n_samples = 200000;  // 200 s at 1 kHz, windows of 60 s
  add_unit(1, {1000, 1500, 2000, 70000, 70100, 130000});
  acf_interval_mode = true;
  acf_last_n_spikes = 7;
  const int32_t n_w = fill_acf_image_rows(1);
  ASSERT_EQ(n_w, 4);
  EXPECT_EQ(acf_window_n_spikes[1], 3);
  EXPECT_EQ(acf_window_n_spikes[2], 2);
  EXPECT_EQ(acf_window_n_spikes[3], 0) << "the unit's last spike starts no interval";
  EXPECT_EQ(acf_last_n_spikes, 7);
  EXPECT_GT(acf_image_at(61, 1), 0.0f) << "500 ms intervals";
}

TEST_F(AcfTimeImageTest, TimeWindowControl) {
  n_samples = 125000;
  add_unit(1, {1000, 1500});
  current_cluster = 1;
  char text[7] = {};
  change_acf_time_window(12, text);
  EXPECT_EQ(acf_time_window, 60.0f);
  EXPECT_EQ(std::string(text, 6), "    60");
  EXPECT_EQ(acf_window_n_spikes[1], 1);
  EXPECT_EQ(acf_window_n_spikes[3], 0);
  change_acf_time_window(2000, nullptr);
  EXPECT_EQ(acf_time_window, 5000.0f) << "positions held at 1..1000";
}

TEST_F(AcfTimeImageTest, CheckOrder) {
  struct Case {
    std::vector<int32_t> samples;
    int32_t out;
    const char* percent;
  } cases[] = {
      {{10, 30, 20, 40}, 1, "25"},
      {{10, 20, 20, 40}, 0, "0"},
      {{40}, 0, "0"},
      {{}, 0, "0"},
  };
  for (const Case& c : cases) {
    SetUp();
    add_unit(1, c.samples);
    add_unit(2, {1, 0});
    current_cluster = 1;
    const AcfSpikeOrder r = check_spike_order();
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.n, int32_t(c.samples.size()));
    const auto lines = platform::run_log_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Checking unit"), std::string::npos);
    EXPECT_NE(lines[0].find(" 1"), std::string::npos);
    EXPECT_NE(lines[1].find("% out of order="), std::string::npos) << lines[1];
    EXPECT_EQ(std::stof(lines[1].substr(lines[1].find('=') + 1)), std::stof(c.percent)) << lines[1];
    EXPECT_NE(lines[1].find("total= " + std::to_string(c.out)), std::string::npos) << lines[1];
  }
}

// Intervals between consecutive spikes counted per window: bins 1..100,
// at most 2000 ms, the image cleared first, windows beyond 1000 left out.
TEST_F(AcfTimeImageTest, IntervalCountsPerWindow) {
  n_samples = 5000000;
  // 1.0 ms (bin 0, not counted), 2000.0 ms (counted), 500 ms in window 2,
  // an out-of-order spike, then 500 ms late in the recording.
  add_unit(1, {1000, 1001, 3001, 63000, 63500, 63400, 4000000, 4000500});
  acf_time_window = 1.0f;  // windows of 1 s: the last pair lies in window 4000
  clear_acf_image();
  acf_image_at(5, 1) = 99.0f;  // left from an earlier picture
  const int32_t w = interval_distribution_vs_time(1);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(acf_count_image_at(75, 2), 1) << "2000.0 ms from the spike at 1.001 s";
  EXPECT_EQ(acf_count_image_at(61, 64), 1) << "500 ms in window 64";
  int64_t total = 0;
  for (int32_t x : acf_count_image) total += x;
  EXPECT_EQ(total, 2) << "1 ms, a negative interval and the window past 1000 are not counted";
  EXPECT_EQ(acf_image_at(5, 1), 0.0f) << "the image is cleared first";
  // Per ms of bin 75 (1968.9061 to 2178.4520 ms, 209.54594 ms wide):
  // 1 / 209.54594 = 0.0047722231.
  EXPECT_NEAR(acf_image_at(75, 2), 0.0047722231f, 1e-8f);
  const auto lines = platform::run_log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], " event 6 is out of temporal order");

  // Twice the window: the same intervals, half the window numbers.
  platform::run_log_clear();
  acf_normalise_across_time = true;
  EXPECT_EQ(fill_interval_time_image(1), 32);
  EXPECT_FLOAT_EQ(acf_image_at(61, 32), 100.0f) << "per cent of the window's intervals";
}

}  // namespace
