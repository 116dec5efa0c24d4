// Cluster edits that act on whole clusters and keep the numbering
// consistent: deleting a cluster (every higher number moves down by one in
// the events, the per-cluster arrays and the pair status lists), merging
// two clusters into the lower number (with removal of coincident events
// from the result, whose template, channel list and position are then
// those of the events it kept), clearing every assignment, and dropping the current
// cluster from the event numbering while a recording is read.
//
// Each runs in the caller's thread; callers pass cluster numbers in
// 1..n_clusters.
#pragma once

#include <cstdint>

void delete_cluster(int32_t k);
void merge_clusters(int32_t a, int32_t b);
// Asks "Are you sure?"; on Yes every event becomes unclustered, the
// clusters, comments, split sigmas and pair status lists are gone (with
// the sorting state held; refused with its reason while running work keeps
// it).
void delete_all_cluster_assignments();
void drop_current_cluster();
// Removes from cluster k the later-judged of every two of its events that
// lie within duplicate_event_window of each other (at most 50 list
// positions apart; on an event-based recording by their records' time
// stamps, events_coincide): the one whose channel lies farther from the cluster's
// position leaves (the first listed on equal distance) and goes back to its
// detection time. An event that has left is compared no more.
void delete_coincident_events_from_cluster(int32_t k, int32_t& removed);
