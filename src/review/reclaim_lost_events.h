// Reclaiming lost events: unclustered events that are nevertheless spikes
// of a unit (outliers removed by cleaning, events of a spike spread over
// many channels whose first clusters were too small and deleted) are put
// back into a cluster when they lie close to it on the electrode and well
// inside it in the cluster's principal-component space. Each reclaimed
// event carries subcluster label 1, so that the View dialog colours it and
// the user can delete, unmark or keep it.
//
// Used by the View, clean and split clusters dialog's Reclaim (the current
// cluster) and by the Post-process dialog's reclaim worker (every cluster
// in turn). Reads the event list, cluster k's template, channel list and
// position, the channel layout, the detection, strategy and review
// settings (reclaim_selectivity, duplicate_event_window); writes the
// candidates' cluster numbers, labels and times and pc_voltage_scale.
// The caller holds the sorting-state lock; nothing is drawn or logged
// except a run-log line when the eigenvectors cannot be found.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// Offers the unclustered events to cluster k (1..n_clusters) and returns in
// n_restored the number that were put into k and are still there when it
// returns. current_cluster is never changed. Candidates: unclustered
// events on one of k's template channels whose channel lies closer than
// the candidate radius to k's position and that have no event of k within
// the duplicate window among their 50 list neighbours on either side.
// Each is realigned to k's template; those inside the contour of
// reclaim_selectivity (1 Low, 2 Medium, 3 High) in k's first two principal
// components join k with label 1; the cluster's components are then
// recomputed and those now outside the Low contour leave again. Every
// candidate that does not stay ends exactly as it was before the call
// (time, sub-sample offset, no cluster) with label 0. Nothing is reclaimed
// when the eigenvectors cannot be found, the density image is empty or
// memory runs out. first_accepted, when given, receives the events that the
// first test accepted (in event order), before the final test.
void reclaim_cluster_lost_events(int32_t k, int32_t& n_restored, std::vector<int32_t>* first_accepted = nullptr);

// Offers the lost events to clusters 1..n_clusters (the count at the
// start) in turn, a lower number having the first claim: the same result
// as calling reclaim_cluster_lost_events for k = 1, 2, ..., with the first
// tests of several clusters computed at once when multi_threaded is set.
// progress gets each k and the running total. Returns the total restored.
int32_t reclaim_lost_events_into_all_clusters(const std::function<void(int32_t k, int32_t total)>& progress = {});

// The candidate radius (µm) and the duplicate window (samples) that the
// candidate test uses: proto_event_sigma_um for proto-event detection, else
// lockout_distance_um; trunc(sampling_frequency x duplicate_event_window /
// 1000) in single precision (0 below one sample).
float reclaim_candidate_radius_um();
int32_t reclaim_duplicate_window();
// The candidate test alone: true when event i would be offered to cluster k
// as things stand.
bool is_reclaim_candidate(int32_t k, int32_t i);
