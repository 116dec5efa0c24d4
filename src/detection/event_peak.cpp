// Local extremes of the voltage record in an event window.
#include "detection/event_peak.h"

#include <algorithm>

#include "core/recording_model.h"
#include "core/template_settings.h"

namespace {
// Lets extreme_at look as far as n + 6: for 3, six samples of 7, then 4, the first 7 is a maximum,
// but a seventh 7 would make it neither.
constexpr int32_t max_plateau = 5;

// +1: sample n is a local maximum, -1 a local minimum, 0 neither. Samples
// outside the voltage record end the test (no extreme).
int extreme_at(int32_t c, int64_t n, int64_t last) {
  int16_t v = voltage_data(n, c);
  int16_t before = voltage_data(n - 1, c);
  // A flat top or bottom can therefore count only at its first sample.
  if (v == before) return 0;
  int sign = v > before ? 1 : -1;
  for (int64_t m = n + 1; m <= n + max_plateau + 1 && m <= last; ++m) {
    int16_t w = voltage_data(m, c);
    if (w == v) continue;
    if ((sign > 0 && w < v) || (sign < 0 && w > v)) return sign;
    return 0;
  }
  return 0;
}
}  // namespace

void find_event_peak(int32_t c, int32_t t0, int32_t& i_peak, int32_t& i_trough, int32_t& v_peak,
                     int32_t& v_trough) {
  i_peak = t0;
  i_trough = t0;
  v_peak = 0;
  v_trough = 0;
  if (!voltage_data.allocated() || c < 1 || c > voltage_data.upper(1)) return;
  float fs = float(sampling_frequency);
  // The cast truncates toward zero: -0.5 ms at 25000 Hz is -12.5 samples, so the scan starts 12
  // before t0.
  int64_t first = int64_t(t0) + int64_t(template_window_start_ms * fs / 1000.0f);
  int64_t last_scan = int64_t(t0) + int64_t(template_window_end_ms * fs / 1000.0f);
  int64_t last = voltage_data.upper(0);
  first = std::max<int64_t>(first, 1);
  last_scan = std::min(last_scan, last);
  bool have_peak = false, have_trough = false;
  for (int64_t n = first; n <= last_scan; ++n) {
    // Passing the record's end, not last_scan, lets a plateau at the window's edge be settled by
    // samples beyond it.
    int e = extreme_at(c, n, last);
    int32_t v = voltage_data(n, c);
    // The flag admits the first maximum even when it is negative and so below the initial 0.
    if (e > 0 && (!have_peak || v > v_peak)) {
      have_peak = true;
      v_peak = v;
      i_peak = int32_t(n);
    } else if (e < 0 && (!have_trough || v < v_trough)) {
      have_trough = true;
      v_trough = v;
      i_trough = int32_t(n);
    }
  }
}

namespace {
bool extremum_readable(int64_t t, int32_t c) {
  // local_extremum_at has no bounds check, so its whole reach, t - 1 to t + 6, must be readable
  // beforehand.
  return voltage_data.allocated() && c >= 1 && c <= voltage_data.upper(1) && t - 1 >= voltage_data.lower(0) &&
         t + 6 <= voltage_data.upper(0);
}
}  // namespace

bool is_local_maximum(int64_t t, int32_t c) {
  if (!extremum_readable(t, c)) return false;
  return local_extremum_at(voltage_data.ptr(0, c), t) > 0;
}

bool is_local_minimum(int64_t t, int32_t c) {
  if (!extremum_readable(t, c)) return false;
  return local_extremum_at(voltage_data.ptr(0, c), t) < 0;
}
