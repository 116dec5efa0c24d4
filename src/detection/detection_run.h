// What the two detection methods share while they run: the interrupt flag
// that the Interrupt buttons set, the working thresholds of the channel
// being tested, the per-sample detection test, the progress read-out on the
// calling dialog, and the small helpers both scans use.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace platform {
class Dialog;
}

// Set by the Interrupt buttons (window thread), polled by the scans.
extern std::atomic<bool> interrupt_requested;

// Where the last detection run was stopped by Interrupt (or the program's
// exit), for the callers' logs. stage 0: it was not. stage 1: in the scan
// (lockout detection, or the search for proto-events), which keeps what
// was found in the samples 1..through, every channel scanned through them,
// and searched none after. stages 2 to 4: in a later stage of proto-event
// clustering (the neighbour table, the scout points, the events), which
// keeps no events. Each run sets it afresh.
struct DetectionInterrupt {
  int stage = 0;
  int64_t through = 0;
};
extern DetectionInterrupt detection_interrupt;

// Working thresholds (A/D units): detection_threshold is the fixed
// threshold (or, in Variable mode, the channel's) saturated to 16 bits;
// teager_threshold is |2 x detection_threshold^2|; current_upper/lower are
// the thresholds of the last channel tested.
extern int16_t detection_threshold;
extern float teager_threshold;
extern int32_t current_upper_threshold;
extern int32_t current_lower_threshold;

// Largest number of events a run may produce (max_events; tests lower it).
extern int32_t detection_event_limit;

// Where a run shows its progress: a dialog with a progress bar (range
// 0..1000) and the "# found" edit. No dialog: nothing is shown.
struct DetectionProgress {
  platform::Dialog* dialog = nullptr;
  int progress_id = 1045;
  int found_id = 1060;
};

// A real converted to a 16-bit threshold, truncated toward zero and
// saturated at -32767..32767 (instead of keeping the low 16 bits).
int16_t threshold_to_int16(float x);

// The thresholds and parameters of one channel's detection test.
struct ChannelTest {
  int32_t method = 4;
  int32_t upper = 0, lower = 0;   // A/D units
  bool unipolar_positive = true;  // sign of detection_threshold > 0
  int32_t window = 6;             // N, detection_window_width
  float teager = 0.0f;            // teager threshold
  // A threshold of 0 is a threshold like any other: every extremum of such
  // a channel reaches it, and the channel is searched all the same.
};

// The test of channel c built from the settings, the channel's noise and
// (Automatic mode) its fitted thresholds, as a scan sets it before testing
// the channel.
ChannelTest make_channel_test(int32_t c);

// The detection test of sample t on a channel's samples v (v[t] is sample
// t); lo and hi bound the readable indices.
bool sample_passes(const ChannelTest& test, const int16_t* v, int64_t t, int64_t lo, int64_t hi);

// Sample t of channel c passes the test of detection_method with the
// current working thresholds; sets current_upper/lower_threshold.
bool passes_detection_test(int32_t c, int64_t t);
// The test of method 4 with the current thresholds: value receives v(t).
bool dynamic_multiphasic_test(int64_t t, int32_t c, int32_t& value, int32_t window);

// True when one of the 32 samples p[0..31] is at or above up or at or
// below low: the screen that lets a scan pass over quiet stretches with
// vector compares.
inline bool chunk_reaches(const int16_t* p, int32_t up, int32_t low) {
  int hit = 0;
#pragma omp simd reduction(| : hit)
  for (int k = 0; k < 32; ++k) {
    int32_t x = p[k];
    hit |= int(x >= up) | int(x <= low);
  }
  return hit != 0;
}

// Progress helpers of the scans.
void show_detection_progress(const DetectionProgress& p, int position);
void step_detection_progress(const DetectionProgress& p, int steps);
void show_found_count(const DetectionProgress& p, int64_t count, int width);

// Redraws the voltage record when its window is open, through the redraw
// the voltage display registers in window_hooks (nothing until it does).
void request_voltage_record_redraw();

// True when a scan should stop: the Interrupt button or program exit.
bool stop_requested();

// The last sample that every channel of a scan was scanned through, the
// scan cut into n_slices slices of `slice` samples over t0..t1 per channel
// and reached[s * n_active + i] the last sample slice s of active channel
// i reached (its end when it was not cut): t1 when nothing was cut.
int64_t scanned_through(const std::vector<int64_t>& reached, int64_t n_active, int64_t n_slices, int64_t t0,
                        int64_t t1, int64_t slice);
