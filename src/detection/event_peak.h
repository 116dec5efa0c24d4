// Peak and trough of one channel's voltage record in the event window
// around a sample.
#pragma once

#include <cstdint>

// Scans channel c from t0 + trunc(template_window_start_ms x fs / 1000) to
// t0 + trunc(template_window_end_ms x fs / 1000) (samples below 1 skipped)
// for the largest local maximum and the smallest local minimum (a plateau
// of at most 5 equal samples after the extreme still counts); the earliest
// of equal values wins. Without one, the index is t0 and the value 0.
void find_event_peak(int32_t c, int32_t t0, int32_t& i_peak, int32_t& i_trough, int32_t& v_peak,
                     int32_t& v_trough);

// The local-extremum rule shared by detection, alignment, the displays and
// the analyses: sample t of channel c is a local maximum when it is above
// sample t - 1 and the first of samples t + 1 .. t + 6 that differs from it
// is below it (a flat top of up to five further equal samples is allowed);
// a local minimum likewise with the signs turned. Samples outside the
// readable record make the answer false.
bool is_local_maximum(int64_t t, int32_t c);
bool is_local_minimum(int64_t t, int32_t c);

// The same rule on a channel's contiguous samples (v[t] is sample t).
inline int local_extremum_at(const int16_t* v, int64_t t) {
  int16_t x = v[t];
  int16_t before = v[t - 1];
  if (x == before) return 0;
  for (int64_t m = t + 1; m <= t + 6; ++m) {
    int16_t w = v[m];
    if (w == x) continue;
    if (x > before) return w < x ? 1 : 0;
    return w > x ? -1 : 0;
  }
  return 0;
}
