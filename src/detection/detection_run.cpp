// The per-sample detection test of both detection methods, the working
// thresholds it reads, and the progress read-out of a detection run.
#include "detection/detection_run.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "detection/automatic_thresholds.h"
#include "detection/channel_noise.h"
#include "detection/detection_settings.h"
#include "core/event_list.h"
#include "detection/event_peak.h"
#include "graphics/window_units.h"
#include "numerics/number_to_text.h"
#include "platform/platform.h"
#include "core/recording_model.h"

// Decides whether one sample of a channel counts as an event, with helpers for progress and
// stopping. A ChannelTest is built from a threshold, and sample_passes applies it to the channel's
// samples. passes_detection_test builds its test from the working thresholds below and leaves the
// bounds in current_upper_threshold and current_lower_threshold. dynamic_multiphasic_test reads
// those bounds, so it must follow a passes_detection_test call for the same channel.
std::atomic<bool> interrupt_requested{false};
DetectionInterrupt detection_interrupt;
int16_t detection_threshold = 0;
float teager_threshold = 0.0f;
int32_t current_upper_threshold = 0;
int32_t current_lower_threshold = 0;
int32_t detection_event_limit = max_events;

int16_t threshold_to_int16(float x) {
  if (!(x == x)) return 0;  // NaN
  if (x >= 32767.0f) return 32767;
  if (x <= -32767.0f) return -32767;
  return int16_t(int32_t(x));
}

namespace {

int32_t truncate_to_int32(float x) {
  if (!(x == x)) return 0;
  // This is the largest float below 2^31, so the cast stays in range and the result can be
  // negated.
  if (x >= 2147483520.0f) return 2147483520;
  if (x <= -2147483520.0f) return -2147483520;
  return int32_t(x);
}

float teager_from(int16_t thr) {
  double t = double(thr);
  return float(std::fabs(2.0 * t * t));
}

// The automatic mode replaces only the two bounds; polarity and the Teager threshold still come
// from thr. A thr of -300 otherwise gives bounds of 300 and -300.
ChannelTest test_from_threshold(int32_t c, int16_t thr) {
  ChannelTest t;
  t.method = detection_method;
  t.window = detection_window_width;
  t.unipolar_positive = thr > 0;
  t.teager = teager_from(thr);
  if (threshold_mode == 1 && c >= 1 && c <= 4096) {
    t.upper = truncate_to_int32(channel_upper_threshold[c]);
    t.lower = truncate_to_int32(channel_lower_threshold[c]);
  } else {
    t.upper = std::abs(int32_t(thr));
    t.lower = -t.upper;
  }
  return t;
}

inline int32_t sample_or_zero(const int16_t* v, int64_t k, int64_t lo, int64_t hi) {
  return (k >= lo && k <= hi) ? int32_t(v[k]) : 0;
}

}  // namespace

ChannelTest make_channel_test(int32_t c) {
  int16_t thr = threshold_to_int16(fixed_threshold_uv / uv_per_bit);
  if (threshold_mode == 0 && c >= 1 && c <= 4096) thr = threshold_to_int16(threshold_noise_multiple * channel_noise[c]);
  return test_from_threshold(c, thr);
}

// The caller must keep t within lo..hi, since v[t] is read unchecked. The cheap threshold
// comparison comes first, so the extremum and window searches run only for samples that reach it.
bool sample_passes(const ChannelTest& test, const int16_t* v, int64_t t, int64_t lo, int64_t hi) {
  int32_t x = v[t];
  int32_t n = test.window;
  // Methods 1 to 4 cannot pass on the first sample or the last six of the range.
  auto extremum = [&]() { return t - 1 >= lo && t + 6 <= hi && local_extremum_at(v, t) != 0; };
  switch (test.method) {
    case 1:
      if (test.unipolar_positive ? x < test.upper : x > test.lower) return false;
      return extremum();
    case 2:
      if (x < test.upper && x > test.lower) return false;
      return extremum();
    case 3: {
      // A sample equal to a bound fails here, whereas methods 1, 2 and 4 accept it.
      if (n < 1 || (x <= test.upper && x >= test.lower)) return false;
      if (!extremum()) return false;
      int64_t last = std::min<int64_t>(t + n, hi);
      // The two polarities differ: with bounds of 50 and -50, a peak of 70 needs a later sample
      // below -50, but a trough of -70 only one above 0.
      if (x > test.upper) {
        for (int64_t k = t + 1; k <= last; ++k)
          if (v[k] < test.lower) return true;
      }
      if (x < test.lower) {
        for (int64_t k = t + 1; k <= last; ++k)
          if (v[k] > 0) return true;
      }
      return false;
    }
    case 4: {
      if (x > test.lower && x < test.upper) return false;
      if (!extremum() || n < 0) return false;
      // With bounds of 50 and -50 the spread is 100, so a peak of 60 needs a sample below -40
      // within n samples on either side.
      int32_t spread = test.upper - test.lower;
      int64_t a = std::max<int64_t>(t - n, lo), b = std::min<int64_t>(t + n, hi);
      for (int64_t k = a; k <= b; ++k)
        if (std::abs(int32_t(v[k]) - x) > spread) return true;
      return false;
    }
    case 5: {
      // No extremum is required, so neighbouring samples may both pass. Neighbours outside the
      // range count as 0. With a threshold of 100 the limit is 20000: x = 120 between 80 and -80
      // gives 14400 + 6400 = 20800 and passes.
      float psi = float(x) * float(x) - float(sample_or_zero(v, t + n, lo, hi)) * float(sample_or_zero(v, t - n, lo, hi));
      return psi >= test.teager;
    }
    default:
      return false;
  }
}

bool passes_detection_test(int32_t c, int64_t t) {
  ChannelTest test = test_from_threshold(c, detection_threshold);
  test.teager = teager_threshold;
  // Stored before the range checks, so they change even when the test returns false.
  current_upper_threshold = test.upper;
  current_lower_threshold = test.lower;
  if (!voltage_data.allocated() || c < 1 || c > voltage_data.upper(1)) return false;
  if (t < voltage_data.lower(0) || t > voltage_data.upper(0)) return false;
  if (test.method == 4 && channel_masked[c]) return false;
  return sample_passes(test, voltage_data.ptr(0, c), t, voltage_data.lower(0), voltage_data.upper(0));
}

bool dynamic_multiphasic_test(int64_t t, int32_t c, int32_t& value, int32_t window) {
  value = 0;
  if (!voltage_data.allocated() || c < 1 || c > voltage_data.upper(1) || channel_masked[c]) return false;
  if (t < voltage_data.lower(0) || t > voltage_data.upper(0)) return false;
  value = voltage_data(t, c);
  ChannelTest test;
  test.method = 4;
  test.window = window;
  test.upper = current_upper_threshold;
  test.lower = current_lower_threshold;
  return sample_passes(test, voltage_data.ptr(0, c), t, voltage_data.lower(0), voltage_data.upper(0));
}

void show_detection_progress(const DetectionProgress& p, int position) {
  if (p.dialog) p.dialog->set_int(p.progress_id, position);
}

void step_detection_progress(const DetectionProgress& p, int steps) {
  if (!p.dialog) return;
  for (int i = 0; i < steps; ++i) p.dialog->step_it(p.progress_id);
}

void show_found_count(const DetectionProgress& p, int64_t count, int width) {
  if (p.dialog) p.dialog->set_text(p.found_id, int8_text(count, width));
}

void request_voltage_record_redraw() {
  if (window_hooks.redraw_voltage_record) window_hooks.redraw_voltage_record();
}

bool stop_requested() { return interrupt_requested.load() || platform::workers_stop_requested(); }

// For each channel the first slice cut short decides, since later slices lie beyond a gap. With t0
// = 1, t1 = 1000 and slices of 400, reaching 400, 650 and 1000 gives 650.
int64_t scanned_through(const std::vector<int64_t>& reached, int64_t n_active, int64_t n_slices, int64_t t0,
                        int64_t t1, int64_t slice) {
  int64_t scanned_to = t1;
  for (int64_t i = 0; i < n_active; ++i)
    for (int64_t s = 0; s < n_slices; ++s) {
      const int64_t b = std::min(t1, t0 + (s + 1) * slice - 1);
      const int64_t r = reached[size_t(s * n_active + i)];
      if (r < b) {
        scanned_to = std::min(scanned_to, r);
        break;
      }
    }
  return scanned_to;
}
