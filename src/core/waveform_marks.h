// Window-discrimination marks of the View, clean and split clusters
// dialog: at most 50 marks per cluster, each a time, a channel, three
// values and two limits.
#pragma once

#include <array>
#include <cstdint>

#include "core/bounded_array.h"

constexpr int32_t max_waveform_marks = 50;

extern FixedTable<int32_t, 1, 4000> n_waveform_marks;
// Indexed [cluster][mark - 1].
extern FixedTable<std::array<std::array<float, 3>, max_waveform_marks>, 1, 4000> waveform_marks;
extern FixedTable<std::array<int32_t, max_waveform_marks>, 1, 4000> waveform_mark_time;
extern FixedTable<std::array<int32_t, max_waveform_marks>, 1, 4000> waveform_mark_channel;
extern FixedTable<std::array<std::array<float, 2>, max_waveform_marks>, 1, 4000> waveform_mark_limits;

// All marks of all clusters removed.
void clear_waveform_marks();
