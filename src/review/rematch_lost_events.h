// Re-matching lost events: a development routine (no menu or dialog
// offers it) that gives unclustered events back to a cluster when they lie
// near it on the electrode and fall into dense parts of its first two
// principal components. The candidates are taken in batches; each batch
// is projected together with the cluster's events, and a candidate whose
// cell of the count grid about the cluster's centre holds more than
// selectivity tenths of the fullest cell joins the cluster with label 1. A
// final check marks with label 2 the restored events that the recomputed
// cluster's own (label 0) events do not support.
//
// The geometry is that of the reclaim of the review dialogs
// (review/density_contours.h): the same count grid of half-unit cells.
#pragma once

#include <cstdint>

constexpr int32_t rematch_batch_limit = 1000;

// Batch size for a cluster of n events: min(1000, trunc(0.1 n)).
int32_t rematch_batch_size(int32_t n);

// Re-matches the unclustered events to cluster k (1..n_clusters) with the
// density threshold selectivity / 10 of the fullest grid cell; returns the
// number restored. Candidates: unclustered events on one of k's template
// channels closer to k's position than the candidate radius
// (lockout_distance_um with the spatiotemporal lockout, else
// proto_event_sigma_um); each is realigned to k's template when it joins a
// batch and keeps the new time. A batch is processed when it is full and
// the scan meets one more unclustered event on a template channel (that
// event is then passed over), and at the end of the events. Run-log lines:
// "max potential matches in one cycle =", "restoring event " per event,
// "n relabelled on final check=". A batch whose axes cannot be found
// restores nothing.
int32_t rematch_lost_events(int32_t k, int32_t selectivity);
