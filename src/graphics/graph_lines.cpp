// Graph line drawing: every curve, legend line and symbol outline goes
// through graph_line_to, an anti-aliased band in page units that honours the
// image's line style, dash length, dash phase and width; graph_pen_dot paints
// anti-aliased discs (the filled-circle symbol and the dots of dotted
// styles); graph_plain_line_to draws the axes, ticks and bar outlines
// without anti-aliasing. In the pixel space of these routines y counts
// upwards: pixel (ix, iy) is image column ix, row graph_height_px - iy.
#include <algorithm>
#include <cmath>

#include "graphics/graph.h"
#include "graphics/graph_state.h"
#include "graphics/off_screen_image.h"

namespace {

void blend_page_pixel(int32_t ix, int32_t iy, int32_t colour, float f) {
  image_blend_pixel(ix, graph_state.graph_height_px - iy, colour, f);
}

// Anti-aliased disc of radius r around (cx, cy) in the upward pixel space.
void page_disc(float cx, float cy, float r) {
  if (r <= 0.0f) return;
  int32_t colour = off_screen_image.image_colour;
  for (int32_t ix = int32_t(cx - r); ix <= int32_t(cx + r); ++ix)
    for (int32_t iy = int32_t(cy - r); iy <= int32_t(cy + r); ++iy) {
      float f = disc_pixel_coverage(ix, iy, cx, cy, r);
      if (f > 0.0f) blend_page_pixel(ix, iy, colour, f);
    }
}

// The dots of a segment from the current graph position to (x, y) with dash
// length D and phase P; leaves the phase alone.
void segment_dots(float x, float y, float D, float P) {
  const GraphState& g = graph_state;
  float sx = g.graph_pen_x * g.graph_px_per_unit_x, sy = g.graph_pen_y * g.graph_px_per_unit_y + 1.0f;
  float ex = x * g.graph_px_per_unit_x, ey = y * g.graph_px_per_unit_y + 1.0f;
  float L = std::hypot(ex - sx, ey - sy);
  if (L == 0.0f || D <= 0.0f) return;
  float ux = (ex - sx) / L, uy = (ey - sy) / L;
  float r = 0.5f * (off_screen_image.image_line_width + 0.5f);
  float t = (std::trunc(P / D) + 1.0f) * D - P;
  for (; t <= L; t += D) page_disc(sx + t * ux, sy + t * uy, r);
}
}  // namespace

void graph_move_to(float x, float y) {
  GraphState& g = graph_state;
  g.graph_pen_x = x;
  g.graph_pen_y = y;
  image_move_to(int32_t(x * g.graph_px_per_unit_x), int32_t(float(g.graph_height_px) - y * g.graph_px_per_unit_y));
}

void graph_set_line_style_real(int32_t style, int32_t dash_length, float width) {
  OffScreenImage& im = off_screen_image;
  im.image_line_width = width;
  im.image_line_style = style;
  if (style == 0) {
    im.image_dash_length = 0.0f;
  } else if (style == 1) {
    im.image_dash_phase = 0.0f;
    im.image_dash_length = 1.0e23f;
  } else if (style >= 2) {
    im.image_dash_length = float(dash_length);
  }
}

void graph_line_to(float x, float y) {
  GraphState& g = graph_state;
  OffScreenImage& im = off_screen_image;
  if (im.image_dash_length == 0.0f || im.image_line_width == 0.0f || im.image_line_style == 0) return;
  if (x == g.graph_pen_x && y == g.graph_pen_y) return;
  const float kx = g.graph_px_per_unit_x, ky = g.graph_px_per_unit_y;
  if (im.image_line_style == 3) {
    segment_dots(x, y, im.image_dash_length, im.image_dash_phase);
    im.image_dash_phase += std::hypot((x - g.graph_pen_x) * kx, (y - g.graph_pen_y) * ky);
    g.graph_pen_x = x;
    g.graph_pen_y = y;
    return;
  }
  if (im.image_line_style == 4)
    segment_dots(x, y, 2.0f * im.image_dash_length, im.image_dash_phase + 0.5f * im.image_dash_length);

  float sx = g.graph_pen_x * kx, sy = g.graph_pen_y * ky + 1.0f;
  float ex = x * kx, ey = y * ky + 1.0f;
  if (int32_t(sx) < 0 || int32_t(sy) < 0 || int32_t(ex) < 0 || int32_t(ey) < 0) return;
  if (int32_t(sx) > im.image_width || int32_t(ex) > im.image_width) return;
  if (int32_t(sy) > im.image_height || int32_t(ey) > im.image_height) return;
  float L = std::hypot(ex - sx, ey - sy);
  if (L == 0.0f) return;
  float ux = (ex - sx) / L, uy = (ey - sy) / L;
  float hw = im.image_line_width / 2.0f, e = hw / 4.0f;
  float ax = sx - e * ux, ay = sy - e * uy;
  float bx = ex + e * ux, by = ey + e * uy;
  float L2 = std::hypot(bx - ax, by - ay);
  int32_t ix0 = int32_t(min_of_four(ax + hw * uy, ax - hw * uy, bx + hw * uy, bx - hw * uy));
  int32_t ix1 = int32_t(max_of_four(ax + hw * uy, ax - hw * uy, bx + hw * uy, bx - hw * uy));
  int32_t iy0 = int32_t(min_of_four(ay + hw * ux, ay - hw * ux, by + hw * ux, by - hw * ux));
  int32_t iy1 = int32_t(max_of_four(ay + hw * ux, ay - hw * ux, by + hw * ux, by - hw * ux));
  int32_t colour = im.image_colour;
  const float reach = 1.2f;  // samples lie within 0.8 of a pixel's corner
  for (int32_t ix = ix0; ix <= ix1; ++ix) {
    for (int32_t iy = iy0; iy <= iy1; ++iy) {
      float px = float(ix) - ax, py = float(iy) - ay;
      float along = px * ux + py * uy, across = py * ux - px * uy;
      if (along < -reach || along > L2 + reach || across < -hw - reach || across > hw + reach) continue;
      int64_t k = int64_t((px * ux + im.image_dash_phase + py * uy) / im.image_dash_length);
      if (k % 2 != 0) continue;
      float f = wide_segment_coverage(ix, iy, ax, ay, L2, hw, uy, ux);
      if (f > 0.0f) blend_page_pixel(ix, iy, colour, f);
    }
  }
  im.image_colour = colour;
  im.image_dash_phase += L;
  g.graph_pen_x = x;
  g.graph_pen_y = y;
}

void graph_pen_dot(float r) {
  const GraphState& g = graph_state;
  page_disc(g.graph_pen_x * g.graph_px_per_unit_x, g.graph_pen_y * g.graph_px_per_unit_y + 1.0f, r);
}

void graph_plain_line_to(float x, float y) {
  GraphState& g = graph_state;
  const float w = off_screen_image.image_line_width;
  const float s = g.graph_px_per_unit_x, h = float(g.graph_height_px);
  const float x0 = g.graph_pen_x, y0 = g.graph_pen_y;
  if (w > 0.0f && w <= 1.0f) {
    image_line_to(int32_t(x * s), int32_t(h - y * s));
  } else if (w > 1.0f) {
    int32_t k = int32_t(w - 1.0f);
    float o = 0.5f - 0.5f * w;
    float drow = std::fabs((h - y * s) - (h - y0 * s)), dcol = std::fabs(x * s - x0 * s);
    for (int32_t i = 0; i <= k; ++i) {
      if (drow > dcol) {
        image_move_to(int32_t(x0 * s + o) + i, int32_t(h - y0 * s));
        image_line_to(int32_t(x * s + o) + i, int32_t(h - y * s));
      } else {
        image_move_to(int32_t(x0 * s), int32_t(o + h - y0 * s) + i);
        image_line_to(int32_t(x * s), int32_t(o + h - y * s) + i);
      }
    }
  }
  g.graph_pen_x = x;
  g.graph_pen_y = y;
}
