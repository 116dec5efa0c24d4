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
