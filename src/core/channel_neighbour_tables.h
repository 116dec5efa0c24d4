// The inter-channel distance matrix and the neighbour lists built from the
// channel positions once a recording's electrode layout is known.
#pragma once

#include <array>
#include <cstdint>

#include "core/bounded_array.h"

// channel_distance_matrix(a, b), µm, a and b 1..4096. 64 MB, so allocated
// when first built (ensure_channel_distance_matrix); unallocated means 0.
extern BoundedArray<float, 2> channel_distance_matrix;
bool ensure_channel_distance_matrix();
// Columns 1..this of the matrix may hold non-zero values; the columns
// beyond are all 0 (a new matrix comes zero-filled). A routine that writes
// the matrix raises it, so that clearing costs what was written rather
// than 64 MB.
extern int32_t channel_distance_columns_written;
// channel_neighbours[c][k], k = 0..6: up to 6 neighbours of each channel.
extern FixedTable<std::array<int32_t, 7>, 1, 4096> channel_neighbours;

// Rebuilds the distance matrix (all of it) and the neighbour lists of
// channels 1..n_channels from channel_xy, then the site extent. A channel's
// neighbours are the other channels closer than 1.2 times its own nearest
// distance, when that nearest distance is under 100 µm; at most six are
// kept (the nearest, ties to the lower channel number), listed in
// increasing channel number. Utah arrays (electrode_type 1) get no
// neighbours. Returns false when the 64 MB matrix cannot be allocated (the
// lists are then emptied).
bool make_channel_neighbours();
