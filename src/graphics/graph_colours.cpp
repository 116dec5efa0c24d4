// Graph colours: a graph colour index 0..15 (0 the page background, 1
// "Automatic" black) turned into a 0x00BBGGRR colour for the off-screen
// image or for the window's text.
#include "graphics/graph.h"
#include "graphics/graph_state.h"
#include "graphics/graph_text_window.h"
#include "graphics/off_screen_image.h"

namespace {
const int32_t colour_table[16] = {0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000, 0x2A22CD, 0x158DED, 0x00B4DD, 0x467B6C,
                                  0x009E43, 0xC0AF22, 0xAF7700, 0x9F3753, 0x5E348B, 0xD0D0D0, 0x808080, 0x404040};
}  // namespace

int32_t graph_colour_value(int32_t index) {
  if (index < 0 || index > 15) return -1;
  if (index == 0) return scheme_background_colour();
  // "Automatic" contrasts with the page: black on light schemes, white on dark ones.
  if (index == 1) {
    int32_t s = graph_state.graph_colour_scheme;
    return (s == 0 || s == 2 || s == 3) ? 0xFFFFFF : 0x000000;
  }
  return colour_table[index];
}

void graph_set_colour(int32_t index) {
  int32_t c = graph_colour_value(index);
  if (c >= 0) image_set_colour(c);
}

void graph_set_window_colour(int32_t index) {
  int32_t c = graph_colour_value(index);
  if (c >= 0) graph_window_text_colour = c;
}

void graph_set_window_colour_2(int32_t index) { graph_set_window_colour(index); }

void graph_set_background_colour() { image_set_colour(scheme_background_colour()); }
