// Channel geometry helpers: small questions about the recording sites
// answered from their positions (channel_xy, µm): the distance between two
// channels, the centre of a tetrode, whether two clusters sit on the same
// channel group, the bounding box of all sites and the smallest vertical
// spacing between sites. Only channel_position_extent writes shared state
// (site_x_min .. site_y_max); the rest only read and may run on any thread.
#pragma once

#include <cstdint>

#include "core/bounded_array.h"

// Wire w (1..4) of tetrode t (1..16) is channel tetrode_channels[t][w].
extern FixedTable<FixedTable<int32_t, 1, 4>, 1, 16> tetrode_channels;

// Distance in µm between channels a and b (1..4096).
float channel_distance(int32_t a, int32_t b);
// Mean position of the four wires of tetrode k (1..16).
void tetrode_centre(int32_t k, float& x, float& y);
// True when the centre channels of clusters a and b lie in the same channel
// group; false when either cluster has no template channel.
bool clusters_in_same_group(int32_t a, int32_t b);
// site_x_min .. site_y_max from channels 1..n_channels, an axis of one
// value widened by 10 µm on both sides; seeded from channel 1 even when
// there are no channels.
void channel_position_extent();
// Smallest non-zero vertical distance between two sites; 0 for one
// channel, 100000 when all sites share one height or there are none.
void min_channel_spacing(int32_t& spacing);
// Extreme coordinates of channels 1..n_channels (the smallest int32 when
// there are none, as the unbounded start value does not fit 32 bits).
int32_t min_channel_x();
int32_t max_channel_x();
int32_t min_channel_y();
int32_t max_channel_y();
