// Tests of the graph layout: automatic ranges, steps and minor ticks from
// the data on linear, logarithmic and probability axes, the checks that a
// page can be drawn, the axis transform and the tick values of each axis.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/graph.h"
#include "graphics/graph_state.h"
#include "graphics/off_screen_image.h"

namespace {

// One set of points with the given x values (y = 1) on the x axis.
void one_set(const std::vector<float>& xs, int32_t scale) {
  // The defaults come first, because they would overwrite the values set below.
  init_graph_defaults();
  GraphState& g = graph_state;
  for (size_t i = 0; i < xs.size(); ++i) {
    // Sets and points count from 1, so xs[0] becomes point 1.
    g.graph_x[1][i + 1] = xs[i];
    g.graph_y[1][i + 1] = 1.0f;
  }
  g.set_last_point[1] = int32_t(xs.size());
  // The set is counted even when xs is empty, since layout_graph gives up at once on a graph
  // without sets.
  g.graph_n_sets = 1;
  g.graph_x_scale = scale;
  g.graph_y_scale = 0;
}

// scale is 0 for linear, 1 for logarithmic and 2 for probability. On a logarithmic axis step is
// the factor from one tick to the next, so 10 means one tick per decade.
struct AutoscaleCase {
  const char* what;
  std::vector<float> xs;
  int32_t scale;
  float min, max, step;
  int32_t minor;
};

// Linear limits land on multiples of the step: 0..7.3 with step 2.5 ends at 7.5. A positive
// minimum below half the maximum is replaced by 0, as for 2..9, and equal values get 1 on either
// side, so 5 gives 4..6. On a logarithmic axis 3..2000 grows to 1..10000, while 100.5 is close
// enough to 100 for the maximum to stay there. The probability axis spans 1..99 although the data
// cover only 30..40.
TEST(GraphLayout, AutoscalingFromTheData) {
  const AutoscaleCase cases[] = {
      {"0..7.3", {0.0f, 7.3f}, 0, 0.0f, 7.5f, 2.5f, 0},
      {"-3.2..-0.5", {-3.2f, -0.5f}, 0, -3.5f, -0.5f, 0.5f, 0},
      {"2..9 starts at 0", {2.0f, 9.0f}, 0, 0.0f, 10.0f, 2.5f, 0},
      {"0.37..0.52", {0.37f, 0.52f}, 0, 0.35f, 0.55f, 0.05f, 0},
      {"all equal to 5", {5.0f, 5.0f}, 0, 4.0f, 6.0f, 0.5f, 0},
      {"log single 5", {5.0f}, 1, 2.0f, 16.0f, 2.0f, 0},
      {"log 3..2000", {3.0f, 2000.0f}, 1, 1.0f, 10000.0f, 10.0f, 8},
      {"log 1..1.5", {1.0f, 1.5f}, 1, 1.0f, 2.0f, 2.0f, 0},
      {"log 1e-3..1e5", {1e-3f, 1e5f}, 1, 1e-4f, 1e6f, 100.0f, 9},
      {"log max just above a power", {1.0f, 100.5f}, 1, 1.0f, 100.0f, 10.0f, 8},
      {"probability", {30.0f, 40.0f}, 2, 1.0f, 99.0f, 10.0f, 0},
      {"no point, default range", {}, 0, 0.0f, 10.0f, 1.0f, 0},
  };
  for (const AutoscaleCase& c : cases) {
    one_set(c.xs, c.scale);
    bool xb = false, yb = false, pb = false;
    layout_graph(xb, yb, pb);
    const GraphState& g = graph_state;
    SCOPED_TRACE(c.what);
    // The absolute term is needed where the expected limit is 0, which would leave a purely
    // relative tolerance of nothing.
    EXPECT_NEAR(g.graph_x_min, c.min, std::fabs(c.min) * 1e-5 + 1e-6);
    EXPECT_NEAR(g.graph_x_max, c.max, std::fabs(c.max) * 1e-5 + 1e-6);
    EXPECT_NEAR(g.graph_x_tick_step, c.step, c.step * 1e-5);
    if (c.scale != 2) EXPECT_EQ(g.graph_x_first_tick, g.graph_x_min);
    else EXPECT_EQ(g.graph_x_first_tick, 10.0f);
    EXPECT_EQ(g.graph_x_minor_ticks, c.minor);
  }
  // No point and an empty range: the extent 0..9 is used.
  one_set({}, 0);
  // With autoscaling on and no data, a usable range is kept, as in the last case above; equal
  // limits are not usable and are replaced.
  graph_state.graph_x_min = graph_state.graph_x_max = 5.0f;
  bool xb, yb, pb;
  layout_graph(xb, yb, pb);
  EXPECT_EQ(graph_state.graph_x_min, 0.0f);
  EXPECT_EQ(graph_state.graph_x_max, 10.0f);
  EXPECT_EQ(graph_state.graph_x_tick_step, 2.5f);
}

TEST(GraphLayout, BarSetsWidenTheExtentOfLaterSets) {
  one_set({1.0f, 3.0f}, 0);
  GraphState& g = graph_state;
  g.set_symbol_type[1] = 11;
  // Half the width is added on each side: 1 - 0.5 = 0.5 at the left and 8 + 0.5 = 8.5 at the
  // right, which multiples of 2.5 enclose as 0..10.
  g.set_bar_width[1] = 1.0f;
  g.graph_x[2][1] = 8.0f;
  g.set_last_point[2] = 1;
  g.graph_n_sets = 2;
  g.graph_set_order[2] = 2;
  bool xb, yb, pb;
  layout_graph(xb, yb, pb);
  // Extent 0.5..8.5 (the curve set after the bars is widened too).
  EXPECT_EQ(g.graph_x_min, 0.0f);
  EXPECT_EQ(g.graph_x_max, 10.0f);
  EXPECT_EQ(g.graph_x_tick_step, 2.5f);
}

TEST(GraphLayout, MissingPointsAreSkipped) {
  one_set({2.0f, missing_point_mark, 4.0f, -3.4028235e38f}, 0);
  // Leaves out the fourth point, whose huge value is no missing mark and would stretch the axis.
  // The 4 behind the missing point must still be found.
  graph_state.set_last_point[1] = 3;
  bool xb, yb, pb;
  layout_graph(xb, yb, pb);
  EXPECT_EQ(graph_state.graph_x_max, 4.0f);  // 2..4: step 0.5, 2 is not below half of 4
  EXPECT_EQ(graph_state.graph_x_min, 2.0f);
  EXPECT_TRUE(is_missing_point(missing_point_mark));
  EXPECT_FALSE(is_missing_point(-3.4028235e38f));  // the most negative finite value is a value
}

TEST(GraphLayout, ChecksAndTheirFlags) {
  // No sets: false, flags not written.
  init_graph_defaults();
  // Starting from true makes any write of false visible.
  bool xb = true, yb = true, pb = true;
  EXPECT_FALSE(layout_graph(xb, yb, pb));
  EXPECT_TRUE(xb && yb && pb);

  struct Case {
    const char* what;
    void (*setup)();
    bool x_bad, y_bad, page_bad;
  };
  const Case cases[] = {
      {"plain", [] {}, false, false, false},
      {"log step 1", [] {
         graph_state.graph_x_scale = 1;
         // Autoscaling would replace the step under test. Multiplying by a step of 1 never moves
         // on from the first tick.
         graph_state.graph_autoscale_x = false;
         graph_state.graph_x_min = graph_state.graph_x_first_tick = 1.0f;
         graph_state.graph_x_max = 100.0f;
         graph_state.graph_x_tick_step = 1.0f;
       }, true, false, false},
      {"log x with a label at x = 0", [] {
         graph_state.graph_x_scale = 1;
         // The points are all positive, so the label at 0, which has no logarithm, is what spoils
         // the axis.
         graph_state.set_label_len[1] = 1;
         graph_state.set_label_x[1] = 0.0f;
       }, true, false, false},
      {"log y with a non-positive point", [] {
         graph_state.graph_y_scale = 1;
         graph_state.graph_y[1][2] = 0.0f;
       }, false, true, false},
      {"zero axis length", [] { graph_state.graph_y_axis_length = 0.0f; }, false, false, true},
      {"empty fixed range", [] {
         graph_state.graph_autoscale_y = false;
         graph_state.graph_y_min = graph_state.graph_y_max = 3.0f;
       }, false, false, true},
  };
  for (const Case& c : cases) {
    one_set({1.0f, 2.0f, 5.0f}, 0);
    c.setup();
    // The flags still hold the values of the round before, so an expected false also shows that
    // layout_graph clears them.
    bool ok = layout_graph(xb, yb, pb);
    EXPECT_EQ(xb, c.x_bad) << c.what;
    EXPECT_EQ(yb, c.y_bad) << c.what;
    EXPECT_EQ(pb, c.page_bad) << c.what;
    EXPECT_EQ(ok, !(c.x_bad || c.y_bad || c.page_bad)) << c.what;
  }
}

TEST(GraphLayout, PageGeometry) {
  one_set({1.0f, 2.0f}, 0);
  GraphState& g = graph_state;
  g.graph_width_px = 800;
  g.graph_height_px = 600;
  bool xb, yb, pb;
  ASSERT_TRUE(layout_graph(xb, yb, pb));
  EXPECT_FLOAT_EQ(g.graph_px_per_unit_x, 1250.0f / 13.0f);
  // 800 pixels at about 96.15 per unit are 8.32 units, so the origin is 0.6 * (8.32 - 4) = 2.592;
  // vertically it is 0.6 * (6.24 - 3) = 1.944.
  EXPECT_NEAR(g.graph_x_origin, 0.6 * (800.0 / (1250.0 / 13.0) - 4.0), 1e-5);
  EXPECT_NEAR(g.graph_y_origin, 0.6 * (600.0 / (1250.0 / 13.0) - 3.0), 1e-5);
}

TEST(GraphLayout, Transform) {
  bool in_gap = true;
  // 5 is halfway along 0..10: half of the length 4 plus the origin 1 gives 3. Equal gap limits
  // mean no gap.
  EXPECT_FLOAT_EQ(graph_transform(5.0f, 0.0f, 10.0f, 4.0f, 1.0f, 0.0f, 0.0f, 0, in_gap), 3.0f);
  EXPECT_FALSE(in_gap);
  // 100 lies two decades into the four of 1..10000, hence half the length.
  EXPECT_FLOAT_EQ(graph_transform(100.0f, 1.0f, 10000.0f, 4.0f, 0.0f, 0.0f, 0.0f, 1, in_gap), 2.0f);
  EXPECT_NEAR(graph_transform(50.0f, 1.0f, 99.0f, 4.0f, 0.0f, 0.0f, 0.0f, 2, in_gap), 2.0f, 1e-3);
  // 0 and 100 per cent map to finite places just outside the ends.
  float lo = graph_transform(0.0f, 1.0f, 99.0f, 4.0f, 0.0f, 0.0f, 0.0f, 2, in_gap);
  float hi = graph_transform(120.0f, 1.0f, 99.0f, 4.0f, 0.0f, 0.0f, 0.0f, 2, in_gap);
  EXPECT_TRUE(std::isfinite(lo) && lo < 0.0f && lo > -2.0f);
  EXPECT_TRUE(std::isfinite(hi) && hi > 4.0f && hi < 6.0f);
  EXPECT_EQ(graph_transform(5.0f, 0.0f, 10.0f, 4.0f, 0.0f, 0.0f, 0.0f, 7, in_gap), 0.0f);
  // A value inside the gap is drawn at the gap's start.
  EXPECT_FLOAT_EQ(graph_transform(5.0f, 0.0f, 10.0f, 4.0f, 0.0f, 4.0f, 6.0f, 0, in_gap), 2.0f);
  // The gap 4..6 takes its 2 units out of the scale, leaving 8 for the length 4, so its start lies
  // at 4 / 8 * 4 = 2.
  EXPECT_TRUE(in_gap);
}

// ticks lists only the leading values to compare, while count is the full number drawn.
struct TickCase {
  const char* what;
  int32_t scale;
  float min, max, first, step;
  std::vector<float> ticks;
  int32_t count;
};

// 0..1000 by 1 would need 1001 ticks, but drawing stops at 100. The probability ticks are a fixed
// series that ignores the first tick and step of 10.
TEST(GraphLayout, TickValues) {
  const TickCase cases[] = {
      {"linear 0..10 by 2.5", 0, 0, 10, 0, 2.5f, {0, 2.5f, 5, 7.5f, 10}, 5},
      {"log 1..10000", 1, 1, 10000, 1, 10, {1, 10, 100, 1000, 10000}, 5},
      {"probability", 2, 1, 99, 10, 10, {2, 5, 10, 25, 50, 75, 90, 95, 98}, 9},
      {"at most 100", 0, 0, 1000, 0, 1, {0, 1, 2}, 100},
  };
  for (const TickCase& c : cases) {
    init_graph_defaults();
    GraphState& g = graph_state;
    set_active_graphics_unit(-1);
    // draw_x_ticks paints while it works out the values, so it needs an image, here one without a
    // window.
    image_init(800, 600);
    g.graph_x_scale = c.scale;
    g.graph_x_min = c.min;
    g.graph_x_max = c.max;
    g.graph_x_first_tick = c.first;
    g.graph_x_tick_step = c.step;
    draw_x_ticks();
    EXPECT_EQ(g.graph_x_tick_count, c.count) << c.what;
    for (size_t i = 0; i < c.ticks.size(); ++i) EXPECT_FLOAT_EQ(g.graph_x_tick_values[i + 1], c.ticks[i]) << c.what;
  }
}

}  // namespace
