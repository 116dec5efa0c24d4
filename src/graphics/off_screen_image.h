// The off-screen image: every picture of the program is painted into this
// RGB buffer and then put on a graphics window in one copy. The buffer is a
// 54-byte bitmap header followed by 4 bytes per pixel (blue, green, red,
// unused), rows stored bottom-up. Pixel (x, y) is 1-based with y counted
// from the top row. Colours are 0x00BBGGRR values.
//
// Each thread has its own image (several threads may draw pictures at once);
// a picture is built by one routine from image_init to image_show.
#pragma once

#include <cstdint>
#include <vector>

constexpr int32_t image_buffer_bytes = 6000000;
constexpr int32_t image_header_bytes = 54;
constexpr int32_t image_max_pixel_bytes = image_buffer_bytes - image_header_bytes;  // 5,999,946
// The capacity test of image_init compares the pixel bytes with this limit.
constexpr int32_t image_pixel_byte_limit = 5999944;

struct OffScreenImage {
  std::vector<uint8_t> image_buffer;  // image_buffer_bytes once the first picture is started
  int32_t image_width = 0;
  int32_t image_height = 0;
  int32_t image_colour = 0;  // 0x00BBGGRR
  int32_t image_x = 0, image_y = 0;
  float image_real_x = 0.0f, image_real_y = 0.0f;
  int32_t image_line_style = 1;  // 0 none, 1 solid, 2 dashed, 3 dotted, 4 dash-dot
  float image_line_width = 2.0f;
  float image_dash_length = 1.0e23f;
  float image_dash_phase = 0.0f;
  // The colour the picture was last cleared to since image_init, -1 when
  // it holds the window's captured content. Showing a cleared picture makes
  // this colour the window's background, which the text written again in
  // place on the window then paints its cells with.
  int32_t image_background = -1;
};

extern thread_local OffScreenImage off_screen_image;

// The unit the image is shown on (set by the window openers), per thread
// like the image itself.
int32_t active_graphics_unit();
void set_active_graphics_unit(int32_t unit);

// Pixel positions worked out with scales that may put a point anywhere: a
// real position truncated toward zero (as a conversion to an integer
// truncates it), NaN giving 0, and kept within +-far_pixel, far outside any
// window, so that sums and differences of a few such positions stay within
// the 32-bit range.
constexpr double far_pixel = 16777216.0;  // 2^24
int32_t pixel_position(double v);
// The one-pixel line from real point (x0, y0) to (x1, y1): image_move_to
// and image_line_to between the truncated ends. A part beyond +-far_pixel
// is cut off along the line first, so that the part on the image keeps its
// direction however far the ends lie; an end that is not a number draws
// nothing. Infinite ends count as very far ones.
void image_segment(double x0, double y0, double x1, double y1);
// A line through real points, each joined to the one before it by
// image_segment (the first only moves the pen).
struct ImagePath {
  double x = 0.0, y = 0.0;
  bool started = false;
  void to(double nx, double ny);
};

void image_init(int32_t width, int32_t height);
// image_init, only when the image is not already width x height (a redraw
// into an image of the right size keeps its pen).
void image_init_unless_sized(int32_t width, int32_t height);
void image_clear(int32_t colour);
void image_show();
int32_t image_set_colour(int32_t colour);
int32_t image_get_pixel(int32_t x, int32_t y);
void image_set_pixel(int32_t x, int32_t y);
void image_move_to(int32_t x, int32_t y);
void image_move_to_real(float x, float y);
void image_line_to(int32_t x, int32_t y);
void image_line_to_real(float x, float y);
// The same line with every band pixel sampled on its own (the slower way
// image_line_to_real takes for dashes and far-off coordinates); the two give
// the same picture.
void image_line_to_real_by_pixels(float x, float y);
void image_dash_to(float x, float y);
void image_set_line_style(int32_t style, int32_t dash_length, int32_t width);
void image_set_line_width(int32_t width);
void image_circle(int32_t x, int32_t y, int32_t radius, int32_t width);
void image_fill_rect(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2);
void image_lighten_colour_third();
void image_lighten_colour_half();
int32_t scheme_background_colour();
void window_fill_disc(int32_t x, int32_t y, int32_t diameter);
float wide_segment_coverage(int32_t ix, int32_t iy, float ax, float ay, float length, float half_width, float uy,
                            float ux);
float disc_pixel_coverage(int32_t ix, int32_t iy, float cx, float cy, float r);
float max_of_four(float a, float b, float c, float d);
float min_of_four(float a, float b, float c, float d);

// Offered although nothing calls them.
void image_line_to_thick(int32_t x, int32_t y);
int32_t image_get_line_width();
void image_tint_white_pixel(int32_t x, int32_t y);

// Blends colour into pixel (x, y) by coverage f (each of red, green and blue:
// trunc(old + (new - old) * f)); pixels outside are skipped.
void image_blend_pixel(int32_t x, int32_t y, int32_t colour, float f);
// Byte offset of pixel (x, y) in image_buffer.
inline int64_t image_pixel_offset(int32_t x, int32_t y) {
  return image_header_bytes +
         4 * (int64_t(x - 1) + int64_t(off_screen_image.image_width) * (off_screen_image.image_height - y));
}
inline bool image_inside(int32_t x, int32_t y) {
  return x >= 1 && y >= 1 && x <= off_screen_image.image_width && y <= off_screen_image.image_height;
}
