// The split state: what the last run of the subclustering trials left for
// whoever judges it (the per-trial lists live with the cluster arrays in
// core), and the small operations on a split's working set that its
// callers share: the sigma of a trial, the merge of a subcluster into the
// one its points lie next to, two size statistics and the listing of the
// trials in the run log. One split runs at a time (split_engine_mutex).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/bounded_array.h"
#include "core/split_working_set.h"

// as_cluster_map(b, c) = j: subcluster b of trial c continues as
// subcluster j of trial c + 1; 0 = no link. Holds the links of the last
// trial the series analysed.
extern SubclusterTable as_cluster_map;
// Split score of each trial (merge-or-split judge), column "sc" of the listing.
extern FixedTable<float, 1, max_split_trials> trial_split_score;
// Set while the trial series is to stop; read before every trial.
extern std::atomic<bool> stop_split_trials;

// Copy of one split's labels for the manual split dialog, labels above 100
// stored as 100: entry (i, k) at sigma_trial_cluster_map[(k - 1) * rows + i - 1].
extern std::vector<int8_t> sigma_trial_cluster_map;
extern int32_t sigma_trial_cluster_map_rows;

// One split and its judgement at a time, program-wide: every caller that
// runs the trials and reads the split state holds this lock for the whole
// of it (the first pass, Autosplit, the guided merge, the pair stages);
// the trial drivers take it too. Never held across a wait for the user.
extern std::recursive_mutex split_engine_mutex;

// Zeroes as_cluster_map, trial_split_score, nc_ge_tszlist and
// n_clusters_ge_tiny_size_list, as every caller does before a split.
void clear_split_state();

// 1.1^(k-1) x starting_sigma.
float trial_sigma(int32_t k);
// The trial scale 1.1^(k-1): single-precision 1.1 raised to k - 1 in double
// precision and rounded to single.
float trial_scale(int32_t k);

// Merges subcluster s of trial k into the subcluster most of its points lie
// next to (nearest other point in the first two coordinates among points
// labelled neither s nor above max_label; at most 101 votes; most votes,
// lowest label on a tie). The merged subcluster keeps the lower number;
// sizes(1..max_label, k) are recounted. nearest = the neighbour, 0 when
// none (nothing changes).
void nearest_subcluster(SplitWorkingSet& w, int32_t s, int32_t& nearest, int32_t k, int32_t max_label);
// The same on column k of sigma_trial_cluster_map (its rows must be w.n),
// every point of s voting.
void merge_into_nearest_subcluster(SplitWorkingSet& w, int32_t s, int32_t& nearest, int32_t k, int32_t max_label);
// Folds subcluster s of trial k into the nearest large subcluster (size at
// least min_cluster_size), or into label 100 when the last point examined
// lies farther than sqrt(150) from every large one. sizes(1..100, k) are
// recounted over labels 1..50.
void nearest_large_subcluster(SplitWorkingSet& w, int32_t s, int32_t& nearest, int32_t k);
// Sum of sizes(j, k) for j after the leading large subclusters
// (nc_ge_tszlist(k) + 1 .. 100); 0 when that index would pass 100.
float count_small_subcluster_events(const SubclusterTable& sizes, int32_t k);
// Population standard deviation of the sizes of trial k that are at least
// min_cluster_size (and positive); 0 when none qualifies.
float subcluster_size_sd(const SubclusterTable& sizes, int32_t k);

// The older, wider listing of trials 1..T in the run log (whatever
// verbose_run_log says), between two rules of underscores: under the
// header "  # sigma  nc nt nz smax   C1[S1] ... C6[S6]", per trial its
// number (I3), a blank and sigma (F5.1), nc_ge_tszlist (I4),
// n_clusters_ge_threshold_list (I3), n_clusters_ge_tiny_size_list (I3),
// its largest score (I5) and eleven size[score] pairs (I7 "[" I2 "]"); the
// chosen trial in red. Nothing calls it.
void print_subcluster_trials_wide(const SubclusterTable& sizes, const SubclusterTable& scores, int32_t chosen,
                                  int32_t T);
// The listing of trials 1..T: in the run log when verbose_run_log is set
// (the chosen trial in red), and in the .log file while it is written.
void print_subcluster_trials(const SubclusterTable& sizes, const SubclusterTable& scores, int32_t chosen, int32_t T);
