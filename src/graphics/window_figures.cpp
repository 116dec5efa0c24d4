// Window-side figures through the active unit's pen.
#include "graphics/window_figures.h"

#include <cmath>
#include <vector>

#include "graphics/off_screen_image.h"
#include "platform/platform.h"

namespace {

// Draws lines, rectangles and ellipses straight onto the window of the active graphics unit. Each
// window function goes through with_active_pen, which does nothing when the unit is negative. The
// two setters only change the unit's pen, so colour and write mode must be set before the figure
// is drawn. Rectangles and ellipses visit their outlines pixel by pixel, because in exclusive-or
// mode a repeated pixel would cancel itself.
template <class F>
void with_active_pen(F&& f) {
  int32_t unit = active_graphics_unit();
  if (unit < 0) return;
  platform::with_unit_canvas(unit, [&](platform::Canvas& c, platform::Pen& p) { f(c, p); });
}

}  // namespace

void window_set_figure_colour(int32_t colour) {
  with_active_pen([&](platform::Canvas&, platform::Pen& p) { p.colour_bgr = uint32_t(colour) & 0xFFFFFFu; });
}

void window_set_exclusive_or(bool on) {
  with_active_pen([&](platform::Canvas&, platform::Pen& p) {
    p.mode = on ? platform::WriteMode::exclusive_or : platform::WriteMode::copy;
  });
}

void window_draw_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  with_active_pen([&](platform::Canvas& c, platform::Pen& p) {
    p.x = x1;
    p.y = y1;
    platform::canvas_line_to(c, p, x2, y2);
  });
}

void window_draw_rect(const std::array<int32_t, 4>& r) {
  const int32_t x1 = r[0], y1 = r[1], x2 = r[2], y2 = r[3];
  with_active_pen([&](platform::Canvas& c, platform::Pen& p) {
    // Walk the outline in drawing order, each pixel once (also for a
    // rectangle given with its corners exchanged or of zero width).
    const int sx = x2 >= x1 ? 1 : -1, sy = y2 >= y1 ? 1 : -1;
    if (x1 == x2 && y1 == y2) {
      platform::canvas_set_pixel(c, p, x1, y1);
      return;
    }
    // The four-sided walk would cover a flat rectangle's inner pixels twice, so this draws it as
    // one line, both ends included.
    if (x1 == x2 || y1 == y2) {
      for (int x = x1;; x += sx) {
        for (int y = y1;; y += sy) {
          platform::canvas_set_pixel(c, p, x, y);
          if (y == y2) break;
        }
        if (x == x2) break;
      }
      return;
    }
    // Each side leaves out its last corner, which starts the next side: corners (2, 3) and (4, 5)
    // give 4 x 2 = 8 pixels.
    for (int x = x1; x != x2; x += sx) platform::canvas_set_pixel(c, p, x, y2);
    for (int y = y2; y != y1; y -= sy) platform::canvas_set_pixel(c, p, x2, y);
    for (int x = x2; x != x1; x -= sx) platform::canvas_set_pixel(c, p, x, y1);
    for (int y = y1; y != y2; y += sy) platform::canvas_set_pixel(c, p, x1, y);
    p.x = x1;
    p.y = y2;
  });
}

// Takes centre x, centre y, two half-axes and an angle in degrees, and returns 36 x, y pairs at
// 10-degree steps. With {100, 50, 10, 5, 0}, k = 18 gives (110, 49) and k = 36 gives (90, 49).
std::array<int32_t, 72> ellipse_outline_vertices(const std::array<float, 5>& e) {
  std::array<int32_t, 72> v{};
  const float pi = 3.1415927f;
  const float a = e[2], b = e[3], angle = e[4] * pi / 180.0f;
  const float cx = std::trunc(e[0]), cy = std::trunc(e[1]);
  const float ca = std::cos(angle), sa = std::sin(angle);
  for (int k = 1; k <= 36; ++k) {
    const float t = float(10 * k) * pi / 180.0f;
    const float ct = std::cos(t), st = std::sin(t);
    float x = std::trunc(cx + 0.5f - (a * ct * ca - b * st * sa));
    float y = std::trunc(cy - 0.5f + (a * ct * sa + b * st * ca));
    // Kept to 16 bits as the outline's vertex list holds them.
    auto clamp16 = [](float f) -> int32_t {
      // NaN fails both range tests below, and converting it to an integer is undefined.
      if (!(f == f)) return 0;
      if (f > 32767.0f) return 32767;
      if (f < -32768.0f) return -32768;
      return int32_t(f);
    };
    v[size_t(2 * (k - 1))] = clamp16(x);
    v[size_t(2 * (k - 1) + 1)] = clamp16(y);
  }
  return v;
}

void window_draw_ellipse(const std::array<float, 5>& e) {
  const std::array<int32_t, 72> v = ellipse_outline_vertices(e);
  with_active_pen([&](platform::Canvas& c, platform::Pen& p) {
    // Each edge drawn without its first pixel, so every vertex is drawn
    // once and an outline drawn twice in exclusive-or mode vanishes.
    std::vector<std::pair<int, int>> pixels;
    for (int k = 0; k < 36; ++k) {
      int x0 = v[size_t(2 * k)], y0 = v[size_t(2 * k + 1)];
      // The modulo joins the last vertex to the first: k = 35 reads indices 0 and 1.
      int x1 = v[size_t((2 * k + 2) % 72)], y1 = v[size_t((2 * k + 3) % 72)];
      int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
      int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
      int err = dx + dy;
      for (;;) {
        if (x0 == x1 && y0 == y1) break;
        // Both tests use the same e2, so one pass can step diagonally: (0, 0) to (3, 1) yields (1,
        // 0), (2, 1), (3, 1).
        int e2 = 2 * err;
        if (e2 >= dy) err += dy, x0 += sx;
        if (e2 <= dx) err += dx, y0 += sy;
        pixels.emplace_back(x0, y0);
      }
    }
    for (auto [x, y] : pixels) platform::canvas_set_pixel(c, p, x, y);
  });
}
