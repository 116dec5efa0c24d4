// The fixed layout of tetrode recordings (Neuralynx .ntt and multi-channel
// .ncs files, Plexon tetrode files), which carry no site positions of their
// own: consecutive channels form tetrodes of four sites on a 50 µm diamond,
// tetrodes stacked 250 µm apart along y.
#pragma once

#include <cstdint>

// Tetrode recordings hold at most 16 tetrodes: the size of tetrode_channels
// and of the per-tetrode time-stamp counts.
constexpr int32_t max_tetrode_channels = 64;

// Gives channels 1..n_channels the tetrode layout, replacing any positions
// and channel map set before: channel_masked all false, n_tetrodes,
// channel_group, channel_map (identity), tetrode_channels, channel_xy,
// n_site_columns 2, the whole distance matrix, lockout_distance_um 150 and
// near_channels, channel_order (identity), site_spacing 70, the site
// extent. Rows of tetrode_channels beyond the sixteenth are not written
// (readers keep tetrode recordings within max_tetrode_channels).
void set_tetrode_geometry();
