// The inter-channel distance matrix and the neighbour lists built from the
// channel positions once a recording's electrode layout is known.
#pragma once

#include <array>
#include <cstdint>

#include "core/bounded_array.h"

// channel_distance_matrix(a, b), µm: sized for the channels of the recording
// when its positions are set (n x n, 64 MB at the 4096-channel limit); reads
// of channels beyond them, and of an unallocated matrix, give 0.
extern ChannelPairTable<float, 1> channel_distance_matrix;
// Allocates the matrix for n_channels channels (zero-filled) unless it
// already holds that many; false when the memory cannot be had.
bool ensure_channel_distance_matrix();
// channel_neighbours[c][k], k = 0..6: up to 6 neighbours of each channel.
extern FixedTable<std::array<int32_t, 7>, 1, 4096> channel_neighbours;

// Rebuilds the distance matrix (sized afresh for n_channels) and the
// neighbour lists of channels 1..n_channels from channel_xy, then the site
// extent. A channel's
// neighbours are the other channels closer than 1.2 times its own nearest
// distance, when that nearest distance is under 100 µm; at most six are
// kept (the nearest, ties to the lower channel number), listed in
// increasing channel number. Utah arrays (electrode_type 1) get no
// neighbours. Returns false when the matrix cannot be allocated (the lists
// are then emptied).
bool make_channel_neighbours();
