// Figures drawn directly on a graphics window, over its picture: lines,
// rectangle outlines and the rotated selection ellipse, in the window's
// current colour and write mode. In exclusive-or mode drawing the same
// figure twice leaves the window exactly as it was, which is how the mouse
// handlers rubber-band marks, rectangles and ellipses without redrawing
// the picture underneath. Everything acts on the active graphics unit of
// the calling thread (set by the window openers or by a handler).
#pragma once

#include <array>
#include <cstdint>

void window_set_figure_colour(int32_t colour);  // 0x00BBGGRR
void window_set_exclusive_or(bool on);          // false: copy mode
void window_draw_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Outline of (x1, y1, x2, y2), drawn from (x1, y2) through (x2, y2),
// (x2, y1) and (x1, y1) back to (x1, y2), every pixel of the outline once.
void window_draw_rect(const std::array<int32_t, 4>& rect);
// Outline of a selection ellipse record (centre x, centre y, semi-axes a
// and b in pixels, angle of the a axis in degrees counter-clockwise with y
// up): 36 vertices, one closed outline.
void window_draw_ellipse(const std::array<float, 5>& record);
// The vertices (x1, y1, x2, y2, ...) of that outline.
std::array<int32_t, 72> ellipse_outline_vertices(const std::array<float, 5>& record);
