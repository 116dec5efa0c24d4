// Storage of the window-discrimination marks.
#include "core/waveform_marks.h"

#include <cstring>

FixedTable<int32_t, 1, 4000> n_waveform_marks;
FixedTable<std::array<std::array<float, 3>, max_waveform_marks>, 1, 4000> waveform_marks;
FixedTable<std::array<int32_t, max_waveform_marks>, 1, 4000> waveform_mark_time;
FixedTable<std::array<int32_t, max_waveform_marks>, 1, 4000> waveform_mark_channel;
FixedTable<std::array<std::array<float, 2>, max_waveform_marks>, 1, 4000> waveform_mark_limits;

void clear_waveform_marks() {
  n_waveform_marks.fill(0);
  waveform_marks.fill({});
  waveform_mark_time.fill({});
  waveform_mark_channel.fill({});
  waveform_mark_limits.fill({});
}
