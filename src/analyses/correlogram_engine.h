// The correlogram engine: counts of the time differences between the spikes
// of two units (the cross-correlogram, or a unit's autocorrelogram) in 101
// bins centred on zero lag, for every correlogram the program shows, and
// the search limits that bound its scan.
//
// Convention, whatever the recording's kind: bin k > 0 holds spikes of the
// second unit that follow a spike of the first. Bin k holds differences d
// (ms) with k = trunc((|d| + w/2) / w), negated for d < 0, for bin width w;
// differences beyond bin ±50 are not counted.
//
// Continuous recordings: the references are the first unit's events then
// the second unit's (a unit's events twice for an autocorrelogram), every
// s-th of them when there are more than 20,000 (counts then multiplied by
// s); each reference's partners are the other unit's events among the next
// m events of the time-ordered event list, m following from the bin width
// and the search limits. An autocorrelogram thus adds 2 to bins +k and −k
// per pair of spikes. Event-based recordings (time stamps in whole ms): every
// pair within the window, found by a sliding scan over the two time lists,
// once: an autocorrelogram adds 1 to bins +k and −k per pair.
//
// The reference loop runs on all processors when multi_threaded is on,
// with atomic adds: counts equal the serial ones. Reads the event list,
// correlogram_binwidth, correlogram_binwidths and cc_search_limits.
#pragma once

#include <cstdint>
#include <span>

#include "core/bounded_array.h"

using CorrelogramCounts = FixedTable<int32_t, -50, 50>;

// Bin of a difference d (ms) for width w (single precision, as counted).
int32_t correlogram_bin(float d, float w);

// Search window m (events after a reference) for bin width w: a preset's
// trunc(1.5·limit + 50), any other width the third preset's limit scaled
// by w / width 3 (at least 50 events).
int32_t correlogram_search_window(float w);
// The scaled window alone: trunc(50 + 1.5·trunc(w·limit 3 / width 3)),
// whatever w is (50 when width 3 is not positive).
int32_t proportional_search_window(float w);

// Fills cc_search_limits from the event list for the three preset widths.
void get_search_limits_for_cc();
// The search limit of one window of window_ms milliseconds: from every
// tenth event r to every tenth event q after it, the largest q − r at the
// first q more than the window after r (0 when none is).
int32_t get_search_limit_for_window(int32_t window_ms);

// Counts each pair of spikes adds to each of its two bins (k and −k) in
// the correlogram cross_correlate(a, b) makes now: 2 for a continuous
// autocorrelogram (each spike is a reference twice), 1 otherwise.
int32_t correlogram_pair_weight(int32_t a, int32_t b);

// The correlogram of units a and b (a = b: autocorrelogram) at
// correlogram_binwidth; counts cleared first. A width of 0 or less, or a
// unit without events, gives zero counts.
void cross_correlate(int32_t a, int32_t b, CorrelogramCounts& counts);
// The event-based method on record time stamps (whole ms).
void cross_correlate_time_stamps(int32_t a, int32_t b, CorrelogramCounts& counts);
// The same counts by comparing every spike of a with every spike of b
// (cost n_a·n_b), without the sliding scan.
void cross_correlate_time_stamps_all_pairs(int32_t a, int32_t b, CorrelogramCounts& counts);

// The continuous method on given event lists (increasing event indices):
// list_a of unit a, list_b of unit b (the same list for an
// autocorrelogram, same = true), at width w with search window m.
void cross_correlate_event_lists(std::span<const int32_t> list_a, std::span<const int32_t> list_b, bool same,
                                 float w, int32_t m, CorrelogramCounts& counts);

// The sliding scan of the event-based method over two time lists (whole
// ms, in event order), window D = trunc(50·w) ms, with the continuous
// convention; same: one unit (pairs at d = 0 skipped, each pair weighted
// weight per side). Writes "Events out of order" lines for descents.
void cross_correlate_time_lists(std::span<const int64_t> ta, std::span<const int64_t> tb, bool same, int32_t weight,
                                float w, CorrelogramCounts& counts);
