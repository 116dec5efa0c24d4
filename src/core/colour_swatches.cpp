// Colour swatches of the dialogs (see colour_swatches.h).
#include "core/colour_swatches.h"

#include "core/display_settings.h"

void paint_dialog_colour_swatches(platform::Dialog& dialog) {
  for (int k = 0; k < n_colour_swatches; ++k) {
    const int id = id_first_colour_swatch + k;
    // Swatches 0 to 3 take entries 1 to 4 of the one-based colours; the last takes the delete
    // colour.
    const uint32_t colour = k < 4 ? subcluster_colours[size_t(k + 1)] : delete_colour();
    if (dialog.has_control(id)) dialog.set_colour(id, colour);
  }
}

void fill_colour_pixels(uint32_t colour, uint8_t* buffer, int32_t n) {
  const uint8_t red = uint8_t(colour & 0xFF), green = uint8_t((colour >> 8) & 0xFF), blue = uint8_t((colour >> 16) & 0xFF);
  // n counts bytes: 8 fills two pixels and leaves the last two bytes untouched.
  for (int32_t i = 0; i < n / 3; ++i) {
    buffer[3 * i] = blue;
    buffer[3 * i + 1] = green;
    buffer[3 * i + 2] = red;
  }
}
