// The correlogram grids of window 48 (a pair's autocorrelograms and
// cross-correlogram, two subclusters, the current cluster's
// autocorrelograms at the three preset widths): each opens the window and
// draws bars where the trains have their intervals; the pair grid's window
// is wide enough for its third title; the tick labels of neighbouring
// panels never run into each other. BW_TEST_PNG_DIR keeps the pictures.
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

// Under every grid of window 48 and at every preset width, the rightmost
// label of a panel ends at least 4 pixels before the next panel's leftmost
// label starts; the unit is dropped only where it would crowd, and the last
// panel of a row always shows it.
TEST_F(CorrelogramWindows, TickLabelsOfNeighbouringPanelsKeepClear) {
  struct Grid {
    const char* name;
    std::vector<int32_t> x0s;
    int32_t ppb;
  };
  const std::vector<Grid> grids{
      {"pair", {12, 125, 238}, 1}, {"pair, no third", {12, 125}, 1}, {"subclusters", {13, 127, 241}, 1},
      {"cluster", {13}, 2}};
  bool some_unit_dropped = false;
  for (const Grid& grid : grids)
    for (int32_t i = 1; i <= 3; ++i) {
      const float w = correlogram_binwidths[size_t(i)];
      const float step = correlogram_tick_step(w);
      SCOPED_TRACE(std::string(grid.name) + ", width " + std::to_string(w));
      const auto row = row_tick_labels(step, w, grid.x0s, grid.ppb);
      ASSERT_EQ(row.size(), grid.x0s.size());
      const std::string unit = step >= 1000.0f ? "s  " : " ms";
      for (size_t k = 0; k < row.size(); ++k) {
        const TickLabel& right = row[k][0];
        const bool has_unit = right.text.ends_with(unit);
        EXPECT_NE(row[k][2].text.find('-'), std::string::npos) << "the left label is the negative step";
        if (k + 1 == row.size()) {
          EXPECT_TRUE(has_unit) << right.text;
          continue;
        }
        const TickLabel& next_left = row[k + 1][2];
        EXPECT_LE(tick_label_ink(right).right + 4, tick_label_ink(next_left).left)
            << "'" << right.text << "' runs into '" << next_left.text << "'";
        if (!has_unit) {
          some_unit_dropped = true;
          const TickLabel with = panel_tick_labels(step, w, grid.x0s[k], grid.ppb, true)[0];
          EXPECT_GT(tick_label_ink(with).right + 4, tick_label_ink(next_left).left) << "dropped although it fits";
        }
      }
    }
  EXPECT_TRUE(some_unit_dropped) << "the narrowest rows would crowd with their units";
  EXPECT_TRUE(row_tick_labels(1.0f, 0.0f, {12, 125}, 1).empty());
}

}  // namespace
