// Tests of the off-screen image: buffer header and pixel addressing, the
// shrink rule of image_init, one-pixel lines, anti-aliased bands with dash
// patterns and dots, filled rectangles, circles, colours, and the copy to
// and from a unit's canvas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "graphics/graph_state.h"
#include "graphics/off_screen_image.h"
#include "platform/headless/headless.h"
#include "platform/units.h"

namespace {

uint32_t u32_at(int64_t offset) {
  const uint8_t* p = off_screen_image.image_buffer.data() + offset;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A fresh image of the given size, cleared to white, not tied to a window.
void fresh_image(int w, int h) {
  set_active_graphics_unit(-1);
  image_init(w, h);
  image_clear(0xFFFFFF);
}

std::vector<std::pair<int, int>> painted_pixels() {
  std::vector<std::pair<int, int>> v;
  for (int y = 1; y <= off_screen_image.image_height; ++y)
    for (int x = 1; x <= off_screen_image.image_width; ++x)
      if (image_get_pixel(x, y) != 0xFFFFFF) v.push_back({x, y});
  return v;
}

TEST(OffScreenImage, InitShrinksOnlyRequestsBeyondTheBuffer) {
  struct Case { int w, h, want_w, want_h; };
  const Case cases[] = {
      {1500, 1000, 1423, 948},   // 6,000,000 bytes: scaled by sqrt(0.9)
      {1000, 1499, 1000, 1499},  // 5,996,000 bytes fit
      {749993, 2, 749993, 2},    // exactly 5,999,944 bytes fit
      {800, 600, 800, 600},
  };
  for (const Case& c : cases) {
    fresh_image(c.w, c.h);
    EXPECT_EQ(off_screen_image.image_width, c.want_w) << c.w << "x" << c.h;
    EXPECT_EQ(off_screen_image.image_height, c.want_h) << c.w << "x" << c.h;
  }
}

TEST(OffScreenImage, InitResetsLineStateButNotColourOrPosition) {
  fresh_image(10, 10);
  image_set_colour(0x123456);
  image_move_to(3, 4);
  image_set_line_style(2, 5, 3);
  off_screen_image.image_dash_phase = 7.0f;
  image_init(10, 10);
  EXPECT_EQ(off_screen_image.image_line_style, 1);
  EXPECT_EQ(off_screen_image.image_line_width, 2.0f);
  EXPECT_EQ(off_screen_image.image_dash_phase, 0.0f);
  EXPECT_EQ(off_screen_image.image_dash_length, 1.0e23f);
  EXPECT_EQ(off_screen_image.image_colour, 0x123456);
  EXPECT_EQ(off_screen_image.image_x, 3);
  EXPECT_EQ(off_screen_image.image_y, 4);
}

TEST(OffScreenImage, HeaderIsA32BitBottomUpBitmapHeader) {
  fresh_image(7, 5);
  const uint8_t* b = off_screen_image.image_buffer.data();
  EXPECT_EQ(off_screen_image.image_buffer.size(), 6000000u);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(u32_at(2), 54u + 4u * 35u);  // total size
  EXPECT_EQ(u32_at(6), 0u);              // reserved words
  EXPECT_EQ(u32_at(10), 54u);            // offset of the pixels
  EXPECT_EQ(u32_at(14), 40u);            // information header size
  EXPECT_EQ(u32_at(18), 7u);             // width
  EXPECT_EQ(u32_at(22), 5u);             // positive height: rows bottom-up
  EXPECT_EQ(b[26] | b[27] << 8, 1);      // planes
  EXPECT_EQ(b[28] | b[29] << 8, 32);     // bits per pixel
  EXPECT_EQ(u32_at(30), 0u);             // no compression
}

TEST(OffScreenImage, PixelAddressingIsBottomUpBlueGreenRed) {
  fresh_image(7, 5);
  image_set_colour(0x00332211);  // red 0x11, green 0x22, blue 0x33
  image_set_pixel(3, 2);
  int64_t off = 54 + 4 * ((3 - 1) + 7 * (5 - 2));
  const uint8_t* p = off_screen_image.image_buffer.data() + off;
  EXPECT_EQ(p[0], 0x33);
  EXPECT_EQ(p[1], 0x22);
  EXPECT_EQ(p[2], 0x11);
  EXPECT_EQ(image_get_pixel(3, 2), 0x332211);
  // The bottom row is stored first.
  image_set_pixel(1, 5);
  EXPECT_EQ(off_screen_image.image_buffer[54 + 2], 0x11);
}

TEST(OffScreenImage, PixelsOutsideAreSkippedAndReadAsZero) {
  fresh_image(7, 5);
  image_set_colour(0);
  image_set_pixel(0, 5);
  EXPECT_EQ(off_screen_image.image_x, 0);
  EXPECT_EQ(off_screen_image.image_y, 5);
  EXPECT_TRUE(painted_pixels().empty());
  EXPECT_EQ(image_get_pixel(0, 1), 0);
  EXPECT_EQ(image_get_pixel(8, 1), 0);
  EXPECT_EQ(image_get_pixel(1, 6), 0);
}

TEST(OffScreenImage, OnePixelLines) {
  struct Case {
    int x0, y0, x1, y1;
    std::vector<std::pair<int, int>> painted;  // in row-major order
  };
  const Case cases[] = {
      {5, 5, 5, 5, {}},                                  // zero length
      {1, 1, 4, 1, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},    // shallow rightwards
      {1, 1, 3, 3, {{1, 1}, {2, 2}, {3, 3}}},            // steep downwards
      {3, 3, 1, 1, {{1, 1}, {2, 2}, {3, 3}}},            // steep upwards
      {4, 1, 1, 1, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},    // shallow leftwards
      {1, 1, 5, 3, {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}}},  // other coordinate truncated
      {1, 1, 2, 5, {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 5}}},
  };
  for (const Case& c : cases) {
    fresh_image(8, 8);
    image_set_colour(0);
    image_move_to(c.x0, c.y0);
    image_line_to(c.x1, c.y1);
    EXPECT_EQ(painted_pixels(), c.painted) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
    EXPECT_EQ(off_screen_image.image_x, c.x1);
    EXPECT_EQ(off_screen_image.image_y, c.y1);
  }
}

TEST(OffScreenImage, LineClippedAtTheEdgePaintsOnlyInsidePixels) {
  fresh_image(5, 5);
  image_set_colour(0);
  image_move_to(-2, 3);
  image_line_to(8, 3);
  std::vector<std::pair<int, int>> want = {{1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}};
  EXPECT_EQ(painted_pixels(), want);
}

// Points worked out with any scale: a pixel position is the truncated real
// kept within +-2^24, and a line to an end however far (or infinite) is cut
// at that square along the line, so what reaches the image keeps its
// direction; an end that is no number draws nothing.
TEST(OffScreenImage, LinesToFarEndsKeepTheirDirection) {
  constexpr double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const std::pair<double, int32_t> positions[] = {{12.9, 12},        {-12.9, -12},       {1e30, 16777216},
                                                  {-1e30, -16777216}, {inf, 16777216},   {nan, 0}};
  for (auto [v, p] : positions) EXPECT_EQ(pixel_position(v), p) << v;
  std::vector<std::pair<int, int>> diagonal, anti_diagonal, column, row;
  for (int k = 1; k <= 8; ++k) {
    diagonal.push_back({k, k});
    column.push_back({4, k});
  }
  for (int k = 1; k <= 8; ++k) anti_diagonal.push_back({9 - k, k});
  for (int k = 1; k <= 8; ++k) row.push_back({k, 4});
  struct Case {
    double x0, y0, x1, y1;
    std::vector<std::pair<int, int>> painted;  // in row-major order
  };
  const std::vector<Case> cases = {
      {1, 1, 1e30, 1e30, diagonal},     {8, 8, -1e30, -1e30, diagonal},      {1, 8, 3e38, -3e38, anti_diagonal},
      {4, 1, 4, 1e30, column},          {1, 4, inf, 4, row},                 {1, 1, nan, 5, {}},
      {1e30, 1e30, 2e30, 3e30, {}},
  };
  for (const Case& c : cases) {
    fresh_image(8, 8);
    image_set_colour(0);
    image_segment(c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(painted_pixels(), c.painted) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
  }
  // A path through a far point: the two lines meet there, off the image;
  // the second comes back to (8, 1) along the diagonal direction, so only
  // its end lies on the image.
  fresh_image(8, 8);
  image_set_colour(0);
  ImagePath path;
  path.to(1, 1);
  path.to(1e30, 1e30);
  path.to(8, 1);
  std::vector<std::pair<int, int>> both = diagonal;
  both.insert(both.begin() + 1, {8, 1});
  EXPECT_EQ(painted_pixels(), both);
}

// A wide line to a far end gives the picture of the same line ended just
// beyond the image (40.5 lies beyond the 20 x 20 image by more than the
// line's width); an end that is no number draws nothing.
TEST(OffScreenImage, WideLineToAFarEndStaysOnItsCourse) {
  auto picture = [](float end) {
    fresh_image(20, 20);
    image_set_colour(0);
    image_move_to_real(2.5f, 2.5f);
    image_line_to_real(end, end);
    std::vector<int32_t> p;
    for (int y = 1; y <= 20; ++y)
      for (int x = 1; x <= 20; ++x) p.push_back(image_get_pixel(x, y));
    return p;
  };
  const std::vector<int32_t> near = picture(40.5f);
  EXPECT_EQ(near[size_t(19 * 20 + 18)], 0) << "the line reaches the corner";
  for (float far : {1.0e30f, std::numeric_limits<float>::infinity()}) {
    EXPECT_EQ(picture(far), near) << far;
    EXPECT_EQ(off_screen_image.image_real_x, far);
  }
  fresh_image(20, 20);
  image_set_colour(0);
  image_move_to_real(2.5f, 2.5f);
  image_line_to_real(std::numeric_limits<float>::quiet_NaN(), 10.0f);
  EXPECT_TRUE(painted_pixels().empty());
}

TEST(OffScreenImage, SolidWideLineIsAntiAliased) {
  fresh_image(40, 20);
  image_set_colour(0);
  image_move_to_real(5.0f, 10.0f);
  image_line_to_real(30.0f, 10.0f);
  // The band of width 2 is centred one pixel below the line: rows 10 and 11
  // fully covered, partial coverage only at the ends.
  EXPECT_EQ(image_get_pixel(15, 10), 0);
  EXPECT_EQ(image_get_pixel(15, 11), 0);
  EXPECT_EQ(image_get_pixel(15, 8), 0xFFFFFF);
  EXPECT_EQ(image_get_pixel(15, 13), 0xFFFFFF);
  int32_t end = image_get_pixel(4, 10);  // the 0.25-pixel extension
  EXPECT_NE(end, 0xFFFFFF);
  EXPECT_NE(end, 0);
  EXPECT_EQ(off_screen_image.image_real_x, 30.0f);
  EXPECT_FLOAT_EQ(off_screen_image.image_dash_phase, 25.0f);
}

TEST(OffScreenImage, RealLineDrawsNothingWithoutStyleWidthOrLength) {
  struct Case { int style, width; float x, y; };
  const Case cases[] = {{0, 2, 20, 10}, {1, 0, 20, 10}, {1, 2, 5, 5}};
  for (const Case& c : cases) {
    fresh_image(30, 20);
    image_set_colour(0);
    image_set_line_style(c.style, 4, c.width);
    image_move_to_real(5.0f, 5.0f);
    image_line_to_real(c.x, c.y);
    EXPECT_TRUE(painted_pixels().empty()) << c.style << " " << c.width;
    EXPECT_EQ(off_screen_image.image_real_x, 5.0f);
    EXPECT_EQ(off_screen_image.image_real_y, 5.0f);
  }
}

TEST(OffScreenImage, DashPatternRunsOnAcrossSegments) {
  fresh_image(60, 20);
  image_set_colour(0);
  image_set_line_style(2, 5, 1);
  image_move_to_real(10.0f, 10.0f);
  image_line_to_real(13.0f, 10.0f);
  EXPECT_FLOAT_EQ(off_screen_image.image_dash_phase, 3.0f);
  image_line_to_real(30.0f, 10.0f);
  EXPECT_FLOAT_EQ(off_screen_image.image_dash_phase, 20.0f);
  // The second segment continues the first dash for about 2 pixels, then a
  // gap begins (instead of a fresh 5-pixel dash from x = 13).
  EXPECT_NE(image_get_pixel(14, 10), 0xFFFFFF);
  EXPECT_EQ(image_get_pixel(16, 10), 0xFFFFFF);
  EXPECT_EQ(image_get_pixel(16, 11), 0xFFFFFF);
  EXPECT_NE(image_get_pixel(21, 11), 0xFFFFFF);  // the next dash
  // Style 2 keeps the phase, style 1 resets it.
  image_set_line_style(2, 5, 1);
  EXPECT_FLOAT_EQ(off_screen_image.image_dash_phase, 20.0f);
  image_set_line_style(1, 5, 1);
  EXPECT_EQ(off_screen_image.image_dash_phase, 0.0f);
  EXPECT_EQ(off_screen_image.image_dash_length, 1.0e23f);
  image_set_line_style(0, 5, 1);
  EXPECT_EQ(off_screen_image.image_dash_length, 0.0f);
}

TEST(OffScreenImage, ShortDottedSegmentDrawsNoDotButMovesOn) {
  fresh_image(40, 20);
  image_set_colour(0);
  image_set_line_style(3, 10, 1);
  image_move_to_real(5.0f, 5.0f);
  image_line_to_real(9.0f, 5.0f);
  EXPECT_TRUE(painted_pixels().empty());
  EXPECT_FLOAT_EQ(off_screen_image.image_dash_phase, 4.0f);
  EXPECT_EQ(off_screen_image.image_real_x, 9.0f);
  // The next dot of the carried pattern falls 6 further on, at x = 15.
  image_line_to_real(30.0f, 5.0f);
  EXPECT_NE(image_get_pixel(15, 5), 0xFFFFFF);
  EXPECT_EQ(image_get_pixel(12, 5), 0xFFFFFF);
  EXPECT_NE(image_get_pixel(25, 5), 0xFFFFFF);
}

TEST(OffScreenImage, DashDotPutsADotInTheMiddleOfEveryGap) {
  fresh_image(60, 30);
  image_set_colour(0);
  image_set_line_style(4, 6, 1);
  image_move_to_real(10.0f, 20.0f);
  image_line_to_real(50.0f, 20.0f);
  // Dots at 9, 21, 33 from the start: x = 19, 31, 43.
  for (int x : {19, 31, 43}) EXPECT_NE(image_get_pixel(x, 20), 0xFFFFFF) << x;
  // The gaps either side of a dot stay clear, the dashes are drawn.
  for (int x : {17, 21, 29, 33}) EXPECT_EQ(image_get_pixel(x, 20), 0xFFFFFF) << x;
  for (int x : {12, 24, 36}) EXPECT_NE(image_get_pixel(x, 21), 0xFFFFFF) << x;
  EXPECT_FLOAT_EQ(off_screen_image.image_dash_phase, 40.0f);
  EXPECT_EQ(off_screen_image.image_dash_length, 6.0f);
}

TEST(OffScreenImage, CircleOfSixteenChords) {
  fresh_image(200, 200);
  image_set_colour(0);
  image_circle(100, 100, 10, 1);
  EXPECT_NEAR(off_screen_image.image_real_x, 110.0f, 1e-3);
  EXPECT_NEAR(off_screen_image.image_real_y, 100.0f, 1e-3);
  EXPECT_EQ(off_screen_image.image_line_width, 1.0f);
  // The fourth chord ends at (100, 110): the band lies one row lower.
  EXPECT_NE(image_get_pixel(100, 110), 0xFFFFFF);
  EXPECT_NE(image_get_pixel(110, 101), 0xFFFFFF);
  EXPECT_EQ(image_get_pixel(100, 101), 0xFFFFFF);  // the centre stays clear
}

TEST(OffScreenImage, FillRectangleClipsAndWritesBack) {
  struct Case {
    int x1, y1, x2, y2;
    int filled;             // pixel count
    int back_x1, back_y1;   // values written back
  };
  const Case cases[] = {
      {10, 50, 20, 30, 11 * 21, 10, 50},  // lower-left, upper-right corners
      {10, 30, 20, 50, 0, 10, 30},        // y1 < y2: no row
      {10, 70, 20, 30, 0, 10, 70},        // base below the image
      {10, 50, 20, -2, 0, 10, 50},        // top above the image
      {-5, 50, 20, 30, 20 * 21, 1, 50},   // x1 clipped to 1
      {10, 50, 80, 30, 51 * 21, 10, 50},  // x2 clipped to the width
      {30, 50, 20, 30, 0, 30, 50},        // x2 < x1
  };
  for (const Case& c : cases) {
    fresh_image(60, 60);
    image_set_colour(0);
    int x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
    image_fill_rect(x1, y1, x2, y2);
    EXPECT_EQ(int(painted_pixels().size()), c.filled) << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
    EXPECT_EQ(x1, c.back_x1);
    EXPECT_EQ(y1, c.back_y1);
    EXPECT_EQ(off_screen_image.image_x, c.x1);
    EXPECT_EQ(off_screen_image.image_y, c.y1);
  }
  fresh_image(60, 60);
  image_set_colour(0);
  int x1 = 10, y1 = 50, x2 = 20, y2 = 30;
  image_fill_rect(x1, y1, x2, y2);
  EXPECT_EQ(image_get_pixel(10, 30), 0);
  EXPECT_EQ(image_get_pixel(20, 50), 0);
  EXPECT_EQ(image_get_pixel(9, 40), 0xFFFFFF);
  EXPECT_EQ(image_get_pixel(15, 29), 0xFFFFFF);
  EXPECT_EQ(image_get_pixel(15, 51), 0xFFFFFF);
}

TEST(OffScreenImage, ColoursAndSchemes) {
  struct Lighten { int32_t in, third, half; };
  const Lighten cases[] = {{0x000000, 0x555555, 0x7F7F7F}, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF}, {0x0000FF, 0x5555FF, 0x7F7FFF}};
  for (const Lighten& c : cases) {
    image_set_colour(c.in);
    image_lighten_colour_third();
    EXPECT_EQ(off_screen_image.image_colour, c.third);
    image_set_colour(c.in);
    image_lighten_colour_half();
    EXPECT_EQ(off_screen_image.image_colour, c.half);
  }
  const std::pair<int, int32_t> schemes[] = {{0, 0x000000}, {1, 0xFFFFFF}, {2, 0x600000}, {3, 0x404040}, {5, 0xFFFFFF}};
  int saved = graph_state.graph_colour_scheme;
  for (auto [scheme, colour] : schemes) {
    graph_state.graph_colour_scheme = scheme;
    EXPECT_EQ(scheme_background_colour(), colour) << scheme;
  }
  graph_state.graph_colour_scheme = saved;
  EXPECT_EQ(max_of_four(1, 4, -2, 3), 4.0f);
  EXPECT_EQ(min_of_four(1, 4, -2, 3), -2.0f);
}

TEST(OffScreenImage, CoverageFunctionsCountTwentyFiveSamples) {
  // A band along x through y = 10.5 with half width 0.5: the sample rows
  // 10.0 .. 10.8 all lie within [-0.5, 0.5) of it, so all 25 count.
  EXPECT_FLOAT_EQ(wide_segment_coverage(5, 10, 0.0f, 10.5f, 20.0f, 0.5f, 0.0f, 1.0f), 1.0f);
  // Half width 0.25: samples 10.4 and 10.6 only (10.25 <= y < 10.75): 10 of 25.
  EXPECT_FLOAT_EQ(wide_segment_coverage(5, 10, 0.0f, 10.5f, 20.0f, 0.25f, 0.0f, 1.0f), 0.4f);
  // Beyond the band's end nothing counts.
  EXPECT_FLOAT_EQ(wide_segment_coverage(25, 10, 0.0f, 10.5f, 20.0f, 0.5f, 0.0f, 1.0f), 0.0f);
  EXPECT_FLOAT_EQ(disc_pixel_coverage(0, 0, 0.0f, 0.0f, 0.0f), 1.0f / 25.0f);  // the corner sample itself
  EXPECT_FLOAT_EQ(disc_pixel_coverage(0, 0, 0.4f, 0.4f, 2.0f), 1.0f);
  EXPECT_FLOAT_EQ(disc_pixel_coverage(5, 5, 0.0f, 0.0f, 2.0f), 0.0f);
}

TEST(OffScreenImage, ImagePutsOnAndCapturesFromTheActiveUnit) {
  platform::headless::ScriptedResponder r;
  platform::headless::HeadlessFrontEnd fe(&r);
  platform::set_front_end(&fe);
  platform::UnitConfig cfg;
  cfg.width = 20;
  cfg.height = 10;
  cfg.background_bgr = 0x00FF00;
  platform::open_unit(77, cfg);
  set_active_graphics_unit(77);
  image_init(20, 10);
  EXPECT_EQ(image_get_pixel(5, 5), 0x00FF00);  // the window's content was captured
  image_clear(0xFFFFFF);
  image_set_colour(0x0000FF);
  image_set_pixel(1, 1);
  image_set_pixel(20, 10);
  image_show();
  platform::Canvas c = platform::copy_unit_canvas(77);
  EXPECT_EQ(c.get_bgr(0, 0), 0x0000FFu);
  EXPECT_EQ(c.get_bgr(19, 9), 0x0000FFu);
  EXPECT_EQ(c.get_bgr(5, 5), 0xFFFFFFu);
  platform::close_unit(77);
  set_active_graphics_unit(-1);
  platform::set_front_end(nullptr);
}

TEST(OffScreenImage, EachThreadHasItsOwnImage) {
  fresh_image(10, 10);
  image_set_colour(0x112233);
  int other_width = -1;
  std::thread t([&] {
    other_width = off_screen_image.image_width;
    image_init(3, 3);
  });
  t.join();
  EXPECT_EQ(other_width, 0);
  EXPECT_EQ(off_screen_image.image_width, 10);
  EXPECT_EQ(off_screen_image.image_colour, 0x112233);
}

}  // namespace
