// Marker shapes of the plot symbols: filled regular shapes rasterised pixel
// by pixel (diamond, triangle, star, convex polygon, rectangle, disc) in the
// image's current colour, their anti-aliased outlines through graph_line_to,
// and the anti-aliased ring of the open circle.
#include <algorithm>
#include <cmath>

#include "graphics/graph.h"
#include "graphics/graph_state.h"
#include "graphics/off_screen_image.h"

namespace {
constexpr double deg = 3.14159265358979 / 180.0;

double wrap_degrees(double a) {
  // fmod keeps the sign of its argument, so a negative result is lifted by 360: -108 becomes 252.
  // A tiny negative angle can still round up to exactly 360, which the min in the sector functions
  // absorbs.
  a = std::fmod(a, 360.0);
  if (a < 0.0) a += 360.0;
  return a;
}

// Distance from the centre to the line through a and b along direction theta
// (degrees, screen frame); a and b are vertex offsets from the centre.
double distance_to_edge(double theta, double ax, double ay, double bx, double by) {
  double dx = std::cos(theta * deg), dy = std::sin(theta * deg);
  double ex = bx - ax, ey = by - ay;
  // Cross product of the direction with the edge. Dividing the cross product of a with the edge by
  // it gives the distance along theta: a = (3, 0), b = (0, 3), theta = 45 gives 9 / 4.243 = 2.121.
  double den = dx * ey - dy * ex;
  // A direction parallel to the edge has no crossing point; 0 then leaves at most the centre pixel
  // to fill.
  if (den == 0.0) return 0.0;
  return (ax * ey - ay * ex) / den;
}

// Fills the pixels of the box whose distance from the centre lies within the
// polygon edge of their direction's sector. vertex(j) gives the offset of
// vertex j at sector boundary j; sector_of(theta) the sector of a direction.
template <typename Vertex, typename Sector>
void fill_regular(float r, int32_t cx, int32_t cy, bool mirror, double turn, Vertex vertex, Sector sector_of) {
  for (int32_t ix = int32_t(float(cx) - r); ix <= int32_t(float(cx) + r); ++ix)
    for (int32_t iy = int32_t(float(cy) - r); iy <= int32_t(float(cy) + r); ++iy) {
      double dx = ix - cx, dy = iy - cy;
      // Folds the left half onto the right, so the shape is symmetric about the vertical through
      // its centre.
      if (mirror) dx = std::fabs(dx);
      double theta = (dx == 0.0 && dy == 0.0) ? 0.0 : std::atan2(dy, dx) / deg;
      // theta is now measured in the turned frame in which vertex gives its offsets; the distance
      // from the centre is the same in both frames.
      theta = wrap_degrees(theta - turn);
      int j = sector_of(theta);
      double ax, ay, bx, by;
      vertex(j, ax, ay);
      vertex(j + 1, bx, by);
      double D = distance_to_edge(theta, ax, ay, bx, by);
      // The tolerance keeps pixels that lie on the edge itself when rounding puts D a trace too
      // low.
      if (std::sqrt(dx * dx + dy * dy) <= D + 1e-9) image_set_pixel(ix, iy);
    }
}
}  // namespace

bool image_point_outside(int32_t x, int32_t y) {
  return x < 0 || y < 0 || x > off_screen_image.image_width || y > off_screen_image.image_height;
}

void image_fill_rect_by_pixels(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  // A reversed x pair draws nothing, while the y pair may come in either order. Both ends are
  // included: x1 = 2, x2 = 4 fills three columns.
  if (x2 < x1) return;
  int32_t lo = std::min(y1, y2), hi = std::max(y1, y2);
  for (int32_t x = x1; x <= x2; ++x)
    for (int32_t y = lo; y <= hi; ++y) image_set_pixel(x, y);
}

void image_fill_disc(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  // Integer halving: x1 = 10, x2 = 19 gives r = 4 around the centre 14.5. Corners less than two
  // columns apart give 0 and draw nothing.
  int32_t r = std::abs(x2 - x1) / 2;
  if (r == 0 || x2 < x1) return;
  float cx = float(x1 + x2) / 2.0f, cy = float(y1 + y2) / 2.0f;
  int32_t lo = std::min(y1, y2), hi = std::max(y1, y2);
  for (int32_t x = x1; x <= x2; ++x)
    for (int32_t y = lo; y <= hi; ++y) {
      float dx = float(x) - cx, dy = float(y) - cy;
      if (dx * dx + dy * dy <= float(r * r)) image_set_pixel(x, y);
    }
}

// v holds n pairs x, y. The vertices must run clockwise as seen on the image, whose rows count
// downwards; in the opposite order the edge test rejects the interior.
void image_fill_convex_polygon(const float* v, int32_t n) {
  if (n < 3) return;
  int32_t x0 = int32_t(v[0]), x1 = x0, y0 = int32_t(v[1]), y1 = y0;
  for (int32_t k = 1; k < n; ++k) {
    x0 = std::min(x0, int32_t(v[2 * k]));
    x1 = std::max(x1, int32_t(v[2 * k]));
    y0 = std::min(y0, int32_t(v[2 * k + 1]));
    y1 = std::max(y1, int32_t(v[2 * k + 1]));
  }
  for (int32_t ix = x0; ix <= x1; ++ix)
    for (int32_t iy = y0; iy <= y1; ++iy) {
      bool inside = true;
      for (int32_t k = 0; k < n && inside; ++k) {
        int32_t k1 = (k + 1) % n;
        float xk = v[2 * k], yk = v[2 * k + 1], xn = v[2 * k1], yn = v[2 * k1 + 1];
        // A negative cross product puts the pixel outside this edge; zero lies on the edge line
        // and is kept.
        if ((float(iy) - yk) * (xn - xk) - (float(ix) - xk) * (yn - yk) < 0.0f) inside = false;
      }
      if (inside) image_set_pixel(ix, iy);
    }
}

void image_fill_diamond(float r, int32_t cx, int32_t cy) {
  double R = 0.6 * r;
  fill_regular(r, cx, cy, false, 0.0,
               [R](int j, double& x, double& y) {
                 x = R * std::cos(90.0 * j * deg);
                 y = R * std::sin(90.0 * j * deg);
               },
               [](double t) { return std::min(int(t / 90.0), 3); });
}

void image_fill_triangle(float r, int32_t cx, int32_t cy, float a) {
  // 0.577 is about 1 / sqrt(3), so r is the side of an equilateral triangle: r = 10 puts the
  // corners 5.77 pixels from the centre.
  double R = 0.577 * r;
  // Directions are measured from the vertex at angle a.
  fill_regular(r, cx, cy, false, a,
               [R](int j, double& x, double& y) {
                 x = R * std::cos(120.0 * j * deg);
                 y = R * std::sin(120.0 * j * deg);
               },
               [](double t) { return std::min(int(t / 120.0), 2); });
}

void image_fill_star(float r, int32_t cx, int32_t cy) {
  // Even vertices are the notches, odd ones the tips. With the turn of 18 degrees vertex 7 lies at
  // 252 + 18 = 270, which points straight up on the image.
  double R = r, ri = 0.381966 * r;
  fill_regular(r, cx, cy, true, 18.0,
               [R, ri](int j, double& x, double& y) {
                 double rad = (j % 2 != 0) ? R : ri;
                 x = rad * std::cos(36.0 * j * deg);
                 y = rad * std::sin(36.0 * j * deg);
               },
               [](double t) { return std::min(int(t / 36.0), 9); });
}

void graph_pen_ring(float r) {
  if (r <= 0.0f) return;
  const GraphState& g = graph_state;
  float cx = g.graph_pen_x * g.graph_px_per_unit_x, cy = g.graph_pen_y * g.graph_px_per_unit_y + 1.0f;
  float inner = 0.8f * r;
  // The ring is 0.3 r wide but at least 1.5 pixels: r = 10 gives 8 to 11, r = 4 gives 3.2 to 4.7.
  float outer = (1.1f * r - 0.8f * r >= 1.5f) ? 1.1f * r : 0.8f * r + 1.5f;
  float in2 = inner * inner, out2 = outer * outer;
  int32_t colour = off_screen_image.image_colour;
  for (int32_t ix = int32_t(cx - 1.0f - 1.2f * r); ix <= int32_t(cx + 1.2f * r + 1.0f); ++ix)
    for (int32_t iy = int32_t(cy - 1.0f - 1.2f * r); iy <= int32_t(cy + 1.2f * r + 1.0f); ++iy) {
      // Tests 5 x 5 sample points per pixel; the share inside the ring is the blend weight, so 10
      // hits give 0.4. Rows count upwards here and are flipped when the pixel is blended.
      int count = 0;
      for (int a = 0; a < 5; ++a)
        for (int b = 0; b < 5; ++b) {
          float dx = float(ix) + 0.2f * float(a) - cx, dy = float(iy) + 0.2f * float(b) - cy;
          float d2 = dx * dx + dy * dy;
          if (d2 >= in2 && d2 <= out2) ++count;
        }
      if (count > 0) image_blend_pixel(ix, g.graph_height_px - iy, colour, float(count) / 25.0f);
    }
  off_screen_image.image_colour = colour;
}

void graph_diamond_outline(float size, float x, float y) {
  // Pixels become page units by the x scale for both directions. The caller sets the line style
  // first.
  float r = 0.6f * size / graph_state.graph_px_per_unit_x;
  graph_move_to(x, y - r);
  graph_line_to(x + r, y);
  graph_line_to(x, y + r);
  graph_line_to(x - r, y);
  graph_line_to(x, y - r);
}

void graph_triangle_outline(float size, float x, float y, float a) {
  float r = 0.577f * size / graph_state.graph_px_per_unit_x;
  float ang = a * 0.017453292f;
  // The first corner is kept so that the last line closes on exactly the same point, free of the
  // rounding gathered in ang.
  float p0x = x + r * std::cos(ang), p0y = y + r * std::sin(ang);
  graph_move_to(p0x, p0y);
  for (int k = 1; k <= 2; ++k) {
    ang += 2.0943935f;
    graph_line_to(x + r * std::cos(ang), y + r * std::sin(ang));
  }
  graph_line_to(p0x, p0y);
}

void graph_star_outline(float r_px, float x, float y) {
  float R = r_px / graph_state.graph_px_per_unit_x, ri = 0.36f * R;
  graph_move_to(x, y - ri);
  for (int k = 1; k <= 10; ++k) {
    // Starts at 270 degrees, the notch below the centre as page y counts upwards, and goes on in
    // steps of 36 degrees; k = 5 is the tip at the top.
    float ang = 4.712389f + float(k) * 0.628318f;
    float rad = (k % 2 != 0) ? R : ri;
    graph_line_to(x + rad * std::cos(ang), y + rad * std::sin(ang));
  }
  graph_line_to(x, y - ri);
}
