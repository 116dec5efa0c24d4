// Drawing on a graphics window itself, after its picture has been shown:
// the window's current colour, background colour, font and text rotation,
// text at a position, filled rectangles. These act on the active graphics
// unit (the one the last window opener made current in this thread)
// through its pen, so labels, read-outs and marks go over the picture
// without touching the off-screen image.
//
// Text drawn once on a fresh picture (labels, numbers at events, scale-bar
// labels) sets its characters' pixels only, so the picture under and
// between them shows through. Text written again in place (a time label
// rewritten by every frame, a read-out, a field updated on a window whose
// picture stays) is written with the rewrite routines, which first paint
// its cell (the rectangle it stands in) in the background colour, so only
// the new text shows. The background colour is the one the window was
// opened or cleared with, and then the one the last picture put on the
// window was cleared to (see off_screen_image.h). Short texts (numbers,
// labels) are rasterised once per font and kept, so a display can write
// thousands of them per redraw.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

void window_set_colour(int32_t colour);           // 0x00BBGGRR
int32_t window_colour();
void window_set_background(int32_t colour);       // 0x00BBGGRR
int32_t window_background();
void window_set_font(const std::string& option);  // "t'Arial'h12w6pe"
void window_set_text_rotation(int32_t tenths);    // 900: text runs upward
void window_move_to(int32_t x, int32_t y);
// Text with its top-left corner at the current position (as the frame's
// text output), in the window's colour, font and rotation: its characters
// only.
void window_out_text(std::string_view text);
// Many short texts in one go, each at its own position.
struct WindowText {
  int32_t x = 0, y = 0;
  std::string text;
};
void window_out_texts(const std::vector<WindowText>& texts);
// The same for text written again in place: its cell in the background
// colour, then its characters (in exclusive-or mode the characters only).
void window_rewrite_text(std::string_view text);
void window_rewrite_texts(const std::vector<WindowText>& texts);
// Width in pixels of a text in the window's current font.
int32_t window_text_width(std::string_view text);
// Filled rectangle between two corners in the window's colour.
void window_fill_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
