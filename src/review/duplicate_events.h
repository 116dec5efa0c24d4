// Duplicate events within clusters: one spike detected twice, a fraction of
// a millisecond apart (usually on neighbouring channels), with both events
// in one cluster. The service here counts such pairs or takes the losing
// event of each out of its cluster; the Post-process and Manage clusters
// dialogs, the export dialog and its worker, and autosort call it.
//
// Reads and writes the event list (event_time, event_cluster), reads
// initial_event_time, event_channel, channel_xy, cluster_position,
// sampling_frequency, duplicate_event_window and multi_threaded. The caller
// holds the sorting-state lock when it removes.
#pragma once

#include <cstdint>
#include <functional>

// Width of the duplicate window in samples: trunc(sampling_frequency ×
// duplicate_event_window / 1000) in single precision, at least 1.
int32_t duplicate_window_samples();

// Two events i < j form a duplicate pair when they are in the same cluster,
// j lies at most 50 places after i in the list and they lie at most
// duplicate_window_samples() apart (events_coincide: on an event-based
// recording by their records' time stamps). The loser of a pair is the event whose
// channel lies farther from its cluster's position (the earlier one on a
// tie).
//
// remove false: n_found = the number of pairs, n_removed = 0, nothing
// changes. remove true: n_found = 0; every loser leaves its cluster (event
// cluster 0) and goes back to its detection time when it has one
// (initial_event_time not 0); n_removed = the number of events taken out
// (an event that loses two pairs counts once).
//
// The pairs are found by a parallel pass (when multi_threaded) and judged
// in list order afterwards, so the result is that of the serial pass for
// any thread count.
void remove_duplicate_events_from_clusters(bool remove, int32_t& n_found, int32_t& n_removed);

// Every duplicate pair of the list as it stands, in (i, j) order, handed
// to visit(i, j, loser); nothing is changed. Serial.
void visit_duplicate_pairs(const std::function<void(int32_t i, int32_t j, int32_t loser)>& visit);

// Squared distance (µm², single precision) of event e's channel from the
// position of cluster c; infinite for a channel outside the tables.
float duplicate_distance(int32_t e, int32_t c);
