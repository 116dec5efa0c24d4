// The merge-or-split judge: after the subclustering trials have grouped a
// set of events (the union of a cluster pair, or one cluster), it scores
// every trial by a fixed table of rules built on how many of the trial's
// subclusters persist across trials, folds weak subclusters of a trial into
// their nearest neighbours where a rule says so, and picks the best trial.
// Fewer than two resulting clusters means "merge" (keep the set whole);
// two or more means "split", and the split list names the chosen trial's
// subclusters. The autosort pair stage and final check, the guided merge,
// Autosplit and the test-decisions tool share it.
//
// Not re-entrant: it reads the per-trial lists the engine has just written
// and writes trial_split_score; callers hold split_engine_mutex.
#pragma once

#include <array>
#include <cstdint>

#include "core/split_working_set.h"

// Entries of a split list; only subclusters 1..10 are ever listed.
constexpr int32_t split_list_capacity = 100;
constexpr int32_t max_listed_subclusters = 10;

// Judges trials 1..n_trials of w. Outputs: split_list (zeroed, then the
// chosen trial's non-empty subclusters among 1..10 in ascending order),
// n_split (clusters to make: at most the number listed, 0 when no trial
// qualifies), best_trial (0 when there is no split) and split_found
// (n_split >= 2). A rule that merges subclusters of trial k rewrites
// column k of w's labels and sizes. Reads nc_ge_tszlist,
// n_clusters_ge_threshold_list, min_cluster_size, clustering_threshold;
// writes trial_split_score.
void merge_and_split_pair(SplitWorkingSet& w, int32_t n_trials, std::array<int32_t, split_list_capacity>& split_list,
                          int32_t& n_split, int32_t& best_trial, bool& split_found);

// Sorts the first n (number, value) pairs into descending order of value
// by selection: position p takes the first of the later entries holding
// the largest value strictly above value(p). Not stable; this rule alone
// orders equal values.
void sort_persistence_descending(int32_t* numbers, float* values, int32_t n);

// Over the subclusters of trial k whose size is positive and at least
// min_cluster_size: returns mw, the persistence weighted by 1/size, and
// sets mean, the plain mean persistence. Both 0 when none qualifies;
// qualifying = their number.
float mean_subcluster_persistence(const SubclusterTable& sizes, const SubclusterTable& scores, int32_t k,
                                  float& mean, int32_t& qualifying);
