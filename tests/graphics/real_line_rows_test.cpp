// Tests of the anti-aliased line's quick way: a solid band found row of
// samples by row of samples must give the very picture (every byte) and the
// very drawing state that sampling each pixel of its box gives, for steep,
// flat and diagonal lines, sub-pixel ends, lines leaving the image, wide
// pens, and lines drawn over earlier ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/off_screen_image.h"

namespace {

struct Segment {
  float x0, y0, x1, y1;
  int32_t width;
};

struct Drawn {
  std::vector<uint8_t> pixels;
  int32_t x, y;
  float real_x, real_y, phase;
};

// Draws the segments in turn (each from its own start) on a white image of
// w x h with the given line routine and returns the picture and the state.
template <class Line>
Drawn draw(int32_t w, int32_t h, const std::vector<Segment>& segments, Line line, int32_t style = 1,
           int32_t dash = 1) {
  set_active_graphics_unit(-1);
  image_init(w, h);
  image_clear(0xFFFFFF);
  image_set_line_style(style, dash, 1);
  int32_t colours[] = {0x000000, 0x2040C0, 0xFF8000, 0x00FF00};
  int32_t n = 0;
  for (const Segment& s : segments) {
    image_set_colour(colours[n++ % 4]);
    image_set_line_width(s.width);
    image_move_to_real(s.x0, s.y0);
    line(s.x1, s.y1);
  }
  const OffScreenImage& im = off_screen_image;
  const auto first = im.image_buffer.begin() + image_header_bytes;
  return {std::vector<uint8_t>(first, first + 4 * int64_t(w) * h), im.image_x, im.image_y, im.image_real_x,
          im.image_real_y, im.image_dash_phase};
}

// The first differing pixel of two pictures of width w, as "x,y", or "".
std::string first_difference(const Drawn& a, const Drawn& b, int32_t w, int32_t h) {
  for (size_t i = 0; i < a.pixels.size(); ++i)
    if (a.pixels[i] != b.pixels[i]) {
      const int64_t p = int64_t(i) / 4;
      return std::to_string(p % w + 1) + "," + std::to_string(h - p / w);
    }
  return "";
}

void expect_same(const std::vector<Segment>& segments, int32_t w, int32_t h, const std::string& what,
                 int32_t style = 1, int32_t dash = 1) {
  const Drawn quick = draw(w, h, segments, image_line_to_real, style, dash);
  const Drawn sampled = draw(w, h, segments, image_line_to_real_by_pixels, style, dash);
  ASSERT_EQ(quick.pixels.size(), sampled.pixels.size());
  EXPECT_EQ(first_difference(quick, sampled, w, h), "") << what;
  EXPECT_EQ(quick.x, sampled.x) << what;
  EXPECT_EQ(quick.y, sampled.y) << what;
  EXPECT_EQ(quick.real_x, sampled.real_x) << what;
  EXPECT_EQ(quick.real_y, sampled.real_y) << what;
  EXPECT_EQ(quick.phase, sampled.phase) << what;
}

TEST(RealLineRows, SameBytesAsSamplingEveryPixel) {
  struct Case {
    const char* what;
    Segment s;
  };
  const Case cases[] = {
      {"flat", {3.0f, 10.0f, 50.0f, 10.0f, 1}},
      {"flat, half-pixel rows", {3.5f, 10.5f, 50.25f, 10.5f, 1}},
      {"flat leftwards", {50.7f, 20.3f, 2.2f, 20.3f, 2}},
      {"vertical", {20.0f, 2.0f, 20.0f, 40.0f, 1}},
      {"vertical upwards, sub-pixel", {20.4f, 40.6f, 20.4f, 2.2f, 3}},
      {"steep", {10.2f, 2.3f, 14.9f, 44.1f, 1}},
      {"steep leftwards up", {30.8f, 44.0f, 26.1f, 1.5f, 2}},
      {"diagonal", {2.0f, 2.0f, 45.0f, 45.0f, 1}},
      {"diagonal up", {2.3f, 45.6f, 45.1f, 3.4f, 1}},
      {"nearly flat", {1.0f, 20.0f, 60.0f, 20.01f, 1}},
      {"nearly vertical", {30.0f, 1.0f, 30.003f, 47.0f, 1}},
      {"shorter than a pixel", {12.3f, 12.6f, 12.9f, 12.8f, 1}},
      {"a tenth of a pixel", {12.3f, 12.6f, 12.4f, 12.6f, 2}},
      {"one sample row apart", {5.0f, 7.0f, 9.0f, 7.2f, 1}},
      {"through the left edge", {-20.0f, 5.0f, 15.0f, 30.0f, 1}},
      {"through the bottom edge", {20.0f, 30.0f, 40.0f, 80.0f, 2}},
      {"through two corners", {-10.0f, -10.0f, 80.0f, 60.0f, 1}},
      {"wholly above", {5.0f, -30.0f, 40.0f, -10.0f, 1}},
      {"wholly right", {70.0f, 5.0f, 90.0f, 25.0f, 1}},
      {"along the top row", {-5.0f, 0.0f, 70.0f, 0.0f, 1}},
      {"along the last column", {64.0f, -5.0f, 64.0f, 60.0f, 1}},
      {"wide pen", {5.0f, 5.0f, 55.0f, 30.0f, 6}},
      {"very wide pen", {20.0f, 20.0f, 40.0f, 22.0f, 17}},
      {"far off the image", {-5000.0f, 10.0f, 5000.0f, 30.0f, 1}},
      {"beyond the quick range", {-100000.0f, 10.0f, 100000.0f, 30.0f, 1}},
  };
  for (const Case& c : cases) expect_same({c.s}, 64, 48, c.what);
}

// Dashed lines take the quick way while the pattern's first dash covers the
// whole segment and sample pixel by pixel once a gap may fall in it.
TEST(RealLineRows, SameBytesForDashedLines) {
  const std::vector<Segment> zigzag = {{2.0f, 5.0f, 20.0f, 40.0f, 1},  {20.0f, 40.0f, 35.0f, 3.0f, 2},
                                       {35.0f, 3.0f, 60.0f, 30.0f, 1}, {60.0f, 30.0f, 5.0f, 44.0f, 3},
                                       {5.0f, 44.0f, 5.5f, 2.0f, 1}};
  for (int32_t dash : {3, 8, 40, 400}) expect_same(zigzag, 64, 48, "dash " + std::to_string(dash), 2, dash);
}

// Waveform-like polylines in every direction, drawn over one another, so
// that blends over earlier lines and the drawing state after many segments
// are compared too.
TEST(RealLineRows, SameBytesForManyRandomPolylines) {
  uint32_t state = 12345u;
  auto next = [&state]() {
    state = state * 1664525u + 1013904223u;
    return float(state >> 8) / float(1u << 24);
  };
  for (int run = 0; run < 40; ++run) {
    std::vector<Segment> segments;
    float x = next() * 80.0f - 8.0f, y = next() * 60.0f - 6.0f;
    const int32_t width = 1 + run % 3;
    for (int k = 0; k < 150; ++k) {
      // Short steps like a waveform's samples, now and then a long jump.
      const float reach = (k % 25 == 0) ? 60.0f : 6.0f;
      const float nx = x + (next() - 0.5f) * reach, ny = y + (next() - 0.5f) * reach;
      segments.push_back({x, y, nx, ny, width});
      x = nx;
      y = ny;
    }
    expect_same(segments, 64, 48, "run " + std::to_string(run));
    if (HasFailure()) break;
  }
}

}  // namespace
