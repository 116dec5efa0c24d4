// The viridis colour map as red, green, blue levels 0..255 (level 0 dark
// violet (68, 1, 84), level 255 yellow (253, 231, 36)).
#pragma once

#include <array>
#include <cstdint>

extern const std::array<std::array<uint8_t, 3>, 256> viridis_map;
