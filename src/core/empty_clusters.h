// Clusters without events. Delete labelled events, the alignment clean-up
// and the View dialog's edits may leave a cluster with no event; it stays
// the cluster it was: it keeps its template and spread, its channel list,
// position and width (and with them its S/N), its comment and its window
// marks. Its events cannot tell it from another empty cluster (every empty
// cluster holds the same none); what it keeps does.
//
// So whatever finds a cluster again after the clusters changed (a dialog
// told what changed over it, Post-processing's Delete, a window that
// follows what it drew) takes a cluster with events by its events, under
// whatever number, and an empty cluster only as the empty cluster of the
// same number that keeps what it kept. A renumbering, a deletion below it
// or a merge that moves an empty cluster to another number leaves that
// number naming another cluster: the cluster it named is no longer as it
// was there.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// counts[k]: the events of cluster k, for clusters 1..counts.size() - 1
// (entry 0 unused). Entry k of the result is, for a cluster k without
// events, a digest (never 0) of what it keeps: its template and spread on
// every channel written, the template length, its channel list, position
// and width; and where two empty clusters keep the same of those (none
// made yet for either), also its comment, window marks and ellipse, which
// a person writes on a cluster in place. 0 for a cluster with events. The
// caller holds the state (at least for reading).
std::vector<uint64_t> empty_cluster_digests(std::span<const int32_t> counts);
// The same for cluster k (1..n_clusters) among the clusters as they are:
// its digest, 0 when it holds events or is no cluster.
uint64_t empty_cluster_digest_of(int32_t k);
