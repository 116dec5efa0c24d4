// A canvas is an RGB pixel store: one 32-bit word per pixel, 0xFFRRGGBB in
// memory order B, G, R, A (the layout of a 32-bit bitmap), row 0 at the top.
// Colours at this interface are the program's 0x00BBGGRR values.
//
// The drawing primitives here are the window graphics of the frame: pixel
// exact, never anti-aliased, with copy or exclusive-or write modes, so that
// drawing a mark twice in XOR mode removes it. Text is rasterised with the
// font an option string names ("t'Arial'h20w0", "t'Courier'h12w8f").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline uint32_t bgr_to_pixel(uint32_t bgr) {
  return 0xFF000000u | ((bgr & 0xFFu) << 16) | (bgr & 0xFF00u) | ((bgr >> 16) & 0xFFu);
}
inline uint32_t pixel_to_bgr(uint32_t px) {
  return ((px >> 16) & 0xFFu) | (px & 0xFF00u) | ((px & 0xFFu) << 16);
}

// The largest width or height of a canvas: a window asked for beyond it
// (a damaged size from a settings file) gets this side instead of an
// allocation that cannot succeed.
constexpr int max_canvas_side = 8192;

struct Canvas {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // width * height, 0xFFRRGGBB

  // Sides are kept within 0..max_canvas_side.
  void resize(int w, int h, uint32_t bgr = 0);
  void clear(uint32_t bgr);
  bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  uint32_t pixel(int x, int y) const { return pixels[size_t(y) * width + x]; }
  uint32_t get_bgr(int x, int y) const { return contains(x, y) ? pixel_to_bgr(pixel(x, y)) : 0; }
  void set_bgr(int x, int y, uint32_t bgr) {
    if (contains(x, y)) pixels[size_t(y) * width + x] = bgr_to_pixel(bgr);
  }
  bool save_png(const std::string& path) const;
  // Saves in a format Qt's image writer knows ("PNG", "BMP").
  bool save_image(const std::string& path, const char* format) const;
};

enum class WriteMode { copy, exclusive_or };

// The drawing state of one window: colour, write mode, line style (16-bit
// mask, 0xFFFF solid, 0xCCCC two on two off), current position, font, text
// rotation (tenths of a degree, counter-clockwise) and the window's
// background colour (what the cells of text written again in place are
// painted with).
struct Pen {
  uint32_t colour_bgr = 0xFFFFFF;
  uint32_t background_bgr = 0xFFFFFF;
  WriteMode mode = WriteMode::copy;
  uint16_t line_style = 0xFFFF;
  int x = 0, y = 0;
  std::string font = "t'Arial'h14w0";
  int text_rotation = 0;
};

struct FontInfo {
  int pixel_height = 0;
  int average_width = 0;
  int ascent = 0;
  bool found = false;  // false when no matching family was found
};

void canvas_set_pixel(Canvas& c, const Pen& p, int x, int y);
void canvas_line_to(Canvas& c, Pen& p, int x, int y);  // from (p.x, p.y), moves the pen
void canvas_rectangle(Canvas& c, const Pen& p, bool fill, int x1, int y1, int x2, int y2);
void canvas_ellipse(Canvas& c, const Pen& p, bool fill, int x1, int y1, int x2, int y2);
void canvas_polygon(Canvas& c, const Pen& p, bool fill, const std::vector<int>& xy);
// Text at the pen position (its top-left corner), in the pen's font and
// rotation; advances nothing. Returns false when the font is unusable.
bool canvas_text(Canvas& c, const Pen& p, std::string_view text_cp1252);
// The cell of that text, filled in the pen's colour: the rectangle the
// text stands in (its advance wide, the font's line height high, from the
// pen position), turned with the text. Returns false when the font is
// unusable.
bool canvas_text_cell(Canvas& c, const Pen& p, std::string_view text_cp1252);
int canvas_text_extent(const Pen& p, std::string_view text_cp1252);
FontInfo font_info(std::string_view font_option);
// Copy a block of pixels (w x h at sx, sy of src) to dx, dy of dst, clipped.
void canvas_blit(Canvas& dst, int dx, int dy, const Canvas& src, int sx, int sy, int w, int h);

}  // namespace platform
