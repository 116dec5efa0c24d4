// Tests of the shared display services: the cluster colour table and the
// colour rules, axis limits and the scale bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <set>
#include <thread>
#include <vector>

#include "displays/display_colours.h"
#include "core/display_settings.h"
#include "displays/window_text.h"
#include "graphics/off_screen_image.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "core/program_state.h"
#include "numerics/random_numbers.h"

namespace {

// Packs red into the lowest byte, so rgb(0, 0, 255) is 0xFF0000. Nothing is masked: each part must
// lie in 0..255 or it spills into its neighbour.
int32_t rgb(int r, int g, int b) { return r | (g << 8) | (b << 16); }

TEST(ClusterColours, TableHoldsTheMixesOnceThenRandomColours) {
  const auto& t = cluster_colour_table();
  std::set<int32_t> mixes;
  std::set<int32_t> levels(cluster_colour_levels.begin(), cluster_colour_levels.end());
  for (int k = 1; k <= 214; ++k) {
    int32_t c = t[size_t(k)];
    // A mix may be neither black nor white; white is the colour that number 0 gets in the rules
    // tested below.
    EXPECT_NE(c, 0) << k;
    EXPECT_NE(c, 0xFFFFFF) << k;
    EXPECT_TRUE(levels.count(c & 255) && levels.count((c >> 8) & 255) && levels.count((c >> 16) & 255)) << k;
    mixes.insert(c);
  }
  // The set drops duplicates, so 214 entries after 214 insertions prove that no mix occurs twice.
  EXPECT_EQ(mixes.size(), 214u);
  // The unsigned cast makes a negative entry fail too: -1 becomes 0xFFFFFFFF, above the limit.
  for (int k = 215; k <= 4000; ++k) EXPECT_LE(uint32_t(t[size_t(k)]), 0xFFFFFFu) << k;
  // Red, green and blue are pinned to 1, 2 and 3 by the one pass after the
  // shuffle (as this table's order has them).
  EXPECT_EQ(t[1], rgb(255, 0, 0));
  EXPECT_EQ(t[2], rgb(0, 255, 0));
  EXPECT_EQ(t[3], rgb(0, 0, 255));
  EXPECT_EQ(cluster_colour(1), t[1]);
}

// The table depends on nothing the building thread drew before: built on
// a fresh thread, on this thread after other draws, and lazily, it is the
// same, and the builder leaves this thread's generator where it was.
TEST(ClusterColours, SameTableWhateverTheThreadDrewBefore) {
  using Table = std::array<int32_t, cluster_colour_table_size + 1>;
  Table fresh{}, after_draws{};
  // Joined at once, so the reference table is complete before the loop compares against it.
  std::thread([&] { make_cluster_colour_table(fresh); }).join();
  for (int32_t start : {-1, -5, -3}) {
    int32_t seed = start;
    for (int k = 0; k < 37; ++k) uniform_random(seed);
    // Where this thread's sequence stands before and after the build.
    UniformShuffleState before = uniform_shuffle_state();
    // A draw depends on both the seed and the shuffle state, so both are kept from before the
    // build. The draw after the build uses the state as the builder left it; the second draw puts
    // the saved state back and repeats from the same seed. They agree only if the build did not
    // disturb the sequence.
    int32_t seed_copy = seed;
    make_cluster_colour_table(after_draws);
    EXPECT_EQ(after_draws, fresh) << "after draws from seed " << start;
    float next = uniform_random(seed);
    set_uniform_shuffle_state(before);
    EXPECT_EQ(uniform_random(seed_copy), next);
  }
  EXPECT_EQ(cluster_colour_table(), fresh);
}

class ColourRules : public ::testing::Test {
 protected:
  platform::headless::ScriptedResponder r;
  platform::headless::HeadlessFrontEnd* fe = nullptr;
  void SetUp() override {
    // The front end must be in place before the unit opens. The fixture owns it, so TearDown
    // closes the unit first, then unregisters the front end and only then deletes it.
    fe = new platform::headless::HeadlessFrontEnd(&r);
    platform::set_front_end(fe);
    platform::UnitConfig cfg;
    cfg.width = 200;
    cfg.height = 200;
    platform::open_unit(77, cfg);
    set_active_graphics_unit(77);
    image_init(200, 200);
    // Gives each entry its own recognisable colour: entry 5 is (5, 10, 15).
    for (int k = 1; k <= 10; ++k) subcluster_colours[size_t(k)] = uint32_t(rgb(k, 2 * k, 3 * k));
  }
  void TearDown() override {
    platform::close_unit(77);
    set_active_graphics_unit(-1);
    platform::set_front_end(nullptr);
    delete fe;
  }
};

TEST_F(ColourRules, ClusterNumberAndPlotColours) {
  // Image and window start from different colours, so a call that sets just one of them shows up.
  image_set_colour(rgb(1, 1, 1));
  window_set_colour(rgb(2, 2, 2));
  set_cluster_number_colour(0);
  EXPECT_EQ(off_screen_image.image_colour, 0xFFFFFF);
  EXPECT_EQ(window_colour(), 0xFFFFFF);
  set_cluster_number_colour(7);
  EXPECT_EQ(off_screen_image.image_colour, cluster_colour(7));
  EXPECT_EQ(window_colour(), cluster_colour(7));
  // A number past the last cluster changes nothing: the colour of 7 stays.
  set_cluster_number_colour(max_clusters + 1);
  EXPECT_EQ(off_screen_image.image_colour, cluster_colour(7));

  // 0, 5, 9 and 100 colour the image alone, 100 taking subcluster entry 10. The number 10 itself
  // is a cluster colour and sets both; one past max_clusters sets neither.
  struct Case {
    int32_t k;
    int32_t image, window;
  } cases[] = {
      {0, 0xFFFFFF, rgb(2, 2, 2)},
      {5, rgb(5, 10, 15), rgb(2, 2, 2)},
      {9, rgb(9, 18, 27), rgb(2, 2, 2)},
      {100, rgb(10, 20, 30), rgb(2, 2, 2)},
      {10, cluster_colour(10), cluster_colour(10)},
      {max_clusters + 1, rgb(1, 1, 1), rgb(2, 2, 2)},
  };
  for (const Case& c : cases) {
    // Reset for each case, or the colour left by the case before would hide a call that does
    // nothing.
    image_set_colour(rgb(1, 1, 1));
    window_set_colour(rgb(2, 2, 2));
    set_cluster_plot_colour(c.k);
    EXPECT_EQ(off_screen_image.image_colour, c.image) << c.k;
    EXPECT_EQ(window_colour(), c.window) << c.k;
  }
}

TEST_F(ColourRules, ScaleBarOfA200PixelWindow) {
  pixels_per_uv = 0.5f;
  pixels_per_msec = 150.0f;
  image_clear(0xFFFFFF);
  draw_scale_bars(200, 200);
  // The upright bar runs from row 184 to 134, 50 pixels or 100 µV at 0.5 px/µV; the level one runs
  // from column 15 to 90, 75 pixels or 0.5 ms at 150 px/ms. The white pixels checked lie one past
  // each end.
  EXPECT_EQ(image_get_pixel(15, 184), 0);
  EXPECT_EQ(image_get_pixel(15, 134), 0);
  EXPECT_EQ(image_get_pixel(15, 133), 0xFFFFFF);
  EXPECT_EQ(image_get_pixel(90, 184), 0);
  EXPECT_EQ(image_get_pixel(91, 184), 0xFFFFFF);
  image_show();
  window_set_colour(0);
  draw_scale_bar_labels(200, 200);  // window text only: the image is untouched
  EXPECT_EQ(image_get_pixel(50, 190), 0xFFFFFF);
}

// Both new limits are whole multiples of the step: 47.9 and 3.2 become 50 and 0 in steps of 10.
// Equal inputs still give a range with height, and 5.05 shows that the upper limit may end
// slightly below the value given.
TEST(AxisLimits, WorkedCases) {
  struct Case {
    float upper, lower;
    float new_upper, new_lower, step;
  } cases[] = {
      {0, 0, 1, -1.5f, 0.5f},     {47.9f, 3.2f, 50, 0, 10},    {18, 12, 20, 10, 2.5f},
      {5.05f, 0, 5, 0, 2.5f},     {100, -100, 100, -150, 50},  {-3, -7.3f, -3, -8, 1},
      {0.37f, 0.31f, 0.375f, 0.3f, 0.025f},
  };
  for (const Case& c : cases) {
    // The limits are changed in place, so copies keep the inputs for the failure messages.
    float u = c.upper, l = c.lower, step = 0, first = 0;
    nice_axis_limits(u, l, step, first);
    EXPECT_NEAR(u, c.new_upper, 1e-5f) << c.upper << " " << c.lower;
    EXPECT_NEAR(l, c.new_lower, 1e-5f) << c.upper << " " << c.lower;
    EXPECT_NEAR(step, c.step, 1e-6f) << c.upper << " " << c.lower;
    EXPECT_EQ(first, l);
  }
}

}  // namespace
