// Storage of the window-discrimination marks.
#include "core/waveform_marks.h"

#include <cstring>

FixedTable<int32_t, 1, 4000> n_waveform_marks;
FixedTable<WaveformMarkValues, 1, 4000> waveform_marks;
FixedTable<WaveformMarkLimits, 1, 4000> waveform_mark_limits;
FixedTable<WaveformMarkTimes, 1, 4000> waveform_mark_time;
FixedTable<WaveformMarkChannels, 1, 4000> waveform_mark_channel;

void clear_waveform_marks() {
  n_waveform_marks.fill(0);
  waveform_marks.fill({});
  waveform_mark_time.fill({});
  waveform_mark_channel.fill({});
  waveform_mark_limits.fill({});
}
