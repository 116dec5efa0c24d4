// Correlograms of the provisional subclusters of the current cluster: while
// the user splits a cluster, its events carry labels 1..4
// (sub_cluster_assignments), and the correlogram of two labels (or the
// autocorrelogram of one) shows whether two parts of the cluster fire like
// one neuron. Same bins, convention and search window as the unit
// correlograms; every event of the labels is a reference (no stride), and
// each pair of spikes adds 1 to its bin (1 to +k and −k for one label).
#pragma once

#include <cstdint>

#include "analyses/correlogram_engine.h"

// Correlogram of labels s1 and s2 among the events of current_cluster, at
// correlogram_binwidth; counts cleared first.
void cross_correlate_subclusters(int32_t s1, int32_t s2, CorrelogramCounts& counts);
// The event-based method on record time stamps.
void cross_correlate_subcluster_time_stamps(int32_t s1, int32_t s2, CorrelogramCounts& counts);
// Events of current_cluster labelled s.
int32_t count_subcluster_events(int32_t s);
