// The off-screen image and its drawing primitives: pixels, one-pixel lines,
// anti-aliased wide lines with dashes, dots and dash-dots, circles, filled
// rectangles and colour lightening. The primitives write the buffer directly;
// image_init starts a picture from the active window's present content and
// image_show puts the finished picture back on that window in one copy.
#include "graphics/off_screen_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/graph_state.h"
#include "platform/units.h"

thread_local OffScreenImage off_screen_image;

namespace {
thread_local int32_t g_active_unit = -1;

void put_u16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The bitmap file and information headers of a 32-bit bottom-up capture.
void write_image_header(int32_t width, int32_t height) {
  uint8_t* h = off_screen_image.image_buffer.data();
  std::memset(h, 0, image_header_bytes);
  uint32_t pixel_bytes = uint32_t(4) * uint32_t(width) * uint32_t(height);
  h[0] = 'B';
  h[1] = 'M';
  put_u32(h + 2, image_header_bytes + pixel_bytes);
  put_u32(h + 10, image_header_bytes);
  put_u32(h + 14, 40);
  put_u32(h + 18, uint32_t(width));
  put_u32(h + 22, uint32_t(height));
  put_u16(h + 26, 1);
  put_u16(h + 28, 32);
  put_u32(h + 30, 0);
  put_u32(h + 34, pixel_bytes);
}

inline int32_t red_of(int32_t c) { return c & 0xFF; }
inline int32_t green_of(int32_t c) { return (c >> 8) & 0xFF; }
inline int32_t blue_of(int32_t c) { return (c >> 16) & 0xFF; }

// A pen dot of radius r centred on (cx, cy) in image pixel coordinates.
void image_pen_dot(float cx, float cy, float r) {
  if (r <= 0.0f) return;
  int32_t colour = off_screen_image.image_colour;
  for (int32_t ix = int32_t(cx - r); ix <= int32_t(cx + r); ++ix)
    for (int32_t iy = int32_t(cy - r); iy <= int32_t(cy + r); ++iy) {
      float f = disc_pixel_coverage(ix, iy, cx, cy, r);
      if (f > 0.0f) image_blend_pixel(ix, iy, colour, f);
    }
  off_screen_image.image_colour = colour;
}

// The dots of a dotted segment from the real current position to (x, y)
// with dash length D and phase phi; advances the phase by the length.
void draw_segment_dots(float x, float y, float dash_length, float phase) {
  OffScreenImage& im = off_screen_image;
  float x0 = im.image_real_x, y0 = im.image_real_y;
  float dx = x - x0, dy = y - y0;
  float len = std::sqrt(dx * dx + dy * dy);
  if (len == 0.0f || dash_length <= 0.0f) {
    im.image_real_x = x;
    im.image_real_y = y;
    return;
  }
  float ux = dx / len, uy = dy / len;
  float dn = len / dash_length + 2.0f;
  int64_t n = dn > 1.0e9f ? int64_t(1e9) : int64_t(dn);
  float first = (std::trunc(phase / dash_length) + 1.0f) * dash_length - phase;
  float r = (im.image_line_width + 0.5f) / 2.0f;
  if (first <= len) {
    for (int64_t k = 1; k <= n; ++k) {
      float t = first + float(k - 1) * dash_length;
      if (t > len) break;
      float qx = x0 + t * ux, qy = y0 + t * uy;
      im.image_real_x = qx;
      im.image_real_y = qy;
      im.image_x = pixel_position(qx);
      im.image_y = pixel_position(qy);
      image_pen_dot(qx, qy, r);
    }
  }
  im.image_real_x = x;
  im.image_real_y = y;
}

// The geometry of a wide band: its ends stretched by a quarter of the half
// width, its direction and the pixel box it may touch (clipped to the image
// with a margin of two pixels).
struct BandGeometry {
  float ax, ay, bx, by, ux, uy, h, L, l0;
  int32_t ix0, ix1, iy0, iy1;
};

BandGeometry band_geometry(float x, float y) {
  const OffScreenImage& im = off_screen_image;
  BandGeometry g;
  float sx = im.image_real_x, sy = im.image_real_y + 1.0f;
  float ex = x, ey = y + 1.0f;
  float dx = ex - sx, dy = ey - sy;
  g.l0 = std::sqrt(dx * dx + dy * dy);
  g.ux = dx / g.l0;
  g.uy = dy / g.l0;
  g.h = im.image_line_width / 2.0f;
  g.ax = sx - (g.h / 4.0f) * g.ux;
  g.ay = sy - (g.h / 4.0f) * g.uy;
  g.bx = ex + (g.h / 4.0f) * g.ux;
  g.by = ey + (g.h / 4.0f) * g.uy;
  g.L = std::sqrt((g.bx - g.ax) * (g.bx - g.ax) + (g.by - g.ay) * (g.by - g.ay));
  float ox = g.h * g.uy, oy = -g.h * g.ux;
  g.ix0 = pixel_position(min_of_four(g.ax + ox, g.ax - ox, g.bx + ox, g.bx - ox));
  g.ix1 = pixel_position(max_of_four(g.ax + ox, g.ax - ox, g.bx + ox, g.bx - ox));
  g.iy0 = pixel_position(min_of_four(g.ay + oy, g.ay - oy, g.by + oy, g.by - oy));
  g.iy1 = pixel_position(max_of_four(g.ay + oy, g.ay - oy, g.by + oy, g.by - oy));
  // Pixels that the band cannot reach are skipped before their samples are
  // counted; the samples of a pixel lie within 0.8 of its corner.
  g.ix0 = std::max(g.ix0, -1);
  g.iy0 = std::max(g.iy0, -1);
  g.ix1 = std::min(g.ix1, im.image_width + 1);
  g.iy1 = std::min(g.iy1, im.image_height + 1);
  return g;
}

constexpr float band_reach = 1.2f;

// Whether pixel (ix, iy) lies close enough to the band for its samples to
// be counted (its corner within the reach of the band's rectangle).
inline bool band_reaches(const BandGeometry& g, int32_t ix, int32_t iy) {
  float px = float(ix) - g.ax, py = float(iy) - g.ay;
  float along = px * g.ux + py * g.uy;
  float across = py * g.ux - px * g.uy;
  return !(along < -band_reach || along > g.L + band_reach || across < -g.h - band_reach ||
           across > g.h + band_reach);
}

// The band drawn pixel by pixel: each pixel of the box within reach and in
// a dash gets the share of its 5 x 5 samples that fall inside the band.
void draw_band_sampled(const BandGeometry& g) {
  OffScreenImage& im = off_screen_image;
  int32_t colour = im.image_colour;
  for (int32_t iy = g.iy0; iy <= g.iy1; ++iy) {
    for (int32_t ix = g.ix0; ix <= g.ix1; ++ix) {
      if (!band_reaches(g, ix, iy)) continue;
      float px = float(ix) - g.ax, py = float(iy) - g.ay;
      float along = px * g.ux + py * g.uy;
      float kf = (im.image_dash_phase + along) / im.image_dash_length;
      int64_t k = int64_t(kf);
      if (k % 2 != 0) continue;
      float f = wide_segment_coverage(ix, iy, g.ax, g.ay, g.L, g.h, g.uy, g.ux);
      if (f > 0.0f) {
        image_blend_pixel(ix, iy, colour, f);
        im.image_x = ix;
        im.image_y = iy;
      }
    }
  }
}

// Smallest q in [0, n) for which p holds, where p is false up to some q
// and true from there on; n when it never holds. The guess (a real column)
// is tried first, checked by its neighbour; when it misses, the search
// widens its steps from there.
template <class P>
int32_t first_true(const P& p, int32_t n, double guess) {
  // Rounded up, within [0, n].
  guess = std::min(std::max(guess, -1.0), double(n));
  int32_t g = int32_t(guess);
  g = std::max(g + int32_t(double(g) < guess), 0);
  // The usual case, with few branches: p(g) holds (or g = n) and p(g - 1)
  // does not (or g = 0).
  const bool at = (g >= n) | p(std::min(g, n - 1));
  const bool before = (g > 0) & p(std::max(g - 1, 0));
  if (at & !before) return g;
  g = std::min(g, n - 1);
  // The answer lies in (lo, hi]: p(lo) false or lo = -1, p(hi) true or hi = n.
  int32_t lo, hi;
  if (p(g)) {
    hi = g;
    int32_t step = 1;
    lo = g - 1;
    while (lo >= 0 && p(lo)) {
      hi = lo;
      step *= 2;
      lo = hi - step;
    }
    lo = std::max(lo, -1);
  } else {
    lo = g;
    int32_t step = 1;
    hi = g + 1;
    while (hi < n && !p(hi)) {
      lo = hi;
      step *= 2;
      hi = lo + step;
    }
    hi = std::min(hi, n);
  }
  while (hi - lo > 1) {
    int32_t m = lo + (hi - lo) / 2;
    if (p(m))
      hi = m;
    else
      lo = m;
  }
  return hi;
}

// Moves q from start to the smallest q in [0, n) for which p holds (p false
// then true along q; n when it never holds), one column at a time: the
// quick way when the answer lies a column or two from start.
template <class P>
inline int32_t walk_to_first_true(const P& p, int32_t n, int32_t start) {
  int32_t q = start;
  while (q < n && !p(q)) ++q;
  while (q > 0 && p(q - 1)) --q;
  return q;
}

// The same picture as draw_band_sampled for a band without gaps, found row
// of samples by row of samples instead of pixel by pixel. Along a row of
// samples each of the four tests of wide_segment_coverage (0 <= t, t <= L,
// -h <= s, s < h) changes its answer at most once, because every rounding
// step of t and s is monotonic in the sample's x; so the samples inside form
// one run. Its ends across the band are followed from one row of samples to
// the next (or searched from where the exact geometry puts them when they
// move far), its ends along the band are searched only in rows that reach
// past the band's ends. The products are those of wide_segment_coverage, so
// every sample gets the same answer to the last bit.
//
// S_LOW and S_HIGH are the tests that bound the run across the band at its
// low and high end, both turning from false to true along the row (the run
// is [first S_LOW, first S_HIGH - 1]); they depend on the sign of uy.
template <class SLow, class SHigh>
void band_rows(const BandGeometry& g, const float* a, const float* b, int32_t* count, int32_t nq, double d_low_sign,
               SLow s_low_test, SHigh s_high_test) {
  OffScreenImage& im = off_screen_image;
  const int32_t nx = nq / 5;
  const int32_t colour = im.image_colour;
  const int32_t red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
  const float L = g.L, h = g.h;
  // The sample column where (x - ax) * u reaches d (the exact geometry's
  // guess for where a test changes its answer): 5 (ax - x0) + d * 5/u.
  const double base = 5.0 * (double(g.ax) - double(g.ix0));
  const double per_x = g.ux != 0.0f ? 5.0 / double(g.ux) : 0.0;
  const double per_y = g.uy != 0.0f ? 5.0 / double(g.uy) : 0.0;
  // Columns the ends across the band move from one row of samples to the
  // next; beyond a few they are searched instead of followed.
  const bool follow = per_y != 0.0 && std::fabs(double(g.ux) / double(g.uy)) <= 4.0;
  bool first_row = true;
  int32_t s_lo = 0, s_hi = nq;  // the ends across the band in the last row
  for (int32_t iy = g.iy0; iy <= g.iy1; ++iy) {
    int32_t p_lo = nx, p_hi = -1;  // pixel columns with samples in this row
    for (int32_t j = 0; j < 5; ++j) {
      const float py = float(iy) + 0.2f * float(j);
      const float C = (py - g.ay) * g.uy, D = (py - g.ay) * g.ux;
      auto low = [&](int32_t q) { return s_low_test(D - b[q], h); };
      auto high = [&](int32_t q) { return s_high_test(D - b[q], h); };
      if (per_y == 0.0) {
        // s is the same all along the row.
        if (!(D - b[0] >= -h && D - b[0] < h)) continue;
        s_lo = 0;
        s_hi = nq;
      } else if (follow && !first_row) {
        s_lo = walk_to_first_true(low, nq, s_lo);
        s_hi = walk_to_first_true(high, nq, s_hi);
      } else {
        s_lo = first_true(low, nq, base + double(D - float(d_low_sign) * h) * per_y);
        s_hi = first_true(high, nq, base + double(D + float(d_low_sign) * h) * per_y);
        first_row = false;
      }
      int32_t lo = s_lo, hi = s_hi - 1;
      if (lo > hi) continue;
      // Along the band: t rises along the row when ux > 0, falls when
      // ux < 0 and is the same all along it when ux = 0.
      auto t_ge_0 = [&](int32_t q) { return a[q] + C >= 0.0f; };
      auto t_le_L = [&](int32_t q) { return a[q] + C <= L; };
      if (per_x == 0.0) {
        if (!(t_ge_0(0) && t_le_L(0))) continue;
      } else if (g.ux > 0.0f) {
        if (!t_ge_0(lo)) lo = first_true(t_ge_0, nq, base - double(C) * per_x);
        if (!t_le_L(hi)) hi = first_true([&](int32_t q) { return !t_le_L(q); }, nq, base + double(L - C) * per_x) - 1;
      } else {
        if (!t_le_L(lo)) lo = first_true(t_le_L, nq, base + double(L - C) * per_x);
        if (!t_ge_0(hi)) hi = first_true([&](int32_t q) { return !t_ge_0(q); }, nq, base - double(C) * per_x) - 1;
      }
      if (lo > hi) continue;
      // Pixel columns c0..c1 get this run's samples.
      const int32_t c0 = int32_t(uint32_t(lo) / 5u), c1 = int32_t(uint32_t(hi) / 5u);
      p_lo = std::min(p_lo, c0);
      p_hi = std::max(p_hi, c1);
      if (c0 == c1) {
        count[c0] += hi - lo + 1;
      } else {
        count[c0] += 5 * c0 + 5 - lo;
        for (int32_t c = c0 + 1; c < c1; ++c) count[c] += 5;
        count[c1] += hi - 5 * c1 + 1;
      }
    }
    if (p_lo > p_hi) continue;
    const bool row_inside = iy >= 1 && iy <= im.image_height;
    uint8_t* row = row_inside ? im.image_buffer.data() + image_pixel_offset(1, iy) : nullptr;
    for (int32_t c = p_lo; c <= p_hi; ++c) {
      const int32_t n = count[c];
      count[c] = 0;
      const int32_t ix = g.ix0 + c;
      if (n <= 0 || !band_reaches(g, ix, iy)) continue;
      im.image_x = ix;
      im.image_y = iy;
      if (!row_inside || ix < 1 || ix > im.image_width) continue;
      const float f = float(n) / 25.0f;
      uint8_t* p = row + 4 * int64_t(ix - 1);
      auto mix = [f](int32_t old_c, int32_t new_c) { return uint8_t(int32_t(float(old_c) + float(new_c - old_c) * f)); };
      p[0] = mix(p[0], blue);
      p[1] = mix(p[1], green);
      p[2] = mix(p[2], red);
    }
  }
}

void draw_band_by_rows(const BandGeometry& g) {
  const int32_t nx = g.ix1 - g.ix0 + 1;
  if (nx <= 0 || g.iy1 < g.iy0) return;
  const int32_t nq = 5 * nx;
  thread_local std::vector<float> a_store, b_store;
  thread_local std::vector<int32_t> count_store;
  std::vector<float>& A = a_store;
  std::vector<float>& B = b_store;
  std::vector<int32_t>& count = count_store;
  if (A.size() < size_t(nq)) {
    A.resize(size_t(nq));
    B.resize(size_t(nq));
  }
  if (count.size() < size_t(nx)) count.resize(size_t(nx), 0);  // zero between rows
  // The x parts of t and s for every sample column of the box.
  for (int32_t c = 0; c < nx; ++c)
    for (int32_t i = 0; i < 5; ++i) {
      const float px = float(g.ix0 + c) + 0.2f * float(i);
      A[size_t(5 * c + i)] = (px - g.ax) * g.ux;
      B[size_t(5 * c + i)] = (px - g.ax) * g.uy;
    }
  // With uy >= 0, s falls along the row: the run starts where s < h and
  // ends before s < -h. With uy < 0 it rises: the run starts where s >= -h
  // and ends before s >= h.
  if (g.uy >= 0.0f)
    band_rows(g, A.data(), B.data(), count.data(), nq, 1.0, [](float s, float h) { return s < h; },
              [](float s, float h) { return !(s >= -h); });
  else
    band_rows(g, A.data(), B.data(), count.data(), nq, -1.0, [](float s, float h) { return s >= -h; },
              [](float s, float h) { return !(s < h); });
}

// Whether draw_band_by_rows gives the band's picture: a band without gaps
// (every pixel it can reach lies in the first dash) of a usable direction
// and width, with coordinates small enough that the search's guesses stay
// close (the rows' answers are exact either way).
bool band_by_rows_applies(const BandGeometry& g) {
  const OffScreenImage& im = off_screen_image;
  const float limit = 65536.0f;
  if (!(g.l0 > 0.0f) || !std::isfinite(g.ux) || !std::isfinite(g.uy) || !(g.h > 0.0f) || !(g.h < 4096.0f))
    return false;
  if (!(std::fabs(g.ax) < limit && std::fabs(g.ay) < limit && std::fabs(g.bx) < limit && std::fabs(g.by) < limit))
    return false;
  const float phase = im.image_dash_phase;
  return std::isfinite(phase) && std::fabs(phase) + g.L + 4.0f * band_reach < 0.5f * im.image_dash_length;
}

// The wide anti-aliased band from the real current position to (x, y) with
// the current dash pattern; advances the phase by the segment length.
void draw_band(float x, float y, bool by_rows) {
  OffScreenImage& im = off_screen_image;
  const BandGeometry g = band_geometry(x, y);
  const int32_t colour = im.image_colour;
  if (by_rows && band_by_rows_applies(g))
    draw_band_by_rows(g);
  else
    draw_band_sampled(g);
  im.image_colour = colour;
  im.image_dash_phase += g.l0;
  im.image_real_x = x;
  im.image_real_y = y;
}
}  // namespace

int32_t active_graphics_unit() { return g_active_unit; }
void set_active_graphics_unit(int32_t unit) { g_active_unit = unit; }

void image_init_unless_sized(int32_t width, int32_t height) {
  if (off_screen_image.image_width != width || off_screen_image.image_height != height) image_init(width, height);
}

void image_init(int32_t width, int32_t height) {
  OffScreenImage& im = off_screen_image;
  im.image_line_style = 1;
  im.image_line_width = 2.0f;
  im.image_dash_phase = 0.0f;
  im.image_dash_length = 1.0e23f;
  width = std::max(width, 0);
  height = std::max(height, 0);
  int64_t bytes = int64_t(4) * width * height;
  if (bytes > image_pixel_byte_limit) {
    double s = std::sqrt(5400000.0 / double(bytes));
    width = int32_t(width * s);
    height = int32_t(height * s);
  }
  im.image_width = width;
  im.image_height = height;
  im.image_background = -1;
  if (im.image_buffer.size() != size_t(image_buffer_bytes)) im.image_buffer.assign(image_buffer_bytes, 0);
  write_image_header(width, height);
  // Capture the window's present content (its top-left width x height).
  int32_t unit = g_active_unit;
  if (unit < 0) return;
  platform::Canvas c = platform::copy_unit_canvas(unit);
  uint8_t* buf = im.image_buffer.data();
  for (int32_t y = 1; y <= height; ++y) {
    int32_t cy = y - 1;
    for (int32_t x = 1; x <= width; ++x) {
      int32_t cx = x - 1;
      uint32_t px = c.contains(cx, cy) ? c.pixel(cx, cy) : 0xFF000000u;
      uint8_t* p = buf + image_pixel_offset(x, y);
      p[0] = uint8_t(px);
      p[1] = uint8_t(px >> 8);
      p[2] = uint8_t(px >> 16);
      p[3] = uint8_t(px >> 24);
    }
  }
}

void image_clear(int32_t colour) {
  OffScreenImage& im = off_screen_image;
  if (im.image_buffer.size() == size_t(image_buffer_bytes)) {
    uint8_t* p = im.image_buffer.data() + image_header_bytes;
    int64_t n = int64_t(im.image_width) * im.image_height;
    for (int64_t i = 0; i < n; ++i, p += 4) {
      p[0] = uint8_t(blue_of(colour));
      p[1] = uint8_t(green_of(colour));
      p[2] = uint8_t(red_of(colour));
    }
  }
  im.image_colour = colour;
  im.image_background = colour & 0xFFFFFF;
}

void image_show() {
  OffScreenImage& im = off_screen_image;
  int32_t unit = g_active_unit;
  if (unit < 0 || im.image_buffer.size() != size_t(image_buffer_bytes)) return;
  const uint8_t* buf = im.image_buffer.data();
  int32_t w = im.image_width, h = im.image_height;
  const int32_t background = im.image_background;
  platform::with_unit_canvas(unit, [&](platform::Canvas& c, platform::Pen& p) {
    if (background >= 0) p.background_bgr = uint32_t(background);
    int32_t cw = std::min(w, c.width), ch = std::min(h, c.height);
    for (int32_t y = 1; y <= ch; ++y) {
      const uint8_t* src = buf + image_pixel_offset(1, y);
      uint32_t* dst = c.pixels.data() + size_t(y - 1) * c.width;
      for (int32_t x = 0; x < cw; ++x, src += 4)
        dst[x] = 0xFF000000u | (uint32_t(src[2]) << 16) | (uint32_t(src[1]) << 8) | src[0];
    }
  });
}

int32_t image_set_colour(int32_t colour) {
  off_screen_image.image_colour = colour;
  return colour;
}

int32_t image_get_pixel(int32_t x, int32_t y) {
  if (!image_inside(x, y)) return 0;
  const uint8_t* p = off_screen_image.image_buffer.data() + image_pixel_offset(x, y);
  return int32_t(p[2]) | (int32_t(p[1]) << 8) | (int32_t(p[0]) << 16);
}

void image_set_pixel(int32_t x, int32_t y) {
  OffScreenImage& im = off_screen_image;
  im.image_x = x;
  im.image_y = y;
  if (!image_inside(x, y)) return;
  uint8_t* p = im.image_buffer.data() + image_pixel_offset(x, y);
  p[0] = uint8_t(blue_of(im.image_colour));
  p[1] = uint8_t(green_of(im.image_colour));
  p[2] = uint8_t(red_of(im.image_colour));
}

void image_blend_pixel(int32_t x, int32_t y, int32_t colour, float f) {
  if (!image_inside(x, y)) return;
  uint8_t* p = off_screen_image.image_buffer.data() + image_pixel_offset(x, y);
  auto mix = [f](int32_t old_c, int32_t new_c) { return uint8_t(int32_t(float(old_c) + float(new_c - old_c) * f)); };
  p[0] = mix(p[0], blue_of(colour));
  p[1] = mix(p[1], green_of(colour));
  p[2] = mix(p[2], red_of(colour));
}

void image_move_to(int32_t x, int32_t y) {
  off_screen_image.image_x = x;
  off_screen_image.image_y = y;
}

void image_move_to_real(float x, float y) {
  OffScreenImage& im = off_screen_image;
  im.image_real_x = x;
  im.image_real_y = y;
  im.image_x = pixel_position(x);
  im.image_y = pixel_position(y);
}

int32_t pixel_position(double v) {
  if (std::isnan(v)) return 0;
  return int32_t(std::clamp(v, -far_pixel, far_pixel));
}

void image_line_to(int32_t x1, int32_t y1) {
  OffScreenImage& im = off_screen_image;
  int32_t x0 = im.image_x, y0 = im.image_y;
  // In double precision: along a line reaching far off the image the
  // other coordinate stays exact to the pixel.
  const double dx = double(int64_t(x1) - x0), dy = double(int64_t(y1) - y0);
  if (dx == 0.0 && dy == 0.0) return;
  const double adx = std::fabs(dx), ady = std::fabs(dy);
  const int64_t ny = int64_t(1.0 + ady), nx = int64_t(1.0 + adx);
  const int64_t w = im.image_width, h = im.image_height;
  auto paint = [&](int32_t x, int32_t y) {
    if (image_inside(x, y)) {
      uint8_t* p = im.image_buffer.data() + image_pixel_offset(x, y);
      p[0] = uint8_t(blue_of(im.image_colour));
      p[1] = uint8_t(green_of(im.image_colour));
      p[2] = uint8_t(red_of(im.image_colour));
    }
  };
  // One pixel per step along the longer side; only the steps whose pixel
  // lies within the image's rows (or columns) along that side are walked,
  // so a line reaching far beyond the image costs no more than its part
  // on the image.
  if (y0 > y1 && ady >= adx) {
    const int64_t first = std::max<int64_t>(1, int64_t(y0) + 1 - h), last = std::min<int64_t>(ny, y0);
    for (int64_t i = first; i <= last; ++i)
      paint(pixel_position(double(x0) + double(i - 1) * dx / ady), int32_t(int64_t(y0) + 1 - i));
  } else if (x1 > x0 && adx > ady) {
    const int64_t first = std::max<int64_t>(1, 2 - int64_t(x0)), last = std::min<int64_t>(nx, w - x0 + 1);
    for (int64_t i = first; i <= last; ++i)
      paint(int32_t(int64_t(x0) + i - 1), pixel_position(double(y0) + double(i - 1) * dy / dx));
  } else if (x0 >= x1 && adx >= ady) {
    const int64_t first = std::max<int64_t>(1, int64_t(x0) + 1 - w), last = std::min<int64_t>(nx, x0);
    for (int64_t i = first; i <= last; ++i)
      paint(int32_t(int64_t(x0) + 1 - i), pixel_position(double(y0) - double(i - 1) * dy / dx));
  } else {
    const int64_t first = std::max<int64_t>(1, 2 - int64_t(y0)), last = std::min<int64_t>(ny, h - y0 + 1);
    for (int64_t i = first; i <= last; ++i)
      paint(pixel_position(double(x0) + double(i - 1) * dx / dy), int32_t(int64_t(y0) + i - 1));
  }
  im.image_x = x1;
  im.image_y = y1;
}

namespace {

// The part of the line from (x0, y0) to (x1, y1) within the square of
// +-far_pixel, in place; false when none of it lies there or an end is not
// a number. Infinite ends count as very far ones. The cut points are worked
// out from the end nearer to the square, so that they lie on the line to
// the pixel however far the other end is.
bool clip_to_far_square(double& x0, double& y0, double& x1, double& y1) {
  if (std::isnan(x0) || std::isnan(y0) || std::isnan(x1) || std::isnan(y1)) return false;
  auto finite = [](double v) { return std::clamp(v, -1.0e300, 1.0e300); };
  x0 = finite(x0), y0 = finite(y0), x1 = finite(x1), y1 = finite(y1);
  const bool reversed = std::max(std::fabs(x1), std::fabs(y1)) < std::max(std::fabs(x0), std::fabs(y0));
  if (reversed) std::swap(x0, x1), std::swap(y0, y1);
  // Parameters t0 to t1 of x0 + t dx, y0 + t dy.
  const double dx = x1 - x0, dy = y1 - y0;
  double t0 = 0.0, t1 = 1.0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 + far_pixel, far_pixel - x0, y0 + far_pixel, far_pixel - y0};
  for (int k = 0; k < 4; ++k) {
    if (p[k] == 0.0) {
      if (q[k] < 0.0) return false;
      continue;
    }
    const double r = q[k] / p[k];
    if (p[k] < 0.0) {
      if (r > t1) return false;
      t0 = std::max(t0, r);
    } else {
      if (r < t0) return false;
      t1 = std::min(t1, r);
    }
  }
  auto on_square = [](double v) { return std::clamp(v, -far_pixel, far_pixel); };
  const double ax = x0, ay = y0;
  if (t1 < 1.0) x1 = on_square(ax + t1 * dx), y1 = on_square(ay + t1 * dy);
  if (t0 > 0.0) x0 = on_square(ax + t0 * dx), y0 = on_square(ay + t0 * dy);
  if (reversed) std::swap(x0, x1), std::swap(y0, y1);
  return true;
}

bool beyond_far_square(double v) { return !(std::fabs(v) <= far_pixel); }

}  // namespace

void image_segment(double x0, double y0, double x1, double y1) {
  if (!clip_to_far_square(x0, y0, x1, y1)) return;
  image_move_to(pixel_position(x0), pixel_position(y0));
  image_line_to(pixel_position(x1), pixel_position(y1));
}

void ImagePath::to(double nx, double ny) {
  if (started)
    image_segment(x, y, nx, ny);
  else
    image_move_to(pixel_position(nx), pixel_position(ny));
  x = nx;
  y = ny;
  started = true;
}

namespace {
void line_within_far_square(float x, float y, bool by_rows) {
  OffScreenImage& im = off_screen_image;
  if (im.image_line_style == 3) {
    float phase = im.image_dash_phase;
    float len = std::hypot(x - im.image_real_x, y - im.image_real_y);
    draw_segment_dots(x, y, im.image_dash_length, phase);
    im.image_dash_phase = phase + len;
    return;
  }
  if (im.image_line_style == 4) {
    float phase = im.image_dash_phase, dash = im.image_dash_length;
    float x0 = im.image_real_x, y0 = im.image_real_y;
    draw_segment_dots(x, y, 2.0f * dash, phase + 0.5f * dash);
    im.image_real_x = x0;
    im.image_real_y = y0;
    im.image_dash_phase = phase;
    im.image_dash_length = dash;
  }
  draw_band(x, y, by_rows);
}

void line_to_real(float x, float y, bool by_rows) {
  OffScreenImage& im = off_screen_image;
  if (im.image_dash_length == 0.0f || im.image_line_width == 0.0f || im.image_line_style == 0) return;
  if (x == im.image_real_x && y == im.image_real_y) return;
  double x0 = im.image_real_x, y0 = im.image_real_y, x1 = x, y1 = y;
  if (!beyond_far_square(x0) && !beyond_far_square(y0) && !beyond_far_square(x1) && !beyond_far_square(y1)) {
    line_within_far_square(x, y, by_rows);
    return;
  }
  // A line drawn with a scale that puts an end anywhere: the part within
  // the square of +-far_pixel (what lies beyond cannot touch the image).
  if (clip_to_far_square(x0, y0, x1, y1)) {
    im.image_real_x = float(x0);
    im.image_real_y = float(y0);
    if (float(x1) != im.image_real_x || float(y1) != im.image_real_y) line_within_far_square(float(x1), float(y1), by_rows);
  }
  im.image_real_x = x;
  im.image_real_y = y;
}
}  // namespace

void image_line_to_real(float x, float y) { line_to_real(x, y, true); }
void image_line_to_real_by_pixels(float x, float y) { line_to_real(x, y, false); }

void image_dash_to(float x, float y) {
  OffScreenImage& im = off_screen_image;
  if (im.image_line_width == 0.0f) return;
  if (x == im.image_real_x && y == im.image_real_y) return;
  float phase = im.image_dash_phase;
  float len = std::hypot(x - im.image_real_x, y - im.image_real_y);
  draw_segment_dots(x, y, im.image_dash_length, phase);
  im.image_dash_phase = phase + len;
}

void image_set_line_style(int32_t style, int32_t dash_length, int32_t width) {
  OffScreenImage& im = off_screen_image;
  im.image_line_width = float(width);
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

void image_set_line_width(int32_t width) { off_screen_image.image_line_width = float(width); }

void image_circle(int32_t x, int32_t y, int32_t r, int32_t w) {
  OffScreenImage& im = off_screen_image;
  im.image_line_width = float(w);
  im.image_real_x = float(x + r);
  im.image_real_y = float(y);
  im.image_x = x + r;
  im.image_y = y;
  for (int k = 1; k <= 16; ++k) {
    float a = float(k) * 0.3926991f;
    image_line_to_real(float(x) + float(r) * std::cos(a), float(y) + float(r) * std::sin(a));
  }
}

void image_fill_rect(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  OffScreenImage& im = off_screen_image;
  im.image_x = x1;
  im.image_y = y1;
  if (x1 > im.image_width || y1 > im.image_height) return;
  if (x1 < 1) x1 = 1;
  if (y1 < 1) y1 = 1;
  if (x2 < 1 || y2 < 1) return;
  if (x2 > im.image_width) x2 = im.image_width;
  if (y2 > im.image_height) y2 = im.image_height;
  if (x2 < x1) return;
  uint8_t b = uint8_t(blue_of(im.image_colour)), g = uint8_t(green_of(im.image_colour)),
          r = uint8_t(red_of(im.image_colour));
  for (int32_t y = y2; y <= y1; ++y) {
    uint8_t* p = im.image_buffer.data() + image_pixel_offset(x1, y);
    for (int32_t x = x1; x <= x2; ++x, p += 4) {
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  }
}

namespace {
int32_t lighten(int32_t c, int32_t divisor) {
  int32_t r = red_of(c), g = green_of(c), b = blue_of(c);
  r += (255 - r) / divisor;
  g += (255 - g) / divisor;
  b += (255 - b) / divisor;
  return r | (g << 8) | (b << 16);
}
}  // namespace

void image_lighten_colour_third() { off_screen_image.image_colour = lighten(off_screen_image.image_colour, 3); }
void image_lighten_colour_half() { off_screen_image.image_colour = lighten(off_screen_image.image_colour, 2); }

int32_t scheme_background_colour() {
  switch (graph_state.graph_colour_scheme) {
    case 0: return 0x000000;
    case 1: return 0xFFFFFF;
    case 2: return 0x600000;
    case 3: return 0x404040;
    default: return 0xFFFFFF;
  }
}

void window_fill_disc(int32_t x, int32_t y, int32_t d) {
  int32_t unit = g_active_unit;
  if (unit < 0) return;
  float half = float(d) / 2.0f;
  int32_t x1 = int32_t(float(x) - half), y1 = int32_t(float(y) - half);
  int32_t x2 = int32_t(float(x) + half), y2 = int32_t(float(y) + half);
  platform::with_unit_canvas(unit, [&](platform::Canvas& c, platform::Pen& p) {
    platform::canvas_ellipse(c, p, true, x1, y1, x2, y2);
  });
}

float wide_segment_coverage(int32_t ix, int32_t iy, float ax, float ay, float length, float half_width, float uy,
                            float ux) {
  int count = 0;
  for (int i = 0; i < 5; ++i) {
    float px = float(ix) + 0.2f * float(i);
    for (int j = 0; j < 5; ++j) {
      float py = float(iy) + 0.2f * float(j);
      float t = (px - ax) * ux + (py - ay) * uy;
      float s = (py - ay) * ux - (px - ax) * uy;
      if (t >= 0.0f && t <= length && s >= -half_width && s < half_width) ++count;
    }
  }
  return float(count) / 25.0f;
}

float disc_pixel_coverage(int32_t ix, int32_t iy, float cx, float cy, float r) {
  int count = 0;
  float r2 = r * r;
  for (int i = 0; i < 5; ++i) {
    float px = float(ix) + 0.2f * float(i) - cx;
    for (int j = 0; j < 5; ++j) {
      float py = float(iy) + 0.2f * float(j) - cy;
      if (px * px + py * py <= r2) ++count;
    }
  }
  return float(count) / 25.0f;
}

float max_of_four(float a, float b, float c, float d) { return std::max(std::max(a, b), std::max(c, d)); }
float min_of_four(float a, float b, float c, float d) { return std::min(std::min(a, b), std::min(c, d)); }

void image_line_to_thick(int32_t x, int32_t y) {
  // Parallel one-pixel lines, side by side across the main direction.
  OffScreenImage& im = off_screen_image;
  int32_t x0 = im.image_x, y0 = im.image_y;
  int32_t n = std::max(1, int32_t(im.image_line_width));
  bool steep = std::abs(y - y0) > std::abs(x - x0);
  for (int32_t i = 0; i < n; ++i) {
    int32_t o = i - (n - 1) / 2;
    if (steep) {
      im.image_x = x0 + o;
      im.image_y = y0;
      image_line_to(x + o, y);
    } else {
      im.image_x = x0;
      im.image_y = y0 + o;
      image_line_to(x, y + o);
    }
  }
  im.image_x = x;
  im.image_y = y;
}

int32_t image_get_line_width() { return int32_t(off_screen_image.image_line_width); }

void image_tint_white_pixel(int32_t x, int32_t y) {
  if (image_get_pixel(x, y) != 0xFFFFFF) return;
  int32_t saved = off_screen_image.image_colour;
  image_lighten_colour_half();
  image_set_pixel(x, y);
  off_screen_image.image_colour = saved;
}
