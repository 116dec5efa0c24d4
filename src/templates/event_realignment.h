// Event realignment within clusters: sliding one event over ± w samples
// against its cluster's template to the position of best match (by
// squared difference or by the product with the template), repeating until
// the event settles, for every event of a cluster; and realigning a
// cluster's events onto a waveform feature near their present positions.
//
// An event whose match window would read outside the voltage record, or
// whose new time would fall outside the recording or, on an event-based
// recording, outside the waveform of its own record (event_may_move_to),
// is left alone.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

// The match window in samples: min(trunc(rate × realignment_window_ms / 1000), 50).
int32_t realignment_window_samples();
// Matchers on event i against the template of its own cluster, trial
// shifts −w..w (w at most 50); shift receives the change of its alignment
// time in samples (0 when the event is left alone).
void realign_event_rms(int32_t i, int32_t w, float& shift);
void realign_event_multiplicative(int32_t i, int32_t w, float& shift);
// Placement of a matched event from the scores around the chosen shift s:
// the parabola's vertex f through D(s−1), D(s), D(s+1), plus half a
// sub-sample step (0.5 / interpolation_depth), carried into [0, 1) by
// moving s one sample.
void parabolic_placement(double d_before, double d_at, double d_after, int32_t& s, float& f);
// The matcher that use_multiplicative_matching selects, with the window above.
void realign_event(int32_t i, float& shift);
// Where that matcher would put event i against cluster k's template (k need
// not be i's cluster), without moving it: true with the new time and
// sub-sample offset, false when it would stay where it is. Writes nothing,
// so threads may ask about one event at once.
bool matched_event_time(int32_t i, int32_t k, int32_t& t, float& f);

enum class MatchKind { by_setting, rms, multiplicative };
// Every event of cluster k matched again and again (at most five attempts,
// until it moves by at most 0.1 sample; an event still moving at the fifth
// attempt goes back where it was). Parallel over the events when
// inner_threads_allowed is set. The template is not rebuilt.
void sliding_realign_events_in_cluster(int32_t k, MatchKind kind = MatchKind::by_setting);
void sliding_realign_events_in_cluster(int32_t k, std::span<const int32_t> events, MatchKind kind);
// Every event of cluster k realigned by event_realign_method (1..10).
void realign_events_in_cluster(int32_t k);
void realign_events_in_cluster(int32_t k, int32_t method);

// The body of the event half's "Realign All": every cluster's events by
// `method` (1..10), then its template; parallel over clusters when
// multi_threaded is set, with the serial result. progress gets 0..100.
// Once the program's exit asks workers to stop, the clusters not begun are
// left as they are.
void realign_all_clusters(int32_t method, const std::function<void(int32_t)>& progress = {});
// Moves every event of the current cluster by `fraction` of a sample (the
// whole part into the time, the rest carried in the offset, as
// add_fractional_offset adds it) and redraws the cluster waveform and
// principal-component displays. An event that would leave the recording
// stays. Returns the number moved. Nothing calls it.
int32_t shift_current_cluster_events(float fraction);
// sqrt(Σ_p template_sd(k, m, p)² / n_template_points) on k's main channel
// m, in A/D units; 0 without a main channel.
float template_spread(int32_t k);
