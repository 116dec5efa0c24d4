// The graph package's routines: layout and autoscaling, the drawing driver,
// axes and ticks, lines and dots, symbols and marker shapes, bars and
// histograms, error bars, colours, fonts, texts and the legend. They read
// and write graph_state (graph_state.h) and draw through the off-screen
// image of the graph window (unit 51); texts go directly on the window.
//
// Page units: a page point (x, y), y upwards, is pixel column
// trunc(x * graph_px_per_unit_x) and row trunc(graph_height_px - y * graph_px_per_unit_y).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Layout, autoscaling and the axis transform.
bool layout_graph(bool& x_bad, bool& y_bad, bool& page_bad);
void check_graph_layout(bool& x_bad, bool& y_bad, bool& page_bad);
float graph_transform(float value, float min, float max, float length, float origin, float gap_start, float gap_end,
                      int32_t scale_type, bool& in_gap);
// The transform of the x or y axis with the graph's own fields.
float graph_transform_x(float value);
float graph_transform_y(float value);

// Drawing driver.
void draw_graph(int32_t width, int32_t height);
void graph_move_to(float x, float y);
void draw_dash_symbol(int32_t n, float length, float width);
int32_t graph_text_width(std::string_view text, int32_t n);
void draw_set_label(int32_t set);

// Lines and dots.
void graph_line_to(float x, float y);
void graph_pen_dot(float r);
void graph_set_line_style_real(int32_t style, int32_t dash_length, float width);
void graph_plain_line_to(float x, float y);

// Axes and ticks.
void draw_x_axis_line(bool gap_flag, float gap_position, float gap_px, float y);
void draw_y_axis_line(bool gap_flag, float gap_position, float gap_px, float x);
void draw_x_ticks();
void draw_y_ticks();

// Bars, histograms, filled areas.
void draw_bar_sets();
void select_fill_pattern(int32_t code);
void image_fill_rect_pattern(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void image_fill_polygon_pattern(const float* vertices, int32_t n);

// Legend box.
void draw_legend_box();

// Symbols and marker shapes.
void draw_graph_symbol(int32_t code, float x, float y, int32_t size);
bool image_point_outside(int32_t x, int32_t y);
void image_fill_rect_by_pixels(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2);
void image_fill_disc(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2);
void image_fill_convex_polygon(const float* vertices, int32_t n);
void image_fill_diamond(float r, int32_t cx, int32_t cy);
void image_fill_triangle(float r, int32_t cx, int32_t cy, float angle);
void image_fill_star(float r, int32_t cx, int32_t cy);
void graph_pen_ring(float r);
void graph_diamond_outline(float size, float x, float y);
void graph_triangle_outline(float size, float x, float y, float angle);
void graph_star_outline(float r_px, float x, float y);

// Colours.
int32_t graph_colour_value(int32_t index);  // -1 for an index outside 0..15
void graph_set_colour(int32_t index);
void graph_set_window_colour(int32_t index);
void graph_set_window_colour_2(int32_t index);
void graph_set_background_colour();

// Error bars.
void draw_error_bar(int32_t set, float y, float x_page, float y_page, float v, int32_t point);

// Fonts and measuring.
extern std::string font_option_string;  // 80 characters, NUL-terminated inside
extern int32_t current_font_index;
extern int32_t current_font_size;
void graph_select_font(int32_t& font_index, int32_t size, int32_t style);
void graph_text_size(int32_t n, std::string_view text, int32_t& width, int32_t& height);
void graph_text_rectangle(std::string_view text, int32_t n, float x, float y, std::array<int32_t, 4>& rect);
// Metrics of the current graph font.
int32_t graph_font_height();
int32_t graph_font_average_width();
int32_t graph_char_width(char c);

// Texts on the window.
void draw_graph_text(int32_t n, std::string_view text, float angle);
void draw_graph_text_2(int32_t n, std::string_view text, float angle);
void draw_x_tick_labels();
void draw_x_tick_label(float v, float x, float y, int32_t k);
void draw_y_tick_labels(int32_t& w_max);
void draw_y_tick_label(float v, float x, float y, int32_t& w);
void draw_number_with_exponent(int32_t n, std::string_view text, int32_t font, int32_t size, bool italic, int32_t m,
                               float angle, int32_t ke);
void exponent_label_width(std::string_view text, int32_t n, int32_t ke, int32_t& w);
void draw_legend_texts();
// The label text of a tick value on the x (axis 0) or y (axis 1) axis: the
// number alone, with 0x1E / 0x1D exponent markers in the exponent form;
// ke is the number of exponent characters (0 in the plain form).
std::string tick_label_text(float v, int32_t axis, int32_t& ke);
// Window text state used by the text routines (pixel position, colour).
void graph_window_move_to(int32_t x, int32_t y);
