// Correlogram bin widths (the one in use and the three presets of the
// Preferences dialog), the search limits that bound the continuous
// correlogram's scan for each preset, and the emptying of the graph
// package's data sets that start-up does once.
#pragma once

#include <array>
#include <cstdint>

extern float correlogram_binwidth;                 // ms, in use
extern std::array<float, 4> correlogram_binwidths;  // [1..3] presets, ms
// [1..3]: for each preset, the largest number of consecutive events (all
// clusters) that a stretch of trunc(50·width) ms was found to span; 0 when
// none was found. Written by get_search_limits_for_cc only.
extern std::array<int32_t, 4> cc_search_limits;

// Empties the graph package's data sets: no sets, every x, y and point
// value 0, every set's last point 0. Symbols, colours, styles, titles and
// axis settings keep their values.
void clear_graph_data();
