// Per-channel noise and the channel lists derived from channel positions
// that detection uses, and the display normalisation that follows from the
// noise.
#pragma once

#include <cstdint>

#include "shell/bounded_array.h"

extern FixedTable<float, 1, 4096> channel_noise;  // A/D units, 0 = not known
// near_channels(channel 1..4096, k 0..4096): the channels near each channel
// (entry 0 the count). 67 MB, so allocated when first filled
// (ensure_near_channels); unallocated means every entry is 0.
extern BoundedArray<int32_t, 2> near_channels;
bool ensure_near_channels();

// vscale_norm from the mean noise in µV of the unmasked channels with known
// noise: 20 / mean for event-based recordings, 8 / mean for continuous ones,
// 1.0 when no channel has a known noise.
void compute_vscale_norm();
