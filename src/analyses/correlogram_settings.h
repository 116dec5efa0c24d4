// Correlogram bin widths (the one in use and the three presets of the
// Preferences dialog) and the graph data sets that analyses plot.
#pragma once

#include <array>
#include <cstdint>

#include "core/bounded_array.h"

extern float correlogram_binwidth;                 // ms, in use
extern std::array<float, 4> correlogram_binwidths;  // [1..3] presets, ms

constexpr int32_t max_graph_sets = 10;
constexpr int32_t max_graph_points = 10000;
extern int32_t graph_n_sets;
// graph_x(point, set), likewise graph_y and graph_point_value; 1-based.
extern BoundedArray<float, 2> graph_x;
extern BoundedArray<float, 2> graph_y;
extern BoundedArray<float, 2> graph_point_value;
extern FixedTable<int32_t, 1, max_graph_sets> set_last_point;

// Empties the graph data: no sets, all values 0.
void clear_graph_data();
