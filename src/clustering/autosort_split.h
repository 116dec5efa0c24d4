// The autosort first pass's split of one cluster: the subclustering trials
// run on the cluster's events, the smallest large and persistent
// subcluster (split_choice.h) moves into a new cluster, and the trials run
// again on what is left, until no subcluster can be split off. The last
// attempt cleans the cluster (events outside its main group and events of
// small stable groups leave it), decides whether it must be looked at
// again, and refreshes its template. Between attempts the Autosort
// dialog's Interrupt and pause controls are honoured.
//
// Runs in the autosort worker. Writes event_cluster, sub_cluster_assignments,
// n_clusters, templates (through the template refresh), cluster_split_done,
// cluster_split_sigma and the split state.
#pragma once

#include <cstdint>
#include <string>

#include "core/split_working_set.h"

// Splits cluster k as above. An empty cluster number is reported ("Invalid
// cluster #") and k moves on to the next one (the caller sees it);
// too_small when the cleaned cluster keeps fewer than min_cluster_size
// events; max_reached when no cluster could be made at max_clusters.
void subcluster_cluster_auto(int32_t& k, bool& too_small, bool& max_reached);

// Moves subcluster s of trial T* (rows = cluster k's events in ascending
// order) into cluster n_clusters + 1 and takes the overflow label's events
// out of every cluster, when enough events (min_cluster_size, not counting
// s and 100) remain in k; otherwise k keeps only subcluster s.
void make_clusters_from_subclusters(const SplitWorkingSet& w, int32_t s, int32_t trial, int32_t k, bool& made,
                                    bool& max_reached);

// Final cleaning marks (sub_cluster_assignments = 100 on cluster k's
// events): points of stable subclusters smaller than min_cluster_size, and
// points outside the largest subcluster, of trial T. count = points marked.
void mark_small_stable_subclusters(SplitWorkingSet& w, int32_t k, int32_t T, int32_t& count);
void mark_unclustered_events(SplitWorkingSet& w, int32_t k, int32_t T, int32_t& count);

// The last attempt's cleaning of cluster k with the trials 1..T in w:
// " Unable to find subclusters", the two marks (when enabled and T > 0),
// the marked events out of the cluster, then too_small, or the cluster
// finished (cluster_split_done, its sigma, its template refreshed) unless
// more than recluster_if_deleted events left it.
void clean_final_cluster(SplitWorkingSet& w, int32_t k, int32_t T, bool& too_small);

// Writes "Paused, press resume button to continue ... ", waits at the
// autosort pause gate until the dialog's Resume opens it (or the program
// exits), and completes the line with "resuming". The sorting state is
// lent out while it waits: callers pause only between whole steps.
void pause_worker_thread();
// The same wait for a gate closed earlier (autosort_pause_gate.pause()):
// a Resume pressed since then lets the worker on at once.
void wait_at_pause_gate();

// The table of trials 1..T: in the run log when verbose_run_log is set
// (trial T* in red), and in the .log file while it is written.
void print_first_pass_trials(const SubclusterTable& sizes, const SubclusterTable& scores, int32_t chosen, int32_t T);

// The Autosort dialog's fields the first pass writes ("Now on cluster"
// 1056, its events 1057, the cluster count 1059): the last text of each is
// kept here and passed to the dialog through sorting_hooks.
std::string autosort_field_text(int id);
void clear_autosort_fields();
