// The correlogram grids of window 48 (a pair's autocorrelograms and
// cross-correlogram, two subclusters, the current cluster's
// autocorrelograms at the three preset widths): each opens the window and
// draws bars where the trains have their intervals; the pair grid's window
// is wide enough for its third title; every panel's tick labels carry
// their unit. BW_TEST_PNG_DIR keeps the pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "analyses/correlogram_displays.h"
#include "core/cluster_arrays.h"
#include "core/pair_settings.h"
#include "graphics/window_layout.h"
#include "platform/canvas.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/units.h"
#include "spike_train_fixture.h"

using namespace spike_train_test;

namespace {

class CorrelogramWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_front_end(&fe_);
    reset_spike_trains();
    // Unit 1 every 50 ms; unit 2 5 ms after each; unit 3 every 37 ms.
    std::vector<Ev> evs;
    for (int32_t i = 0; i < 400; ++i) {
      evs.push_back({3000 + 1500 * i, 1, int16_t(1 + i % 2)});
      evs.push_back({3000 + 1500 * i + 150, 2});
    }
    for (int32_t t = 3100; t < 3000 + 1500 * 400; t += 1110) evs.push_back({t, 3});
    std::sort(evs.begin(), evs.end(), [](const Ev& a, const Ev& b) { return a.t < b.t; });
    set_continuous_events(evs);
    n_samples = 3000 + 1500 * 400 + 3000;
    get_search_limits_for_cc();
    n_template1 = 1;
    n_template2 = 2;
    current_cluster = 1;
  }
  void TearDown() override {
    platform::set_front_end(nullptr);
    reset_spike_trains();
    n_samples = 0;
  }
  // Dark pixels on the canvas of a unit, and the picture when asked for.
  static int dark_pixels(int unit, const std::string& name) {
    platform::Canvas c = platform::copy_unit_canvas(unit);
    if (const char* dir = std::getenv("BW_TEST_PNG_DIR")) c.save_png(std::string(dir) + "/" + name);
    int n = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) n += c.get_bgr(x, y) == 0;
    return n;
  }
  platform::headless::ScriptedResponder r_;
  platform::headless::HeadlessFrontEnd fe_{&r_};
};

TEST_F(CorrelogramWindows, PairSubclusterAndClusterGrids) {
  plot_pair_correlograms();
  ASSERT_TRUE(platform::unit_is_open(48));
  EXPECT_GT(dark_pixels(48, "window48_pair.png"), 200);
  EXPECT_EQ(correlogram_binwidth, correlogram_binwidths[3]) << "left at the third preset";

  plot_subcluster_correlograms(1, 2);
  EXPECT_GT(dark_pixels(48, "window48_subclusters.png"), 200);

  plot_autocorrelogram();
  EXPECT_GT(dark_pixels(48, "window48_autocorrelograms.png"), 200);

  correlogram_binwidth = 0.5f;
  CorrelogramCounts counts;
  cross_correlate(1, 2, counts);
  EXPECT_EQ(counts[10], 400) << "unit 2 five ms after unit 1";
}

// The cross-correlogram's title starts at x = 238: in a window narrower
// than the title needs, the window is widened so that the whole title shows
// (its rightmost dark-red pixel clear of the edge); a window wide enough
// keeps its width.
TEST_F(CorrelogramWindows, PairGridIsWideEnoughForTheThirdTitle) {
  const int32_t saved = window_layout.correlation_win_width;
  for (int32_t layout_width : {300, 600}) {
    SCOPED_TRACE(layout_width);
    window_layout.correlation_win_width = layout_width;
    plot_pair_correlograms();
    const platform::Canvas c = platform::copy_unit_canvas(48);
    int32_t rightmost = -1;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < c.width; ++x) {
        const uint32_t p = c.get_bgr(x, y);
        const int r = int(p & 0xFF), g = int((p >> 8) & 0xFF);
        if (r > g + 40) rightmost = std::max(rightmost, x);
      }
    ASSERT_GT(rightmost, 238) << "the third title is drawn";
    EXPECT_LT(rightmost, c.width - 3) << "the title ends inside the window";
    if (layout_width == 600)
      EXPECT_EQ(c.width, 600);
    else
      EXPECT_GT(c.width, 300);
  }
  window_layout.correlation_win_width = saved;
}

// Every panel's tick labels, in every grid and at every preset width: the
// step with its unit, "0", and the negative step, at the step's offset
// from the zero-lag column x0 + 50 ppb. At 0.5 ms the step is 20 ms (the
// largest of the ladder below 25), 40 bins from zero; at 2 ms it is 50 ms,
// 25 bins; at 25 ms it is 1000 ms, shown as 1 s, 40 bins. The labels start
// d = 16 pixels before their tick for a shown step above 25, else 24.
TEST_F(CorrelogramWindows, TickLabelsOfEveryPanelCarryTheirUnit) {
  struct Grid {
    const char* name;
    std::vector<int32_t> x0s;
    int32_t ppb;
  };
  const std::vector<Grid> grids{
      {"pair", {12, 125, 238}, 1}, {"pair, no third", {12, 125}, 1}, {"subclusters", {13, 127, 241}, 1},
      {"cluster", {13}, 2}};
  struct Width {
    float w;
    int32_t off, d;  // in bins at one pixel per bin
    const char *plus, *minus;
  };
  const Width widths[] = {{0.5f, 40, 24, "  20 ms", " -20"}, {2.0f, 25, 16, "  50 ms", " -50"},
                          {25.0f, 40, 24, "   1s  ", "  -1"}};
  for (const Grid& grid : grids)
    for (const Width& wd : widths) {
      SCOPED_TRACE(std::string(grid.name) + ", width " + std::to_string(wd.w));
      const auto row = row_tick_labels(correlogram_tick_step(wd.w), wd.w, grid.x0s, grid.ppb);
      ASSERT_EQ(row.size(), grid.x0s.size());
      for (size_t k = 0; k < row.size(); ++k) {
        const int32_t zero = grid.x0s[k] + 50 * grid.ppb, off = wd.off * grid.ppb;
        EXPECT_EQ(row[k][0].text, wd.plus) << k;
        EXPECT_EQ(row[k][0].x, zero + off + 1 - wd.d) << k;
        EXPECT_EQ(row[k][1].text, "0") << k;
        EXPECT_EQ(row[k][1].x, zero - 3) << k;
        EXPECT_EQ(row[k][2].text, wd.minus) << k;
        EXPECT_EQ(row[k][2].x, zero - off + 1 - wd.d) << k;
      }
    }
  // The first panel of the pair grid at 0.5 ms, worked out: zero lag at
  // 12 + 50 = 62, the labels at 62 + 40 + 1 - 24 = 79, 59 and 62 - 40 + 1 - 24.
  const auto first = row_tick_labels(20.0f, 0.5f, {12, 125, 238}, 1)[0];
  EXPECT_EQ(first[0].x, 79);
  EXPECT_EQ(first[1].x, 59);
  EXPECT_EQ(first[2].x, -1);
  EXPECT_TRUE(row_tick_labels(1.0f, 0.0f, {12, 125}, 1).empty());
}

}  // namespace
