// Building and maintaining the cluster-pair status lists (core/pair_lists.h):
// one entry per unordered cluster pair with the templates' correlation, the
// events' overlap, the template shift, the channel test and the review
// marks. A make computes every pair; the cluster edits keep the lists in
// step when a cluster changes (update), appears (add) or goes (core's
// remove_cluster_pairs).
//
// Every entry is computed from the templates, channel lists and events of
// its two clusters alone, so serial and parallel runs give the same lists
// whatever the thread count. Each computation builds the pair's combined
// template in a scratch slot above the clusters, one slot per thread.
//
// Every computation of a cluster's pairs (a make, an update, an add)
// records what they were computed from in the cluster's template slot
// (templates/pair_list_sources.h), so that the pairs of a cluster whose
// template is built again afterwards, by whatever command, are found and
// computed again (autosort/template_follow.h).
#pragma once

#include <cstdint>
#include <functional>
#include <span>

// Progress of a make in percent (0..100); empty for none.
using StatusListProgress = std::function<void(int32_t percent)>;

// Entry k of the lists (pairs of n_clusters clusters), with scratch slot s.
// Leaves the review marks (user-distinct, examined, visit count) alone.
void compute_pair_status_entry(int32_t k, int32_t slot);

// Asked before each pair of a make (from any thread): true ends it.
using StatusListStop = std::function<bool()>;

// All entries for the current clusters: clears every review mark, the
// channel flags, the shifts and the overlaps (-10 until computed), sets
// n_bw_pairs = n(n-1)/2 and computes each pair. False (and n_bw_pairs 0,
// a run-log line) when the lists' memory cannot be had. A make that stop
// ends leaves no lists (n_bw_pairs 0) and returns true.
bool make_status_lists(const StatusListProgress& progress = {}, const StatusListStop& stop = {});
// The computing loop of a make (no clearing), in parallel over pairs;
// false when stop ended it early, some entries not computed.
bool make_status_lists_threaded(const StatusListProgress& progress = {}, const StatusListStop& stop = {});

// Recomputes every pair of cluster k (1..n_clusters); nothing while no
// lists exist or with fewer than two clusters. Review marks stay.
void update_status_lists_for_cluster(int32_t k);
void update_status_lists_threaded(int32_t k);
// The same for every pair of any of `clusters` (each pair once).
void update_status_lists_for_clusters(std::span<const int32_t> clusters);

// The caller has raised n_clusters to n and built cluster n's template and
// channel list: opens the n - 1 entries of n's pairs (moving the others to
// their places for n clusters in one pass) and computes them. Nothing while
// no lists exist or with fewer than two clusters.
void add_cluster_to_status_lists();

// Pairs k = 1..n_bw_pairs that are neither examined nor distinct.
int32_t count_pairs_to_examine();
