// The five colour swatches that the Preferences dialog and the pair and
// cluster review dialogs show beside their colour buttons: sub-cluster
// colours 1 to 4 and the delete colour, painted into picture controls
// 1234 to 1238 of whichever dialog is given. A small service of the display
// settings that dialogs of several stages call.
#pragma once

#include <cstdint>

#include "platform/dialog.h"

// Picture controls of the swatches, in the order of their colours.
constexpr int id_first_colour_swatch = 1234;
constexpr int n_colour_swatches = 5;

// Paints controls 1234..1237 with subcluster_colours 1..4 and 1238 with the
// delete colour; a control the dialog does not have is passed over.
// Reads subcluster_colours.
void paint_dialog_colour_swatches(platform::Dialog& dialog);

// Writes the colour (0x00BBGGRR) as blue, green, red into the first n / 3
// pixels of a 24-bit pixel buffer (n / 3 rounded down).
void fill_colour_pixels(uint32_t colour, uint8_t* buffer, int32_t n);
