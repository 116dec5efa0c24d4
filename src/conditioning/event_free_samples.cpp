// Event-free samples of the marker row (see event_free_samples.h).
#include "conditioning/event_free_samples.h"

#include <algorithm>

#include "core/event_list.h"
#include "core/recording_model.h"

// Maps, in the row after the last channel, where data exist and no event is near, and tests
// segments against that map, which must therefore be built first.
bool mark_event_free_samples(int32_t a, int32_t b) {
  if (recording_format == format_ntt || !continuous_recording || !voltage_data.allocated() || n_channels < 1)
    return false;
  const int32_t marker = n_channels + 1;
  for (int64_t j = 1; j < n_samples; ++j)
    voltage_data(j, marker) = (voltage_data(j, 1) == 0 && voltage_data(j + 1, 1) == 0) ? 0 : 1;
  for (int32_t e = 1; e <= n_events; ++e) {
    const int64_t t = event_time[e];
    // An event at sample 1000 with a = -10 and b = 20 clears 980 to 1040; the limits cut this
    // range at the record's ends.
    const int64_t lo = std::max<int64_t>(t + 2 * int64_t(a), 1), hi = std::min<int64_t>(t + 2 * int64_t(b), n_samples);
    for (int64_t s = lo; s <= hi; ++s) voltage_data(s, marker) = 0;
  }
  return true;
}

bool segment_is_event_free(int32_t start, int32_t count) {
  const int32_t marker = n_channels + 1;
  for (int64_t s = int64_t(start) + 1; s <= int64_t(start) + count - 1; ++s) {
    if (s < 1 || s > n_samples) return false;
    if (voltage_data(s, marker) != 1) return false;
  }
  return true;
}
