// Tests of the graph drawing primitives and the driver: colours, anti-
// aliased graph lines and dots, marker shapes and symbols, bars and fill
// patterns, error bars, and how the driver passes over missing points,
// breaks lines and orders the sets.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "graphics/graph.h"
#include "graphics/graph_state.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_units.h"
#include "platform/headless/headless.h"
#include "platform/units.h"

namespace {

constexpr int32_t white = 0xFFFFFF;

// A page of w x h pixels at 100 pixels per page unit, cleared to white.
void page(int w, int h) {
  init_graph_defaults();
  set_active_graphics_unit(-1);
  image_init(w, h);
  image_clear(white);
  GraphState& g = graph_state;
  g.graph_width_px = w;
  g.graph_height_px = h;
  g.graph_px_per_unit_x = g.graph_px_per_unit_y = 100.0f;
}

int painted() {
  int n = 0;
  for (int y = 1; y <= off_screen_image.image_height; ++y)
    for (int x = 1; x <= off_screen_image.image_width; ++x)
      if (image_get_pixel(x, y) != white) ++n;
  return n;
}

TEST(GraphColours, IndexTable) {
  init_graph_defaults();
  const std::pair<int32_t, int32_t> cases[] = {{0, 0xFFFFFF}, {1, 0x000000}, {4, 0x2A22CD}, {10, 0xAF7700},
                                               {15, 0x404040}};
  for (auto [index, colour] : cases) {
    image_set_colour(0x123456);
    graph_set_colour(index);
    EXPECT_EQ(off_screen_image.image_colour, colour) << index;
  }
  for (int32_t bad : {16, -1}) {
    image_set_colour(0x123456);
    graph_set_colour(bad);
    EXPECT_EQ(off_screen_image.image_colour, 0x123456) << bad;
  }
  graph_set_background_colour();
  EXPECT_EQ(off_screen_image.image_colour, scheme_background_colour());
}

TEST(GraphLines, SolidSegmentIsBlendedAndExtended) {
  page(100, 100);
  image_set_colour(0);
  graph_set_line_style_real(1, 1, 2.0f);
  graph_move_to(0.2f, 0.5f);
  graph_line_to(0.8f, 0.5f);
  EXPECT_FLOAT_EQ(off_screen_image.image_dash_phase, 60.0f);
  EXPECT_EQ(graph_state.graph_pen_x, 0.8f);
  // Page y 0.5 lies at pixel 51 counted upwards; the band of width 2 covers
  // the upward pixels 50 and 51, image rows 50 and 49.
  EXPECT_EQ(image_get_pixel(50, 49), 0);
  EXPECT_EQ(image_get_pixel(50, 50), 0);
  EXPECT_EQ(image_get_pixel(50, 48), white);
  EXPECT_EQ(image_get_pixel(50, 51), white);
  // Beyond the end by a quarter pixel: partly covered.
  int32_t end = image_get_pixel(80, 49);
  EXPECT_NE(end, white);
  EXPECT_NE(end, 0);
}

TEST(GraphLines, SegmentLeavingTheImageIsDroppedWhole) {
  page(100, 100);
  image_set_colour(0);
  graph_set_line_style_real(1, 1, 1.0f);
  graph_move_to(0.5f, 0.5f);
  graph_line_to(1.5f, 0.5f);
  EXPECT_EQ(painted(), 0);
  EXPECT_EQ(graph_state.graph_pen_x, 0.5f);
  EXPECT_EQ(off_screen_image.image_dash_phase, 0.0f);
  // The same point as target changes nothing.
  graph_line_to(0.5f, 0.5f);
  EXPECT_EQ(off_screen_image.image_dash_phase, 0.0f);
}

TEST(GraphLines, DashesRunOnAndDotsFallInTheGaps) {
  page(200, 100);
  image_set_colour(0);
  graph_set_line_style_real(2, 8, 1.0f);
  graph_move_to(0.1f, 0.5f);
  graph_line_to(0.15f, 0.5f);  // 5 pixels
  graph_line_to(0.6f, 0.5f);
  // Dash 0..8 from the start (x 10..18), gap 8..16 (x 18..26), dash again.
  EXPECT_NE(image_get_pixel(16, 49), white);
  EXPECT_EQ(image_get_pixel(21, 49), white);
  EXPECT_NE(image_get_pixel(30, 49), white);

  // Style 4: dots 12, 28, 44 pixels from the start, in the gaps.
  page(200, 100);
  image_set_colour(0);
  graph_set_line_style_real(4, 8, 1.0f);
  graph_move_to(0.1f, 0.5f);
  graph_line_to(0.9f, 0.5f);
  for (int x : {22, 38, 54}) EXPECT_NE(image_get_pixel(x, 49), white) << x;
  for (int x : {19, 25, 35, 41}) EXPECT_EQ(image_get_pixel(x, 49), white) << x;

  // Style 3 with phase 0: the first dot one dash length from the start.
  page(200, 100);
  image_set_colour(0);
  graph_set_line_style_real(3, 8, 1.0f);
  graph_move_to(0.1f, 0.5f);
  graph_line_to(0.9f, 0.5f);
  EXPECT_EQ(image_get_pixel(10, 49), white);
  EXPECT_NE(image_get_pixel(18, 49), white);
}

TEST(GraphLines, PenDotAndRing) {
  page(100, 100);
  image_set_colour(0);
  graph_move_to(0.5f, 0.5f);
  graph_pen_dot(0.0f);
  EXPECT_EQ(painted(), 0);
  graph_pen_dot(3.0f);
  EXPECT_EQ(image_get_pixel(50, 49), 0);  // centre (50, 51 upwards)
  EXPECT_EQ(image_get_pixel(50, 44), white);
  EXPECT_EQ(off_screen_image.image_colour, 0);

  // A ring of radius 10 covers radii 8 to 11 around its centre.
  page(100, 100);
  image_set_colour(0);
  graph_move_to(0.5f, 0.5f);
  graph_pen_ring(10.0f);
  EXPECT_EQ(image_get_pixel(50, 49), white);  // the centre stays clear
  EXPECT_NE(image_get_pixel(60, 49), white);  // 9.5 pixels right of centre: on the ring
  EXPECT_EQ(image_get_pixel(63, 49), white);
}

TEST(GraphShapes, PixelFills) {
  page(20, 20);
  image_set_colour(0);
  int32_t x1 = 5, y1 = 9, x2 = 7, y2 = 3;
  image_fill_rect_by_pixels(x1, y1, x2, y2);
  EXPECT_EQ(painted(), 3 * 7);
  EXPECT_EQ(image_get_pixel(5, 3), 0);
  EXPECT_EQ(image_get_pixel(7, 9), 0);
  page(20, 20);
  image_set_colour(0);
  x1 = 7, y1 = 3, x2 = 5, y2 = 9;
  image_fill_rect_by_pixels(x1, y1, x2, y2);
  EXPECT_EQ(painted(), 0);
  EXPECT_FALSE(image_point_outside(0, 0));
  EXPECT_FALSE(image_point_outside(20, 20));
  EXPECT_TRUE(image_point_outside(-1, 0));
  EXPECT_TRUE(image_point_outside(21, 0));
  // A disc of radius 2 around (10, 10).
  page(20, 20);
  image_set_colour(0);
  x1 = 8, y1 = 8, x2 = 12, y2 = 12;
  image_fill_disc(x1, y1, x2, y2);
  EXPECT_EQ(painted(), 13);
}

TEST(GraphShapes, StarIsSymmetricAndTriangleHasItsExtent) {
  for (float r : {3.0f, 6.0f, 10.0f, 15.5f}) {
    page(60, 60);
    image_set_colour(0);
    image_fill_star(r, 30, 30);
    for (int y = 1; y <= 60; ++y)
      for (int d = 1; d < 30; ++d) ASSERT_EQ(image_get_pixel(30 - d, y), image_get_pixel(30 + d, y)) << r;
    EXPECT_EQ(image_get_pixel(30, 30 - int(r) + 1), 0);  // the top point
  }
  page(60, 60);
  image_set_colour(0);
  image_fill_triangle(10.0f, 30, 30, 90.0f);  // apex down
  int lowest = 0, highest = 99;
  for (int y = 1; y <= 60; ++y)
    for (int x = 1; x <= 60; ++x)
      if (image_get_pixel(x, y) == 0) lowest = std::max(lowest, y - 30), highest = std::min(highest, y - 30);
  EXPECT_EQ(lowest, 5);    // apex about 5.77 below the centre
  EXPECT_EQ(highest, -2);  // flat side about 2.9 above it
}

TEST(GraphSymbols, CodesAndTheirEffects) {
  page(100, 100);
  image_set_colour(0);
  graph_state.graph_pen_x = 0.3f;
  draw_graph_symbol(0, 0.5f, 0.5f, 5);
  draw_graph_symbol(3, 0.5f, 0.5f, 0);
  EXPECT_EQ(graph_state.graph_pen_x, 0.3f);
  for (int32_t code : {16, 18, 40}) {
    draw_graph_symbol(code, 0.5f, 0.5f, 5);
    EXPECT_EQ(graph_state.graph_pen_x, 0.5f);
  }
  EXPECT_EQ(painted(), 0);
  draw_graph_symbol(3, -0.01f, 0.5f, 5);  // centre pixel left of the image
  EXPECT_EQ(painted(), 0);
  draw_graph_symbol(4, 0.5f, 0.5f, 20);
  EXPECT_EQ(off_screen_image.image_line_width, 2.5f);
  draw_graph_symbol(1033, 0.5f, 0.5f, 25);
  EXPECT_EQ(off_screen_image.image_line_width, 3.0f);
  EXPECT_EQ(off_screen_image.image_colour, 0);

  // Every symbol code draws something around its centre.
  for (int32_t code : {1, 2, 3, 4, 5, 6, 7, 8, 9, 17, 20, 21, 22, 23, 30, 31, 32, 33, 34, 35, 1032, 1033}) {
    page(100, 100);
    image_set_colour(0);
    draw_graph_symbol(code, 0.5f, 0.5f, 9);
    EXPECT_GT(painted(), 0) << code;
    EXPECT_EQ(off_screen_image.image_colour, 0) << code;
  }
}

TEST(GraphSymbols, OpenSymbolsShowTheBackgroundInside) {
  page(100, 100);
  image_set_colour(0x00FF00);
  int32_t x1 = 30, y1 = 70, x2 = 70, y2 = 30;
  image_fill_rect(x1, y1, x2, y2);
  image_set_colour(0);
  draw_graph_symbol(9, 0.5f, 0.5f, 15);
  EXPECT_EQ(image_get_pixel(50, 50), white);
  EXPECT_EQ(image_get_pixel(40, 40), 0x00FF00);
  draw_graph_symbol(5, 0.5f, 0.5f, 15);
  EXPECT_EQ(image_get_pixel(50, 50), 0);
}

TEST(GraphBars, PatternsAndSeparateBars) {
  page(40, 40);
  image_set_colour(0);
  select_fill_pattern(3);
  image_fill_rect_pattern(1, 1, 8, 8);
  for (int y = 1; y <= 8; ++y)
    for (int x = 1; x <= 8; ++x) ASSERT_EQ(image_get_pixel(x, y), ((x + y) % 2 == 0) ? 0 : white) << x << "," << y;
  EXPECT_EQ(off_screen_image.image_colour, 0);
  select_fill_pattern(0);
  image_fill_rect_pattern(1, 1, 8, 8);
  EXPECT_EQ(painted(), 0);
  select_fill_pattern(99);
  EXPECT_EQ(graph_state.graph_fill_pattern[4], 0xFE);  // codes above 36 are 36

  // Bars at x = 1, 2, 3 of width 0.8 from 0 to 5: 0.6..1.4, 1.6..2.4, 2.6..3.4.
  page(500, 300);
  GraphState& g = graph_state;
  g.graph_x_min = 0.0f, g.graph_x_max = 4.0f, g.graph_x_axis_length = 4.0f, g.graph_x_origin = 0.5f;
  g.graph_y_min = 0.0f, g.graph_y_max = 10.0f, g.graph_y_axis_length = 2.0f, g.graph_y_origin = 0.5f;
  for (int i = 1; i <= 3; ++i) g.graph_y[1][size_t(i)] = 5.0f;
  g.set_last_point[1] = 3;
  g.set_symbol_type[1] = 10;
  g.set_bar_width[1] = 0.8f;
  g.set_symbol_colour[1] = 4;
  g.set_line_colour[1] = 0;
  g.graph_n_sets = 1;
  draw_bar_sets();
  // Page x of 1.0 is 150 px; bar 1 spans 110..190 px, rows 250 (y 0) to 150 (y 5).
  EXPECT_EQ(image_get_pixel(150, 175), 0x2A22CD);
  EXPECT_EQ(image_get_pixel(111, 245), 0x2A22CD);
  EXPECT_EQ(image_get_pixel(195, 175), white);
  EXPECT_EQ(image_get_pixel(150, 145), white);
  EXPECT_EQ(image_get_pixel(150, 255), white);
  // Outline only: no fill.
  page(500, 300);
  g.graph_x_min = 0.0f, g.graph_x_max = 4.0f, g.graph_x_axis_length = 4.0f, g.graph_x_origin = 0.5f;
  g.graph_y_min = 0.0f, g.graph_y_max = 10.0f, g.graph_y_axis_length = 2.0f, g.graph_y_origin = 0.5f;
  g.graph_y[1][1] = 5.0f;
  g.set_last_point[1] = 1;
  g.set_symbol_type[1] = 10;
  g.set_line_style[1] = 0;
  g.graph_n_sets = 1;
  draw_bar_sets();
  EXPECT_EQ(image_get_pixel(150, 175), white);
  EXPECT_EQ(image_get_pixel(100, 175), 0);  // left side at 0.5 -> 100 px
}

TEST(GraphErrorBars, EndsOnLinearAndLogarithmicAxes) {
  struct Case { int32_t scale; float y, v; float upper, lower; };
  const Case cases[] = {{0, 5.0f, 2.0f, 7.0f, 3.0f}, {0, 5.0f, -2.0f, 7.0f, 3.0f}, {1, 5.0f, 10.0f, 50.0f, 0.5f},
                        {1, 5.0f, -10.0f, 50.0f, 0.5f}};
  for (const Case& c : cases) {
    page(300, 400);
    GraphState& g = graph_state;
    g.graph_y_scale = c.scale;
    g.graph_y_min = c.scale == 1 ? 0.1f : 0.0f;
    g.graph_y_max = c.scale == 1 ? 100.0f : 10.0f;
    g.graph_y_axis_length = 3.0f;
    g.graph_y_origin = 0.5f;
    g.set_line_colour[1] = 3;
    float Y = graph_transform_y(c.y);
    draw_error_bar(1, c.y, 1.0f, Y, c.v, 1);
    int top = 400, bottom = 0;
    for (int y = 1; y <= 400; ++y)
      if (image_get_pixel(100, y) == 0) top = std::min(top, y), bottom = std::max(bottom, y);
    EXPECT_NEAR(top, 400 - graph_transform_y(c.upper) * 100.0f, 1.0) << c.scale << " " << c.v;
    EXPECT_NEAR(bottom, 400 - graph_transform_y(c.lower) * 100.0f, 1.0) << c.scale << " " << c.v;
    // Caps 5 pixels either side.
    EXPECT_EQ(image_get_pixel(95, top), 0);
    EXPECT_EQ(image_get_pixel(104, top), 0);  // 1.05 page units truncate to pixel 104
    EXPECT_EQ(image_get_pixel(106, top), white);
  }
  page(100, 100);
  image_set_colour(0x123456);
  off_screen_image.image_line_style = 3;
  draw_error_bar(1, 5.0f, 0.5f, 0.5f, 0.0f, 1);
  draw_error_bar(1, 5.0f, 0.5f, 0.5f, missing_point_mark, 1);
  graph_state.graph_error_bars = false;
  draw_error_bar(1, 5.0f, 0.5f, 0.5f, 2.0f, 1);
  EXPECT_EQ(painted(), 0);
  EXPECT_EQ(off_screen_image.image_colour, 0x123456);
  EXPECT_EQ(off_screen_image.image_line_style, 3);
}

class GraphDriver : public testing::Test {
 protected:
  void SetUp() override {
    platform::set_front_end(&fe_);
    init_graph_defaults();
    GraphState& g = graph_state;
    g.graph_autoscale_x = g.graph_autoscale_y = false;
    g.graph_x_min = 0.0f, g.graph_x_max = 6.0f, g.graph_x_tick_step = 1.0f;
    g.graph_y_min = 0.0f, g.graph_y_max = 10.0f, g.graph_y_tick_step = 2.0f;
  }
  void TearDown() override {
    platform::close_unit(51);
    set_active_graphics_unit(-1);
    platform::set_front_end(nullptr);
  }
  // Image pixel of a data point.
  int32_t at(float x, float y) {
    const GraphState& g = graph_state;
    return image_get_pixel(int32_t(graph_transform_x(x) * g.graph_px_per_unit_x),
                           int32_t(float(g.graph_height_px) - graph_transform_y(y) * g.graph_px_per_unit_y));
  }
  platform::headless::ScriptedResponder r_;
  platform::headless::HeadlessFrontEnd fe_{&r_};
};

TEST_F(GraphDriver, MissingPointsAndLineBreaks) {
  GraphState& g = graph_state;
  const float ys[5] = {2, 4, 6, 4, 2};
  for (int i = 1; i <= 5; ++i) g.graph_y[1][size_t(i)] = ys[i - 1];
  g.graph_y[1][3] = missing_point_mark;
  g.set_last_point[1] = 5;
  g.set_symbol_type[1] = 5;
  g.set_symbol_colour[1] = 4;  // red squares
  g.set_line_colour[1] = 10;   // blue line
  g.set_line_width[1] = 2;
  g.graph_n_sets = 1;
  draw_graph(600, 400);
  for (float x : {1.0f, 2.0f, 4.0f, 5.0f}) EXPECT_EQ(at(x, ys[int(x) - 1]), 0x2A22CD) << x;
  EXPECT_EQ(at(3.0f, 6.0f), white);
  EXPECT_EQ(at(3.0f, 4.0f), 0xAF7700);  // the line from point 2 straight to point 4

  // A point value of -1 ends no segment at that point.
  init_graph_defaults();
  g.graph_autoscale_x = g.graph_autoscale_y = false;
  g.graph_x_min = 0.0f, g.graph_x_max = 6.0f, g.graph_y_max = 10.0f;
  for (int i = 1; i <= 3; ++i) g.graph_y[1][size_t(i)] = 5.0f;
  g.graph_point_value[1][2] = -1.0f;
  g.graph_error_bars = false;
  g.set_last_point[1] = 3;
  g.set_symbol_type[1] = 0;
  g.set_line_width[1] = 2;
  g.graph_n_sets = 1;
  draw_graph(600, 400);
  EXPECT_EQ(at(1.5f, 5.0f), white);
  EXPECT_NE(at(2.5f, 5.0f), white);
}

TEST_F(GraphDriver, SetOrderAndPerPointColours) {
  GraphState& g = graph_state;
  for (int s = 1; s <= 3; ++s) {
    g.graph_y[size_t(s)][1] = 5.0f;
    g.set_last_point[size_t(s)] = 1;
    g.set_symbol_type[size_t(s)] = 5;
    g.set_symbol_size[size_t(s)] = 9;
  }
  g.set_symbol_colour[1] = 4;
  g.set_symbol_colour[2] = 8;
  g.set_symbol_colour[3] = 10;
  g.graph_n_sets = 3;
  g.graph_set_order[2] = 2;
  g.graph_set_order[3] = 3;
  draw_graph(600, 400);
  EXPECT_EQ(at(1.0f, 5.0f), 0x2A22CD);  // set 1 is drawn last, on top

  init_graph_defaults();
  g.graph_autoscale_x = g.graph_autoscale_y = false;
  g.graph_x_min = 0.0f, g.graph_x_max = 6.0f, g.graph_y_max = 10.0f;
  g.graph_y[1][1] = 5.0f;
  g.graph_y[1][2] = 5.0f;
  g.graph_point_value[1][1] = 4.0f;
  g.graph_point_value[1][2] = 10.0f;
  g.graph_error_bars = false;
  g.set_last_point[1] = 2;
  g.set_symbol_type[1] = -5;
  g.set_symbol_size[1] = 9;
  g.set_line_style[1] = 0;
  g.graph_n_sets = 1;
  draw_graph(600, 400);
  EXPECT_EQ(at(1.0f, 5.0f), 0x2A22CD);
  EXPECT_EQ(at(2.0f, 5.0f), 0xAF7700);
}

// The legend box is cleared to the background after the sets and covers
// the points under it; a point outside it keeps its symbol. The box is put
// with its text column (about one page unit right of its left edge, past
// the sample) over point 3.
TEST_F(GraphDriver, LegendBoxCoversThePointsUnderIt) {
  GraphState& g = graph_state;
  const float ys[5] = {2, 4, 6, 4, 2};
  for (int i = 1; i <= 5; ++i) g.graph_y[1][size_t(i)] = ys[i - 1];
  g.set_last_point[1] = 5;
  g.set_symbol_type[1] = 5;
  g.set_symbol_size[1] = 9;
  g.set_symbol_colour[1] = 4;  // red squares
  g.set_line_style[1] = 0;
  g.graph_error_bars = false;
  const std::string legend = "Unit 1, a legend long enough to reach past its point";
  g.set_legend[1] = legend;
  g.set_legend_len[1] = int32_t(legend.size());
  g.graph_n_sets = 1;
  g.graph_show_legend = false;
  draw_graph(600, 400);
  ASSERT_EQ(at(3.0f, 6.0f), 0x2A22CD);
  g.graph_legend_x = graph_transform_x(3.0f) - 1.0f;
  g.graph_legend_y = graph_transform_y(6.0f) + 0.05f;
  g.graph_show_legend = true;
  draw_graph(600, 400);
  EXPECT_EQ(at(3.0f, 6.0f), white);
  EXPECT_EQ(at(1.0f, 2.0f), 0x2A22CD);
  EXPECT_EQ(at(5.0f, 2.0f), 0x2A22CD);
}

TEST_F(GraphDriver, NoSetsOpensTheWindowAndDrawsNothing) {
  graph_state.graph_n_sets = 0;
  draw_graph(300, 200);
  ASSERT_TRUE(platform::unit_is_open(51));
  platform::Canvas c = platform::copy_unit_canvas(51);
  std::set<uint32_t> colours(c.pixels.begin(), c.pixels.end());
  EXPECT_EQ(colours.size(), 1u);
}

TEST_F(GraphDriver, HistogramStaircaseOutline) {
  GraphState& g = graph_state;
  for (int i = 1; i <= 3; ++i) g.graph_y[1][size_t(i)] = 4.0f;
  g.set_last_point[1] = 3;
  g.set_symbol_type[1] = 11;
  g.set_symbol_colour[1] = 13;
  g.set_line_colour[1] = 4;
  g.graph_n_sets = 1;
  draw_graph(600, 400);
  // Filled between 0.5 and 3.5, outline falls at 3.5 to the axis.
  EXPECT_EQ(at(2.0f, 2.0f), 0xD0D0D0);
  EXPECT_EQ(at(3.9f, 2.0f), white);
  EXPECT_EQ(at(0.3f, 2.0f), white);
  EXPECT_EQ(at(2.0f, 4.0f), 0x2A22CD);
}

}  // namespace
