// The steps of post-processing, the clean-up of a finished sorting before
// export: marking, removing or relocating duplicate events, reclaiming
// lost events into every cluster, deleting weak or small clusters,
// renumbering by a key, and removing labels or labelled events. The
// Post-process dialog runs them (three of them in workers); each works on
// the shared event list, clusters, templates and pair lists and reports
// only counts and its log lines.
//
// The caller holds the sorting-state lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Labels every event 0, then gives label 1 to the losing event of every
// duplicate pair (as remove_duplicate_events_from_clusters judges them);
// nothing else changes. Returns the number of pairs and writes
// "Debug: finished marking", the number and " duplicate events" to the run
// log.
int32_t mark_duplicate_events();

// Takes the losers of the duplicate pairs out of their clusters (an event
// that loses two pairs counts once) and, when any were taken out, deletes
// the clusters left without events. Appends "Post-processing:" + the count
// (8 characters) + " duplicate events removed from clusters" to the
// message log. Returns the count.
int32_t remove_duplicates_and_empty_clusters();

// Deletes every cluster without events (numbers above move down); returns
// how many. each, when given, is told the number of each deleted cluster.
int32_t delete_empty_clusters(const std::function<void(int32_t)>& each = {});

// True when the events carry their detection times (the first or the last
// event has a non-zero initial_event_time).
bool detection_times_present();

// Moves, for every duplicate pair, the event that has drifted farther from
// its detection time back there and realigns it within twice the
// realignment window. When it ends more than the duplicate window from
// where it was, it is kept there with label 1 (relocated) if its log
// sharpness against the cluster is above the cluster's mean +
// alignment_sd_limit standard deviations, else it goes back where it was
// with label 2. Every label is cleared first. A pair whose drifting event
// has no detection time is left alone. False (nothing changed) without
// detection times; n_relocated counts the kept moves.
bool relocate_events(int32_t& n_relocated);

// Takes out of its cluster every clustered event that has moved more than
// the realignment window (trunc(rate x realignment_window_ms / 1000)
// samples) from its detection time, after asking; events without a
// detection time stay. When any left, writes their number and " events
// were deleted from clusters" to the run log and deletes the clusters left
// without events, one run-log line "Deleting cluster k because all the
// events were deleted" each (k the number it had before any deletion).
// Without detection times (none on the last event) it says so and changes
// nothing. Returns the number taken out. Takes the sorting-state lock
// itself, after the question.
int32_t delete_shifted_events();
// The same test without removal: every clustered event gets label 1 when it
// has moved that far, else 0, and the run log says whether any had.
// Returns how many were marked.
int32_t mark_shifted_events();

// Events in a cluster with a label of 1 or more (or exactly `label`).
int32_t count_labelled_clustered_events();
int32_t count_clustered_events_with_label(int16_t label);

// Every label to 0 over the whole label array; events keep their clusters.
void remove_all_subcluster_labels();

// Takes every clustered event with a label of 1 or more out of its cluster
// with label 0; returns how many. No cluster is deleted.
int32_t delete_labelled_events();

// Offers the lost events to clusters 1..n_clusters in turn (the count at
// the start; a lower number has the first claim). progress gets each k and
// the running total. current_cluster is kept. Returns the total restored.
int32_t reclaim_all_clusters(const std::function<void(int32_t k, int32_t total)>& progress = {});

// Cluster-deletion criterion: 1 S/N below snr_threshold, 2 fewer events
// than post_delete_limit. A cluster whose S/N is unknown (negative) is
// never below the S/N limit. The S/N count refreshes the S/N values first.
bool cluster_below_delete_limit(int32_t k, int32_t criterion);
int32_t count_clusters_below_delete_limit(int32_t criterion);
// The clusters below the limit of `criterion` now (the S/N values
// refreshed first for criterion 1), the limit they were counted for, and
// for every cluster 1..n_clusters its measure (S/N, or events), its number
// of events and its identity: for a cluster with events a fingerprint of
// its events (their indices and times), the same while no event joins or
// leaves it or moves, under whatever number; for an empty cluster what it
// keeps (core/empty_clusters.h), which it is only under its own number.
// Entry 0 of the per-cluster lists is unused.
struct ClustersBelowLimit {
  int32_t criterion = 0;  // 0: no count made
  float snr_limit = 0.0f;
  int32_t events_limit = 0;
  std::vector<int32_t> below;  // increasing
  std::vector<float> measure;
  std::vector<int32_t> events;
  std::vector<uint64_t> identity;
};
ClustersBelowLimit clusters_below_delete_limit(int32_t criterion);
// The deletion limits as box 1035 shows them: the S/N limit in 4
// characters, the event limit in 6, right-justified; a limit those
// characters cannot hold exactly (a typed S/N of 1.555, 9999999 events)
// whole. The lines write a cluster's event count as the event limit.
std::string snr_limit_text(float v);
std::string events_limit_text(int32_t v);
// The limit of `criterion` in use, in words, its number whole and exact as
// the box shows it: "S/N < 5", "S/N < 1.555", "fewer than 100 events",
// "fewer than 9999999 events".
std::string delete_limit_words(int32_t criterion);
// The limit `c` was counted for, in the same words.
std::string delete_limit_words(const ClustersBelowLimit& c);
// The cluster of `now` that is cluster j of `shown` (0: none): a cluster
// with events is the one that holds the same events, under whatever
// number; an empty cluster is only the empty cluster of the same number
// that keeps what it kept. One to one: no two clusters of `shown` are the
// same cluster of `now`.
int32_t cluster_now(const ClustersBelowLimit& shown, int32_t j, const ClustersBelowLimit& now);
// What makes `now` another set of clusters than `shown` (compared cluster
// by cluster as cluster_now finds them, so that a renumbering that moves
// only clusters with events changes nothing, and one that moves an empty
// cluster does): the clusters that left it or are no longer as they were,
// and those that came into it, in words ("cluster   4 is not below it now
// (S/N  6.52)", "cluster   3 (empty) is no longer as it was"); empty when
// both hold the same clusters.
std::string clusters_below_limit_change(const ClustersBelowLimit& shown, const ClustersBelowLimit& now);
// Deletes every cluster below the limit (S/N values taken as they stand);
// progress gets the number deleted so far. current_cluster ends at the
// smaller of its old value and n_clusters. Returns the number deleted.
int32_t delete_clusters_below_limit(int32_t criterion, const std::function<void(int32_t deleted)>& progress = {});

// The ten renumbering keys of the Reorder button, item n being key n.
constexpr int32_t n_reorder_keys = 10;
const std::string& reorder_key_name(int32_t key);

enum class ReorderResult { renumbered, event_based_snr, no_marked_events, unknown_key };
// Renumbers the clusters by the key (increasing: the smallest value becomes
// cluster 1) and appends the key's message-log line (key 9 has none). Key 5
// is refused on an event-based recording, key 9 when no clustered event
// carries a label; a refusal changes nothing. Otherwise current_cluster
// becomes 1 and "Finished re-ordering cluster numbering" goes to the run
// log (also for an unknown key, which renumbers nothing).
ReorderResult reorder_clusters_by_key(int32_t key, bool increasing);
