// Plot symbols: one marker of a given code centred on a page point, drawn
// into the off-screen image in its current colour. Open variants fill their
// inside with the page background first and outline it in the colour.
#include <algorithm>
#include <cmath>

#include "graphics/graph.h"
#include "graphics/graph_state.h"
#include "graphics/off_screen_image.h"

namespace {
// Runs fill in the background colour and restores the current colour.
template <typename F>
void in_background(F fill) {
  // Has to be read before the background colour replaces it; the outline that follows an open
  // marker's fill is drawn in this colour.
  int32_t saved = off_screen_image.image_colour;
  graph_set_background_colour();
  fill();
  image_set_colour(saved);
}

void segment(float x0, float y0, float x1, float y1) {
  graph_move_to(x0, y0);
  graph_line_to(x1, y1);
}

// Used by codes 20 to 23. Codes 22 and 23 set an integer line style first; 20 and 21 draw with the
// style in force.
void plain_segment(float x0, float y0, float x1, float y1) {
  graph_move_to(x0, y0);
  graph_plain_line_to(x1, y1);
}

void square_symbol(float x, float y, int32_t px, int32_t py, int32_t s, float h, float w, bool open) {
  // The fill reaches half a pixel beyond the half size: s = 5 gives e = 3, so px = 100 fills
  // columns 97 to 103.
  float e = 0.5f * float(s) + 0.5f;
  int32_t x1 = int32_t(float(px) - e), y1 = int32_t(float(py) - e);
  int32_t x2 = int32_t(float(px) + e), y2 = int32_t(float(py) + e);
  if (open)
    in_background([&] { image_fill_rect_by_pixels(x1, y1, x2, y2); });
  else
    image_fill_rect_by_pixels(x1, y1, x2, y2);
  // The outline comes after the fill; in the reverse order the background fill of an open square
  // would wipe out the inner part of the line.
  graph_set_line_style_real(1, 1, w);
  graph_move_to(x - h, y - h);
  graph_line_to(x + h, y - h);
  graph_line_to(x + h, y + h);
  graph_line_to(x - h, y + h);
  graph_line_to(x - h, y - h);
}

void triangle_symbol(float x, float y, int32_t px, int32_t py, int32_t s, float w, bool apex_up, bool open) {
  graph_set_line_style_real(1, 1, w);
  // Image rows count downwards, so -90 points up for the fill. Page y counts upwards, hence the
  // outline below takes the opposite sign.
  float fill_angle = apex_up ? -90.0f : 90.0f;
  if (open)
    in_background([&] { image_fill_triangle(float(s), px, py, fill_angle); });
  else
    image_fill_triangle(float(s), px, py, fill_angle);
  graph_triangle_outline(float(s), x, y, -fill_angle);
}
}  // namespace

// x and y are page units, size is in pixels. The pen is left on the marker or at the end of its
// last line, and the line style of most codes stays in force, so a caller sets both again before
// drawing on.
void draw_graph_symbol(int32_t code, float x, float y, int32_t size) {
  if (code == 0 || size == 0) return;
  GraphState& g = graph_state;
  g.graph_pen_x = x;
  g.graph_pen_y = y;
  const float kx = g.graph_px_per_unit_x, ky = g.graph_px_per_unit_y;
  // Page y counts upwards and rows downwards: y = 1 at 100 pixels per unit on a page 600 high
  // gives row 500.
  const int32_t px = int32_t(x * kx), py = int32_t(float(g.graph_height_px) - y * ky);
  image_move_to(px, py);
  // The centre alone decides; a marker centred just inside the border is still drawn in full.
  if (image_point_outside(px, py)) return;
  const int32_t s = size;
  const float h = float(s) / (2.0f * kx);
  // Line width grows with the marker but stays at least 1: size 5 gives 1, size 16 gives 2.
  const float w = std::max(1.0f, float(s) / 8.0f);
  // x and y share of a diagonal arm 0.6 s long: s = 10 gives 4.24 pixels each way, an arm of 6
  // pixels.
  const float d4 = 0.6f * float(s) / (kx * 1.4142135f);
  switch (code) {
    case 1: graph_pen_dot(float(s) / 2.0f); break;
    case 2: {
      float half = float(s) / 2.0f;
      int32_t x1 = int32_t(float(px) - half), y1 = int32_t(float(py) - half);
      int32_t x2 = int32_t(float(px) + half), y2 = int32_t(float(py) + half);
      in_background([&] { image_fill_disc(x1, y1, x2, y2); });
      // graph_pen_ring takes its centre from the pen, so the pen is put on the marker's centre
      // right before it.
      g.graph_pen_x = x;
      g.graph_pen_y = y;
      graph_pen_ring(half);
      break;
    }
    case 3: image_set_pixel(px, py); break;
    case 4:
      graph_set_line_style_real(1, 1, w);
      segment(x - d4, y - d4, x + d4, y + d4);
      segment(x - d4, y + d4, x + d4, y - d4);
      break;
    case 5: square_symbol(x, y, px, py, s, h, w, false); break;
    case 6: {
      graph_set_line_style_real(1, 1, w);
      float r = 1.1f * float(s) / (2.0f * kx);
      // Three lines through the centre, 60 degrees apart, make a star of six arms, each 0.55 s
      // long.
      for (float a : {0.0f, 60.0f, 120.0f}) {
        float c = std::cos(a * 3.14159f / 180.0f), sn = std::sin(a * 3.14159f / 180.0f);
        segment(x - r * c, y - r * sn, x + r * c, y + r * sn);
      }
      break;
    }
    case 7: triangle_symbol(x, y, px, py, s, w, true, false); break;
    case 8:
      graph_set_line_style_real(1, 1, w);
      segment(x - h, y, x + h, y);
      segment(x, y - h, x, y + h);
      break;
    case 9: square_symbol(x, y, px, py, s, h, w, true); break;
    case 17: triangle_symbol(x, y, px, py, s, w, true, true); break;
    case 20:
      plain_segment(x - h, y + 0.3f * h, x, y - h);
      plain_segment(x, y + h, x + h, y - 0.3f * h);
      break;
    case 21:
      plain_segment(x - h, y - h, x, y + h);
      plain_segment(x, y - h, x + h, y + h);
      break;
    // The same rising pair as code 21, but steeper and with the line style's last value set to 2.
    case 22:
      image_set_line_style(1, 1, 2);
      plain_segment(x - h, y - 1.33333f * h, x, y + 1.33333f * h);
      plain_segment(x, y - 1.33333f * h, x + h, y + 1.33333f * h);
      break;
    case 23:
      image_set_line_style(1, 1, 2);
      plain_segment(x - 1.33333f * h, y - h, x + 1.33333f * h, y);
      plain_segment(x - 1.33333f * h, y, x + 1.33333f * h, y + h);
      break;
    case 30: triangle_symbol(x, y, px, py, s, w, false, false); break;
    case 31: triangle_symbol(x, y, px, py, s, w, false, true); break;
    case 32:
    // Code 33 is the open variant here, whereas in the star pair below the lower code, 34, is the
    // open one.
    case 33:
      if (code == 33)
        in_background([&] { image_fill_diamond(float(s), px, py); });
      else
        image_fill_diamond(float(s), px, py);
      graph_set_line_style_real(1, 1, w);
      graph_diamond_outline(float(s), x, y);
      break;
    case 34:
    case 35:
      if (code == 34)
        in_background([&] { image_fill_star(0.6f * float(s), px, py); });
      else
        image_fill_star(0.6f * float(s), px, py);
      graph_set_line_style_real(1, 1, w);
      graph_star_outline(0.6f * float(s), x, y);
      break;
    case 1032:
    case 1033: {
      // Half the diagonal of a square of side s, rounded to whole pixels: s = 10 gives 7.07 and q
      // = 7.
      float q = float(int32_t(1.4142135f * float(s) / 2.0f + 0.5f));
      // Top, right, bottom, left: the clockwise order that image_fill_convex_polygon needs.
      const float v[8] = {float(px), float(py) - q, float(px) + q, float(py), float(px), float(py) + q,
                          float(px) - q, float(py)};
      if (code == 1032) {
        image_fill_convex_polygon(v, 4);
        break;
      }
      in_background([&] { image_fill_convex_polygon(v, 4); });
      image_set_line_style(1, 1, s / 10 + 1);
      float r = 1.1f * (float(s) / 2.0f) / kx;
      graph_move_to(x, y - r);
      graph_line_to(x + r, y);
      graph_line_to(x, y + r);
      graph_line_to(x - r, y);
      graph_line_to(x, y - r);
      break;
    }
    // Any other code draws nothing, though the pen has already moved.
    default: break;
  }
}
