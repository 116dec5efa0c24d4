// Template shift between two clusters: how many samples (with sub-sample
// resolution) the template of the smaller cluster lags the template of the
// larger one on the channels they share, found as the best cross-product
// over trial shifts of up to one millisecond (at most 50 samples), and the
// move of one cluster's events by a stored shift before a pair is merged.
// The pair status lists keep the shift of every pair; the pair comparisons
// read a template at the shifted position.
#pragma once

#include <cstdint>
#include <string>

#include "core/event_records.h"

// The shift and the cluster it applies to (the smaller one; the larger
// when they share no channel; b when no shift is searched). Reads
// templates and template channel lists only: any thread.
void get_template_shift(int32_t a, int32_t b, float& shift, int32_t& shifted_cluster);

// Adds shift samples to the time of every event of cluster c (the whole
// part into event_time, the fraction carried in event_time_offset, as
// add_fractional_offset adds); an event that would leave samples
// 1..n_samples, or its own waveform record (event_may_move_to), stays.
// Returns the number that stayed; `kept`, when given, receives them by why.
int32_t move_cluster_events_by(int32_t c, float shift, EventsKept* kept = nullptr);
// Moves the events of cluster n_shift_template(k) by rms_template_shift(k)
// samples (k the pair index of a and b, held by the lists: k <= n_bw_pairs).
// A stored cluster that is neither a nor b is reported ("Error applying
// template shift" c a b) and nothing moves; an event the shift would take
// outside samples 1..n_samples, or out of its own waveform record, stays in
// place (counted in a run-log line for each reason, log_events_kept).
void apply_template_shift(int32_t a, int32_t b, int32_t k);
// The run-log lines for the events of cluster c that a move (`move`: "the
// template shift", "the alignment shift") left in place, one for each
// reason: "N events of cluster c left in place: <move> would move them
// outside the recording" and "... out of their own waveform records".
void log_events_kept(const EventsKept& kept, int32_t c, const std::string& move);
