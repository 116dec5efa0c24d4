// The correlogram grids of window 48 (a pair's autocorrelograms and
// cross-correlogram, two subclusters, the current cluster's
// autocorrelograms at the three preset widths): each opens the window and
// draws bars where the trains have their intervals. BW_TEST_PNG_DIR keeps
// the pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "analyses/correlogram_displays.h"
#include "core/cluster_arrays.h"
#include "core/pair_settings.h"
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

}  // namespace
