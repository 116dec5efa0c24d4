// The dashed chance line of the correlogram pictures against real Poisson
// trains: two independent units firing at random for ten minutes. Where
// nothing but chance pairs the spikes, the bars stand on average at the
// chance level, so the line must run through the middle of the bars, read
// off the picture itself (the bars' mean height in pixels against the
// line's row), for autocorrelograms and cross-correlograms, on continuous
// and event-based recordings. The single correlogram's axis top covers
// its tallest bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "analyses/correlogram_displays.h"
#include "core/cluster_arrays.h"
#include "core/pair_settings.h"
#include "core/recording_model.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "platform/canvas.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/units.h"
#include "spike_train_fixture.h"

using namespace spike_train_test;

namespace {

constexpr uint32_t chance_colour = 658160;  // red 240, green 10, blue 10
constexpr double seconds = 600.0;

// Spike times in seconds of a Poisson train (exponential intervals).
std::vector<double> poisson_train(double rate_hz, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::exponential_distribution<double> interval(rate_hz);
  std::vector<double> t;
  for (double s = interval(rng); s < seconds - 0.01; s += interval(rng)) t.push_back(s);
  return t;
}

// A pixel of the picture in the image's coordinates (from 1), which the
// window shows from its pixel 0.
uint32_t pixel(const platform::Canvas& c, int32_t x, int32_t y) { return c.get_bgr(x - 1, y - 1); }

// One panel of a picture: bars of ppb pixels per bin from x0 over baseline
// y0, at most `height` pixels tall.
struct Panel {
  int32_t x0, y0, ppb, height;
};

// Mean height in pixels of the bars of lags other than 0 (the topmost
// black pixel of each bin's first column).
double mean_bar_height(const platform::Canvas& c, const Panel& p) {
  double sum = 0.0;
  int32_t n = 0;
  for (int32_t b = 0; b <= 100; ++b) {
    if (b == 50) continue;
    const int32_t x = p.x0 + b * p.ppb;
    int32_t top = p.y0;
    for (int32_t y = p.y0 - p.height - 2; y <= p.y0; ++y)
      if (pixel(c, x, y) == 0) {
        top = y;
        break;
      }
    sum += p.y0 - top;
    ++n;
  }
  return sum / n;
}

// Height above the baseline of the row holding the most chance-line pixels
// (-1 when there is none).
int32_t chance_line_height(const platform::Canvas& c, const Panel& p) {
  int32_t best = 0, best_row = -1;
  for (int32_t y = std::max(1, p.y0 - p.height - 12); y <= p.y0 + 2 && y <= c.height; ++y) {
    int32_t n = 0;
    for (int32_t x = std::max(1, p.x0 - 4); x <= std::min(c.width, p.x0 + 102 * p.ppb + 8); ++x)
      n += pixel(c, x, y) == chance_colour;
    if (n > best) {
      best = n;
      best_row = y;
    }
  }
  return best_row < 0 ? -1 : p.y0 - best_row;
}

class CorrelogramChance : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_front_end(&fe_);
    reset_spike_trains();
  }
  void TearDown() override {
    platform::set_front_end(nullptr);
    reset_spike_trains();
    n_samples = 0;
    n_channels = 0;
    n_channel_timestamps[1] = 0;
    electrode_type = 0;
  }
  // Units 1 (12 Hz) and 2 (9 Hz), independent Poisson trains, on a
  // continuous recording at 30 kHz or an event-based one (ms stamps).
  void two_poisson_units(bool continuous) {
    std::vector<Ev> evs;
    for (int32_t k = 1; k <= 2; ++k)
      for (double t : poisson_train(k == 1 ? 12.0 : 9.0, 17 + k))
        evs.push_back({continuous ? 1 + int32_t(t * 30000.0) : int32_t(t * 1000.0), k});
    std::stable_sort(evs.begin(), evs.end(), [](const Ev& a, const Ev& b) { return a.t < b.t; });
    n_channels = 1;
    if (continuous) {
      set_continuous_events(evs);
      n_samples = int32_t(seconds * 30000.0);
    } else {
      set_time_stamp_events(evs);
      n_samples = int32_t(evs.size()) * 2 * record_samples + 200;
      n_channel_timestamps[1] = int32_t(evs.size());
    }
    get_search_limits_for_cc();
  }
  // The line of every panel runs through the middle of its bars.
  static void expect_line_through_bars(const platform::Canvas& c, const Panel& p, const std::string& what) {
    const double bars = mean_bar_height(c, p);
    const int32_t line = chance_line_height(c, p);
    ASSERT_GT(bars, 10.0) << what << ": the bars stand well above the baseline";
    EXPECT_NEAR(double(line), bars, 0.08 * bars + 2.0) << what;
  }
  platform::headless::ScriptedResponder r_;
  platform::headless::HeadlessFrontEnd fe_{&r_};
};

TEST_F(CorrelogramChance, LineRunsThroughThePoissonBarsOfEveryGrid) {
  for (bool continuous : {true, false}) {
    SCOPED_TRACE(continuous ? "continuous recording" : "event-based recording");
    two_poisson_units(continuous);
    // The current cluster's autocorrelograms: one column, 2 pixels a bin.
    current_cluster = 1;
    plot_autocorrelogram();
    const platform::Canvas auto_grid = platform::copy_unit_canvas(48);
    for (int32_t i = 1; i <= 3; ++i)
      expect_line_through_bars(auto_grid, {13, 150 * i + 7, 2, 100}, "unit autocorrelogram, row " + std::to_string(i));
    // The pair grid: both autocorrelograms and the cross-correlogram.
    n_template1 = 1;
    n_template2 = 2;
    plot_pair_correlograms();
    const platform::Canvas pair_grid = platform::copy_unit_canvas(48);
    for (int32_t i = 1; i <= 3; ++i) {
      const std::string row = ", row " + std::to_string(i);
      expect_line_through_bars(pair_grid, {12, 150 * i + 7, 1, 100}, "autocorrelogram of unit 1" + row);
      expect_line_through_bars(pair_grid, {125, 150 * i + 7, 1, 100}, "autocorrelogram of unit 2" + row);
      // (Event-based units without template channels get no third column.)
      if (continuous)
        expect_line_through_bars(pair_grid, {238, 150 * i + 7, 1, 100}, "cross-correlogram" + row);
    }
    // The single correlogram of window 47, of one unit and of the pair.
    for (int32_t second : {1, 2}) {
      n_template1 = 1;
      n_template2 = second;
      correlogram_binwidth = 2.0f;
      int32_t w = 300, h = 300;
      open_cross_correlogram_window(w, h);
      image_init(300, 300);
      image_clear(16777215);
      CorrelogramCounts counts;
      cross_correlate(1, second, counts);
      plot_correlogram(counts);
      expect_line_through_bars(platform::copy_unit_canvas(47), {60, 230, 2, 200},
                               second == 1 ? "single autocorrelogram" : "single cross-correlogram");
    }
  }
}

// The axis top of the single correlogram: the largest count rounded to a
// whole step, never below it (3092 counts once got a top of 3000).
TEST(CorrelogramAxisTop, CoversTheTallestBar) {
  struct Case {
    int32_t largest;
    float top;
  } cases[] = {{3092, 4000.0f}, {3000, 3000.0f}, {101, 150.0f}, {100, 100.0f},
               {47, 50.0f},     {5, 5.0f},       {1, 1.0f},     {0, 1.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(correlogram_axis_top(c.largest), c.top) << c.largest;
}

TEST_F(CorrelogramChance, TallestBarStaysUnderTheAxisTop) {
  two_poisson_units(true);
  n_template1 = n_template2 = 1;
  CorrelogramCounts counts;
  counts.fill(0);
  counts[10] = 3092;
  counts[-3] = 1500;
  int32_t w = 300, h = 300;
  open_cross_correlogram_window(w, h);
  image_init(300, 300);
  image_clear(16777215);
  plot_correlogram(counts);
  const platform::Canvas c = platform::copy_unit_canvas(47);
  // Bin 10 is drawn at x = 60 + 2 x 60; its top may reach the axis top
  // (y = 30) but not pass it.
  int32_t top = 231;
  for (int32_t y = 1; y <= 230; ++y)
    if (pixel(c, 180, y) == 0) {
      top = y;
      break;
    }
  EXPECT_GE(top, 30) << "the tallest bar ends at or below the top of the axis";
  EXPECT_LE(top, 30 + 50) << "and reaches well up the axis";
}

}  // namespace
