// The window text state of the graph package: texts are written directly on
// the graph window after the image is shown, at a text position in window
// pixels, in a colour and with a rotation, in the current graph font.
#pragma once

#include <cstdint>
#include <string_view>

extern int32_t graph_window_text_x, graph_window_text_y;
extern int32_t graph_window_text_colour;    // 0x00BBGGRR
extern int32_t graph_window_text_rotation;  // tenths of a degree, counter-clockwise

// Draws text at the text position in the current font; at rotation 0 the
// text position advances by the text's width.
void graph_window_out_text(std::string_view text);
