// Spatio-temporal lockout detection: every sample of every unmasked channel
// is tested; a sample that passes becomes a candidate, is moved to the
// chosen "Align to" feature, is dropped when a near channel shows that
// feature more strongly, and is dropped when an event already found lies
// within the lockout time and distance. The survivors form the event list,
// in order of detection sample and, within a sample, of channel.
#pragma once

#include <cstdint>

#include "detection/detection_run.h"

// The "Align to" codes of detection (a list of its own: the realignment
// lists share the leading names but differ from code 8 up).
enum AlignTo : int32_t {
  align_positive_peak = 1,
  align_negative_trough = 2,
  align_largest_peak_trough = 3,
  align_max_positive_zero_crossing = 4,
  align_max_negative_zero_crossing = 5,
  align_max_positive_slope = 6,
  align_max_negative_slope = 7,
  align_v2_weighted_cog = 8,
  align_detection_time = 9,
  align_abs_cog = 10,             // dispatcher only, no dialog entry
  align_either_zero_crossing = 11,  // dispatcher only, no dialog entry
};

// Lockout half-window W = trunc(fs x lockout_time_ms / 1000) and the
// half-window W' = trunc(fs x lockout_time_ms / 1000 - 1) of the alignments
// that look at both sides of a position.
int32_t lockout_half_window();
int32_t lockout_inner_half_window();

// The "Align to" step of a candidate at sample t of channel c: the event
// channel and time, or rejected. Reads only the voltage record, the masks
// and near_channels (on the records layout the near channels that share
// c's records).
struct AlignedCandidate {
  int32_t channel = 0;
  int32_t time = 0;
  bool rejected = true;
};
AlignedCandidate align_candidate(int32_t method, int32_t c, int32_t t);

// The event channel by size (no detection uses it): of channel c and its
// unmasked near channels, the one with the largest peak-to-trough
// difference of find_event_peak around sample t (c, or the first in list
// order, unless another's is strictly larger).
int32_t peak_to_trough_event_channel(int32_t c, int32_t t);

// True when one of the last 101 events lies within W samples of t and
// within the lockout distance of channel c. On an event-based recording
// laid out in records, any event of the list whose place coincides with t
// within W samples by positions_coincide (records' time stamps across
// columns) and lies within the lockout distance.
bool is_locked_out(int32_t c, int32_t t);

// Watches the scan, for the tests: from the scanning tasks (any thread),
// candidate is called with each sample that passed the detection test,
// before the scan reads the interrupt and aligns it, and aligned after
// each alignment. Both null in the program.
struct LockoutScanWatch {
  void (*candidate)(int32_t c, int64_t t) = nullptr;
  void (*aligned)(int32_t c, int64_t t) = nullptr;
};
extern LockoutScanWatch lockout_scan_watch;

// Runs the detection over the whole record (the caller has emptied the
// event list and fitted automatic thresholds when asked). Fills the event
// list and initial_event_time; sets detection_incomplete when interrupted.
// The scan reads interrupt_requested while it tests and aligns (before
// each candidate's alignment and every 32 samples of a channel), so it
// stops soon after Interrupt whatever the lockout time; it then keeps the
// events found up to the last sample that every channel was scanned
// through, and none after it.
void detect_events_lockout(const DetectionProgress& progress);
