// The distance test between two channels that detection's lockout and the
// template channel sets share: within the lockout distance or not.
#pragma once

#include <cstdint>

// True when channel_distance_matrix(c1, c2) <= lockout_distance_um
// (compared as reals); the same channel always qualifies. Channels outside
// 1..4096, or a matrix that was never built, count as distance 0.
bool within_lockout_distance(int32_t c1, int32_t c2);
