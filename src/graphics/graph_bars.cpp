// Bars, histograms and filled areas: sets of code 10 (a separate bar at each
// point), 11 (adjoining histogram bars with a staircase outline) and 12 (the
// area between the curve and a base line), filled with two-colour 8 x 8
// patterns whose clear bits are white. Drawn first, under axes and curves.
#include <algorithm>
#include <cmath>

#include "graphics/graph.h"
#include "graphics/graph_state.h"
#include "graphics/off_screen_image.h"

namespace {
// One pattern per code, one byte per pixel row. select_fill_pattern limits its index to 36, so
// that limit and the number of rows must change together.
const uint8_t fill_patterns[37][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD}, {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA},
    {0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22}, {0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00},
    {0x66, 0x99, 0x99, 0x66, 0x66, 0x99, 0x99, 0x66}, {0xC3, 0x81, 0x18, 0x3C, 0x3C, 0x18, 0x81, 0xC3},
    {0x3C, 0x7E, 0xE7, 0xC3, 0xC3, 0xE7, 0x7E, 0x3C}, {0xE7, 0xC3, 0x81, 0x00, 0x00, 0x81, 0xC3, 0xE7},
    {0x3C, 0x99, 0xC3, 0xE7, 0xC3, 0x99, 0x3C, 0x7E}, {0xC3, 0x66, 0x3C, 0x18, 0x3C, 0x66, 0xC3, 0x81},
    {0xCC, 0x99, 0x33, 0x66, 0xCC, 0x99, 0x33, 0x66}, {0x66, 0x33, 0x99, 0xCC, 0x66, 0x33, 0x99, 0xCC},
    {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}, {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC},
    {0xF0, 0xE1, 0xC3, 0x87, 0x0F, 0x1E, 0x3C, 0x78}, {0x0F, 0x87, 0xC3, 0xE1, 0xF0, 0x78, 0x3C, 0x1E},
    {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}, {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0},
    {0x88, 0x44, 0x22, 0x11, 0x11, 0x22, 0x44, 0x88}, {0x18, 0x24, 0x42, 0x81, 0x18, 0x24, 0x42, 0x81},
    {0xCC, 0x00, 0x33, 0x00, 0xCC, 0x00, 0x33, 0x00}, {0x00, 0x08, 0x04, 0x02, 0x00, 0x20, 0x40, 0x80},
    {0x00, 0x00, 0x00, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8}, {0xFF, 0xFF, 0xFF, 0x07, 0x07, 0x07, 0x07, 0x07},
    {0xFF, 0xC3, 0x99, 0xBD, 0xBD, 0x99, 0xC3, 0xFF}, {0x00, 0x3C, 0x66, 0x42, 0x42, 0x66, 0x3C, 0x00},
    {0x40, 0xE4, 0x4E, 0x04, 0x20, 0x72, 0x27, 0x02}, {0xE0, 0xAE, 0xEA, 0x0E, 0x70, 0x57, 0x75, 0x07},
    {0xA0, 0x4A, 0xA4, 0x0A, 0x50, 0x25, 0x52, 0x05}, {0x42, 0x81, 0x18, 0x24, 0x24, 0x18, 0x81, 0x42},
    {0xCC, 0xCC, 0x00, 0x00, 0x33, 0x33, 0x00, 0x00}, {0x22, 0x2D, 0xD2, 0x22, 0x22, 0xD2, 0x2D, 0x22},
    {0x42, 0xCF, 0x50, 0x5C, 0x3A, 0x0A, 0xF3, 0x42}, {0x81, 0x42, 0x3C, 0x3C, 0x3C, 0x3C, 0x42, 0x81},
    {0x00, 0x10, 0x10, 0x38, 0xFE, 0x38, 0x6C, 0x44},
};

inline int32_t pixel_x(float page_x) { return int32_t(page_x * graph_state.graph_px_per_unit_x); }
inline int32_t pixel_y(float page_y) {
  return int32_t(float(graph_state.graph_height_px) - page_y * graph_state.graph_px_per_unit_y);
}

// The pattern is anchored to the image, not to the shape, so neighbouring areas with the same
// pattern join without a seam. The double remainder keeps the index in 0..7 for negative
// coordinates too: -3 gives 5. Each call changes the image colour, which is why the fill routines
// save and restore it.
void pattern_pixel(int32_t x, int32_t y, int32_t colour) {
  const auto& p = graph_state.graph_fill_pattern;
  bool on = (p[size_t(((y % 8) + 8) % 8)] >> (((x % 8) + 8) % 8)) & 1;
  image_set_colour(on ? colour : 0xFFFFFF);
  image_set_pixel(x, y);
}

// The base is the y value of the base set at the same point index, if that set number is valid and
// the value is present; otherwise it is the fixed base value of set s.
float bar_base(int32_t s, int32_t i) {
  const GraphState& g = graph_state;
  int32_t bs = g.set_bar_base_set[size_t(s)];
  float b = g.set_bar_base_value[size_t(s)];
  if (bs >= 1 && bs <= graph_max_sets && !is_missing_point(g.graph_y[size_t(bs)][size_t(i)]))
    b = g.graph_y[size_t(bs)][size_t(i)];
  // Zero and negative values have no logarithm, so on a logarithmic axis such a base moves to the
  // lower end of the axis.
  if (g.graph_y_scale == 1 && b <= 0.0f) b = g.graph_y_min;
  return b;
}

bool point_present(int32_t s, int32_t i) {
  return !is_missing_point(graph_state.graph_x[size_t(s)][size_t(i)]) &&
         !is_missing_point(graph_state.graph_y[size_t(s)][size_t(i)]);
}

// On a logarithmic axis w is the ratio of the right edge to the left one, which keeps the bar
// centred on x as drawn: x = 10 and w = 4 gives 5 and 20. On the other scales w is a difference,
// giving 8 and 12.
float bar_left(float x, float w) { return graph_state.graph_x_scale == 1 ? x / std::sqrt(w) : x - w / 2.0f; }
float bar_right(float x, float w) { return graph_state.graph_x_scale == 1 ? x * std::sqrt(w) : x + w / 2.0f; }

// For bar sets the line style holds the pattern code, with 0 for no fill, and the symbol colour is
// the fill colour. The colour must be set before the fill, which reads it from the image.
void fill_bar(int32_t s, float L, float B, float R, float T) {
  const GraphState& g = graph_state;
  if (g.set_line_style[size_t(s)] == 0) return;
  graph_set_colour(g.set_symbol_colour[size_t(s)]);
  select_fill_pattern(g.set_line_style[size_t(s)]);
  // B and T may come in either order, so a bar hanging below its base is filled too, but L must
  // not lie right of R.
  image_fill_rect_pattern(pixel_x(L), pixel_y(B), pixel_x(R), pixel_y(T));
}

void draw_separate_bars(int32_t s, int32_t first, int32_t last) {
  const GraphState& g = graph_state;
  const float w = g.set_bar_width[size_t(s)];
  for (int32_t i = first; i <= last; ++i) {
    if (!point_present(s, i)) continue;
    float x = g.graph_x[size_t(s)][size_t(i)];
    float L = graph_transform_x(bar_left(x, w)), R = graph_transform_x(bar_right(x, w));
    float T = graph_transform_y(g.graph_y[size_t(s)][size_t(i)]), B = graph_transform_y(bar_base(s, i));
    // The fill goes first so that the outline stays visible on top of it.
    fill_bar(s, L, B, R, T);
    if (g.set_line_colour[size_t(s)] != 0) {
      graph_set_colour(g.set_line_colour[size_t(s)]);
      image_set_line_style(1, 1, 1);
      int32_t l = pixel_x(L), r = pixel_x(R), t = pixel_y(T), b = pixel_y(B);
      // A thick outline is drawn as nested one-pixel frames, open at the base. With l = 10, r =
      // 30, t = 50 and a width of 3 the next frames are 11, 29, 51 and 12, 28, 52; b stays put so
      // that each frame reaches the base.
      for (int32_t k = 0; k < g.set_line_width[size_t(s)]; ++k) {
        image_move_to(l, b);
        image_line_to(l, t);
        image_line_to(r, t);
        image_line_to(r, b);
        ++l;
        --r;
        ++t;
      }
    }
  }
}

void draw_histogram(int32_t s, int32_t first, int32_t last) {
  GraphState& g = graph_state;
  const float w = g.set_bar_width[size_t(s)];
  // The outline of the first bar rises from the bottom of the plot area; later bars start from the
  // top of the bar before.
  float previous = g.graph_y_origin;
  for (int32_t i = first; i <= last; ++i) {
    if (!point_present(s, i)) continue;
    float x = g.graph_x[size_t(s)][size_t(i)];
    float right = bar_right(x, w);
    // A bar whose next point is missing ends like a separate bar.
    if (i < last && point_present(s, i + 1)) right = bar_left(g.graph_x[size_t(s)][size_t(i + 1)], w);
    // Ending a bar at the left edge of the next one makes the two adjoin without a gap or overlap
    // even where the points are unevenly spaced.
    float L = graph_transform_x(bar_left(x, w)), R = graph_transform_x(right);
    float T = graph_transform_y(g.graph_y[size_t(s)][size_t(i)]), B = graph_transform_y(bar_base(s, i));
    fill_bar(s, L, B, R, T);
    if (g.set_line_colour[size_t(s)] != 0) {
      graph_set_colour(g.set_line_colour[size_t(s)]);
      image_set_line_style(1, 1, g.set_line_width[size_t(s)]);
      graph_move_to(L, previous);
      graph_plain_line_to(L, T);
      graph_plain_line_to(R, T);
      if (i == last) graph_plain_line_to(R, g.graph_y_origin);
    }
    // Kept in page units, ready for graph_move_to, and also updated when no outline is drawn.
    previous = T;
  }
}

// Takes x, y pairs in page units and converts them to pixels for the fill. The buffer holds four
// corners, and further pairs are ignored. The caller sets the colour and must list the corners
// clockwise as seen on the screen.
void fill_polygon(int32_t s, std::initializer_list<float> page_xy) {
  float v[8];
  int32_t n = 0;
  const float* p = page_xy.begin();
  for (size_t k = 0; k + 1 < page_xy.size() && n < 4; k += 2, ++n) {
    v[2 * n] = p[k] * graph_state.graph_px_per_unit_x;
    v[2 * n + 1] = float(graph_state.graph_height_px) - p[k + 1] * graph_state.graph_px_per_unit_y;
  }
  select_fill_pattern(graph_state.set_line_style[size_t(s)]);
  image_fill_polygon_pattern(v, n);
}

void draw_filled_area(int32_t s, int32_t first, int32_t last) {
  const GraphState& g = graph_state;
  for (int32_t i = first; i < last; ++i) {
    if (!point_present(s, i)) continue;
    int32_t j = 0;
    // The fill bridges missing points by going on to a later present one, whereas the curve drawn
    // at the end of this function is interrupted there.
    if (point_present(s, i + 1)) j = i + 1;
    else
      for (int32_t k = i + 1; k <= last - 1 && j == 0; ++k)
        if (point_present(s, k)) j = k;
    if (j == 0) continue;
    float Xi = graph_transform_x(g.graph_x[size_t(s)][size_t(i)]), Yi = graph_transform_y(g.graph_y[size_t(s)][size_t(i)]);
    float Xj = graph_transform_x(g.graph_x[size_t(s)][size_t(j)]), Yj = graph_transform_y(g.graph_y[size_t(s)][size_t(j)]);
    float Bi = graph_transform_y(bar_base(s, i)), Bj = graph_transform_y(bar_base(s, i + 1));
    graph_set_colour(g.set_symbol_colour[size_t(s)]);
    // The cases differ because the fill test accepts one direction of rotation only: each corner
    // list below is clockwise on the screen as long as Xi is left of Xj. An area below the base
    // therefore needs the reverse order of one above it.
    if (Yi >= Bi && Yj >= Bj) {
      fill_polygon(s, {Xi, Yi, Xj, Yj, Xj, Bj, Xi, Bi});
    } else {
      // Xc is where the segment crosses the level Bi, found by proportion. From (0, 3) to (10, -2)
      // with Bi = 1 it is 10 * 2 / 5 = 4, which leaves one triangle above the base from 0 to 4 and
      // one below it from 4 to 10. The guard avoids a division by zero on a level segment.
      float Xc = (Yi != Yj) ? (Xj - Xi) * (Yi - Bi) / (Yi - Yj) + Xi : Xi;
      if (Yi > Bi) {
        fill_polygon(s, {Xi, Bi, Xi, Yi, Xc, Bi});
        fill_polygon(s, {Xc, Bi, Xj, Bi, Xj, Yj});
      } else if (Yi < Bi && Yj > Bi) {
        fill_polygon(s, {Xi, Bi, Xc, Bi, Xi, Yi});
        fill_polygon(s, {Xc, Bi, Xj, Yj, Xj, Bi});
      } else {
        fill_polygon(s, {Xj, Bj, Xj, Yj, Xi, Yi, Xi, Bi});
      }
    }
  }
  // The curve follows in a second pass, after the last fill, so that no fill covers it.
  graph_set_colour(g.set_line_colour[size_t(s)]);
  graph_set_line_style_real(1, 1, float(g.set_line_width[size_t(s)]));
  for (int32_t i = first; i < last; ++i) {
    if (!point_present(s, i) || !point_present(s, i + 1)) continue;
    graph_move_to(graph_transform_x(g.graph_x[size_t(s)][size_t(i)]), graph_transform_y(g.graph_y[size_t(s)][size_t(i)]));
    graph_line_to(graph_transform_x(g.graph_x[size_t(s)][size_t(i + 1)]),
                  graph_transform_y(g.graph_y[size_t(s)][size_t(i + 1)]));
  }
}
}  // namespace

// Codes outside the table are clamped, so 40 selects 36 and -2 selects 0. The pattern is copied to
// graph_state and stays in force for later fills until the next call.
void select_fill_pattern(int32_t code) {
  int32_t c = code <= 0 ? 0 : std::min(code, 36);
  for (int k = 0; k < 8; ++k) graph_state.graph_fill_pattern[size_t(k)] = fill_patterns[c][k];
}

// Fills with the current image colour and leaves it as it was. Both corners are included; the rows
// may come in either order, but x2 < x1 draws nothing.
void image_fill_rect_pattern(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (x2 < x1) return;
  int32_t colour = off_screen_image.image_colour;
  int32_t lo = std::min(y1, y2), hi = std::max(y1, y2);
  // Only the part inside the image is visited.
  int32_t xa = std::max(x1, 1), xb = std::min(x2, off_screen_image.image_width);
  lo = std::max(lo, 1);
  hi = std::min(hi, off_screen_image.image_height);
  for (int32_t x = xa; x <= xb; ++x)
    for (int32_t y = lo; y <= hi; ++y) pattern_pixel(x, y, colour);
  image_set_colour(colour);
}

// The polygon must be convex with its corners clockwise on the screen; in the other order the
// inside test rejects the interior. The bounding box, cut to the image, limits the pixels tested.
void image_fill_polygon_pattern(const float* v, int32_t n) {
  if (n < 3) return;
  int32_t colour = off_screen_image.image_colour;
  int32_t x0 = int32_t(v[0]), x1 = x0, y0 = int32_t(v[1]), y1 = y0;
  for (int32_t k = 1; k < n; ++k) {
    x0 = std::min(x0, int32_t(v[2 * k]));
    x1 = std::max(x1, int32_t(v[2 * k]));
    y0 = std::min(y0, int32_t(v[2 * k + 1]));
    y1 = std::max(y1, int32_t(v[2 * k + 1]));
  }
  x0 = std::max(x0, 1);
  y0 = std::max(y0, 1);
  x1 = std::min(x1, off_screen_image.image_width);
  y1 = std::min(y1, off_screen_image.image_height);
  for (int32_t ix = x0; ix <= x1; ++ix)
    for (int32_t iy = y0; iy <= y1; ++iy) {
      bool inside = true;
      for (int32_t k = 0; k < n && inside; ++k) {
        int32_t k1 = (k + 1) % n;
        float xk = v[2 * k], yk = v[2 * k + 1], xn = v[2 * k1], yn = v[2 * k1 + 1];
        // The sign tells on which side of the edge the pixel lies. For an edge from (0, 0) to (10,
        // 0) the pixel (5, 5) gives 50 and is kept, while (5, -1) gives -10 and is outside. Zero
        // counts as inside, so pixels on an edge are filled.
        if ((float(iy) - yk) * (xn - xk) - (float(ix) - xk) * (yn - yk) < 0.0f) inside = false;
      }
      if (inside) pattern_pixel(ix, iy, colour);
    }
  image_set_colour(colour);
}

void draw_bar_sets() {
  const GraphState& g = graph_state;
  // Going backwards through the order puts the first set on top of the others. The order array and
  // the set numbers count from 1, and an entry outside the valid range is skipped.
  for (int32_t k = std::min(g.graph_n_sets, graph_max_sets); k >= 1; --k) {
    int32_t s = g.graph_set_order[size_t(k)];
    if (s < 1 || s > graph_max_sets) continue;
    int32_t code = g.set_symbol_type[size_t(s)];
    int32_t first = std::max(g.set_first_point[size_t(s)], 1);
    int32_t last = std::min(g.set_last_point[size_t(s)], graph_max_points);
    if (code == 10) draw_separate_bars(s, first, last);
    else if (code == 11) draw_histogram(s, first, last);
    else if (code == 12) draw_filled_area(s, first, last);
  }
}
