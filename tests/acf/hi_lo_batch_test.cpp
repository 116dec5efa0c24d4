// The high-low response line of a unit: the file's fixed layout, the
// median split of the time windows into low and high firing, the spike
// limit on the low windows and the orientation of the fit.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "acf/hi_lo_batch.h"
#include "acf_fixture.h"

namespace {

TEST(HiLowLayout, HeaderAndFields) {
  EXPECT_EQ(std::string(hi_low_header).size(), 62u);
  const struct {
    HiLowLine l;
    const char* text;
  } cases[] = {
      {{1, 3, 0.987f, 1.234f, -12.345f, 5000, 2400, 2600},
       "       1       3  0.987  1.234  -12.345    5000    2400    2600"},
      {{9, 1234, 1.0f, 0.0f, 0.0f, 0, 0, 0}, "       9    1234  1.000  0.000    0.000       0       0       0"},
      // Too wide for the field: asterisks of the field's width.
      {{2, 7, -0.5f, 1234.5f, 123456.7f, 123456789, 1, 2},
       "       2       7 -0.500 ****** ****************       1       2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hi_low_line(c.l), c.text);
    EXPECT_EQ(hi_low_line(c.l).size(), 63u);
  }
}

// A unit firing in bursts (two or three spikes 3 to 8 ms apart) at Poisson
// times, at a given number of spikes in each 60-s window.
class HiLowUnitTest : public AcfTest {
 protected:
  void SetUp() override {
    AcfTest::SetUp();
    sampling_frequency = 10000;
    acf_limit_snr = false;
    acf_min_spikes = 100;
    acf_time_window = 60.0f;
  }
  void fire(const std::vector<int32_t>& per_window, int32_t length_s) {
    n_samples = sampling_frequency * length_s;
    std::mt19937_64 gen{7};
    std::uniform_real_distribution<double> gap(3.0, 8.0);
    std::bernoulli_distribution triple(0.5);
    std::vector<int32_t> t;
    for (std::size_t w = 0; w < per_window.size(); ++w) {
      int32_t left = per_window[w];
      const double length = std::min(60.0, double(length_s) - 60.0 * double(w));
      std::uniform_real_distribution<double> when(0.05, length - 0.1);
      while (left > 0) {
        double ms = (60.0 * double(w) + when(gen)) * 1000.0;
        for (int32_t k = 0; k < (triple(gen) ? 3 : 2) && left > 0; ++k, --left) {
          t.push_back(int32_t(1.0 + ms * 10.0));
          ms += gap(gen);
        }
      }
    }
    std::sort(t.begin(), t.end());
    add_unit(1, t);
    fill_acf_unit_spike_counts();
  }
};

TEST_F(HiLowUnitTest, EvenWindowCountSplitsAtTheLowerMiddle) {
  // 330 s: five full windows and a half one. The unit's last spike starts
  // no interval, so window 6 counts 449. Sorted counts 300 300 300 449 900
  // 900: the median is 300, windows 1, 3, 5 are low.
  fire({300, 900, 300, 900, 300, 450}, 330);
  HiLowLine l;
  ASSERT_TRUE(hi_low_response_of_unit(4, 1, l));
  EXPECT_EQ(l.set, 4);
  EXPECT_EQ(l.unit, 1);
  EXPECT_EQ(l.n_spikes, 3150);
  EXPECT_EQ(l.n_low, 900);
  EXPECT_EQ(l.n_high, 2249);
  // The same burst shape at a higher rate: high against low rises, steeply.
  EXPECT_GT(l.r, 0.9f);
  EXPECT_GT(l.slope, 1.5f) << "high is fitted against low, not the other way round";
  EXPECT_EQ(current_cluster, 1);
}

TEST_F(HiLowUnitTest, SpikeLimitOnTheLowWindows) {
  fire({300, 900, 300, 900, 300, 450}, 330);
  const struct {
    int32_t min_spikes;
    bool reported;
  } cases[] = {{899, true}, {900, false}, {2000, false}};
  for (const auto& c : cases) {
    acf_min_spikes = c.min_spikes;
    HiLowLine l;
    EXPECT_EQ(hi_low_response_of_unit(1, 1, l), c.reported) << c.min_spikes;
  }
}

TEST_F(HiLowUnitTest, AllWindowsLowGiveAFlatFit) {
  const struct {
    std::vector<int32_t> per_window;
    int32_t length_s;
    int32_t n_low;
  } cases[] = {
      // Equal counts (the sixth window, past the end, is empty).
      {{600, 600, 600, 600, 600}, 300, 2999},
      // Shorter than one window: one window, which is low.
      {{500}, 50, 499},
  };
  for (const auto& c : cases) {
    clear_event_list();
    n_clusters = 0;
    fire(c.per_window, c.length_s);
    HiLowLine l;
    ASSERT_TRUE(hi_low_response_of_unit(1, 1, l));
    EXPECT_EQ(l.n_low, c.n_low);
    EXPECT_EQ(l.n_high, 0);
    EXPECT_EQ(l.slope, 0.0f);
    EXPECT_EQ(l.r, 1.0f);
  }
}

}  // namespace
