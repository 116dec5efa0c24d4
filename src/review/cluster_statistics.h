// Small measures of one cluster or one channel that the review dialogs,
// the sorting summary, the cluster S/N values and the spike-time exports
// share: how many clusters the current cluster is still confused with,
// how noisy a channel is in peak-to-peak terms and how much a cluster
// overlaps its worst neighbour. (The peak-to-peak of a cluster's template
// is a template measure: templates/template_measures.h.) They only read the
// shared arrays, from any thread.
#pragma once

#include <cstdint>

// Clusters j of 1..n_clusters, j ≠ current_cluster, whose pair with
// current_cluster is not distinct; 0 without clusters.
void count_overlapping_clusters(int32_t& count);
// The same count for cluster k (0 when k is no cluster).
int32_t count_overlapping_clusters_of(int32_t k);

// Mean peak-to-peak (µV) of 1000 stretches of the raw voltage record of
// channel ch, each as long as the template window and spread evenly from
// sample 1000 over the record; flat stretches do not count. failed is true
// (and noise untouched) for a recording that is not continuous, a channel
// or record that cannot be measured, or when every stretch is flat. On a
// record too short for the even spread the stretches are kept inside
// samples 1..n_samples.
void channel_noise_peak_to_peak(int32_t ch, float& noise, bool& failed);

// The largest stored overlap of cluster k with any other cluster, from 0.0
// (overlaps not yet computed, -1, never show).
void max_pair_overlap(int32_t k, float& overlap);
// The largest stored overlap of cluster k with any other cluster as the
// multi-spike time files carry it: from -1.0e10, so -1 when the overlaps
// were never computed and -1.0e10 when k has no partner with a stored
// value (no other cluster, no pair lists, k not a cluster).
float largest_pair_overlap(int32_t k);

// S/N of every cluster 1..n_clusters into cluster_snr: uv_per_bit x the
// template's peak-to-peak on the main channel over that channel's noise
// peak-to-peak, or -1.0 when the noise cannot be measured or the cluster
// has no main channel. (The sorting summary, renumbering, cluster
// management and the analyses read it.)
void compute_cluster_snrs();
