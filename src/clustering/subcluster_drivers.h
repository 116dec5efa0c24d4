// The drivers of the subclustering trial series. A series runs up to 50
// mean-shift trials of growing kernel width over the points of one split
// (the principal components of a cluster, or of a cluster pair), records
// every trial, links and scores the subclusters of consecutive trials, and
// stops at the first trial t >= 6 at which a stop rule fires (an obvious
// split, or nearly every point in a persistent subcluster or in one group).
//
// The serial driver runs the trials in order. The parallel driver hands
// the trials out one at a time, in increasing order, to a team of threads;
// each trial runs wholly in one thread, and the series is analysed in order
// t = 6, 7, ... as soon as trials 1..t are recorded, by whichever thread
// completed the last of them, with the serial driver's rules. No trial is
// handed out once a rule has fired, and the columns of trials that were
// still running then are cleared, so T, sizes, scores, labels, links and
// the per-trial lists are the serial driver's for any number of threads.
#pragma once

#include <cstdint>

#include "core/split_working_set.h"

namespace platform {
class Dialog;
}

// The progress bar a series advances to position t + 30 after each trial t
// it analyses without stopping (no dialog: nothing is shown).
struct SplitProgress {
  platform::Dialog* dialog = nullptr;
  int id = 0;
  void set_position(int32_t position) const;
};

// Runs the series on the points already in w (w.sizes and w.labels zero on
// entry): serially when threads < 1, else with the parallel driver on that
// many threads (at most 50 take part). T = the trial at which a rule fired
// (0 when none did within 50 trials); obvious when it was the obvious-split
// rule (with verbose_run_log, "Splitting obvious cluster" goes to the run
// log). Finishes the per-trial lists of trials 1..T and leaves
// fixed_split_sigma at starting_sigma and stop_split_trials clear. Returns
// false when a trial's work arrays could not be had (T is then 0).
bool run_subcluster_trials(SplitWorkingSet& w, int threads, int32_t& T, bool& obvious,
                           const SplitProgress& progress = {});

// The team size of the parallel driver: the OpenMP thread limit, at most 50.
int split_trial_threads();

// The two drivers of the engine. Each first places the points: the
// principal components of cluster a's events, or in pair mode of the
// events of a and b together (n then becomes the number of those events;
// w shrinks to it when fewer than its rows). w must be allocated for n
// points of pc_dimensions() coordinates, sizes and labels zero. Then the
// series runs, in parallel or serially. False when memory failed.
bool subcluster_current_cluster_threaded(SplitWorkingSet& w, int32_t& n, int32_t a, int32_t b, int32_t& T,
                                         bool pair_mode, bool& obvious, const SplitProgress& progress = {});
bool subcluster_current_cluster_unthreaded(SplitWorkingSet& w, int32_t& n, int32_t a, int32_t b, int32_t& T,
                                           bool pair_mode, bool& obvious, const SplitProgress& progress = {});
// The driver multi_threaded chooses.
bool subcluster_cluster_trials(SplitWorkingSet& w, int32_t& n, int32_t a, int32_t b, int32_t& T, bool pair_mode,
                               bool& obvious, const SplitProgress& progress = {});
