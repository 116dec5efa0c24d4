// Carrying out "Merge and split" for one cluster pair: the events of the
// two clusters are clustered again as one set by the split engine's trial
// series, the judge picks a trial and the subclusters worth keeping, and
// the pair is either divided at once (two clear subclusters) or the choice
// goes to the manual split dialog, whose result apply_split_as_shown turns
// into clusters. The guided merge and the Re-split button of the Compare
// cluster pairs dialog use it; each takes an undo snapshot first.
//
// Every array indexed by point holds one entry per event of the pair in
// increasing event order (point m is the pair's m-th event).
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "core/split_working_set.h"

extern int32_t split_trial;        // the trial chosen for the pair
extern int32_t ugm_message;        // the manual dialog's case, 10 after "Split as shown"
extern bool resplit_from_compare;  // set by Re-split, cleared when the guided merge opens

// Asks the user how to split the pair: called with the pair's working set
// and its number of trials, it leaves the answer in ugm_message (10 for
// "Split as shown") and the labels to apply on the pair's events
// (sub_cluster_assignments). Start-up installs the manual split dialog;
// tests answer in its place.
extern std::function<void(SplitWorkingSet& w, int32_t n_trials)> manual_split_runner;
// Shows the pair with the labels of an automatic split before it is
// applied (the guided merge's displays); not called for a re-split from
// Compare cluster pairs. Start-up installs draw_ugm_pair.
extern std::function<void()> draw_ugm_pair_hook;

// The outcome of apply_ugm_decision.
struct UgmResult {
  // The automatic path was taken (whatever its dialog answered), or the
  // manual dialog's split changed the pair's clusters.
  bool split_applied = false;
  // nothing done: no trial, no memory, the cluster limit, or (on the GUI
  // thread) the state kept by running work
  bool refused = false;
};

// The decision for pair k (1..n_bw_pairs): n_template1/2 become its
// clusters a < b. It takes the sorting-state lock itself, and releases it
// while the manual dialog and its messages wait for the user, so the
// caller must not hold it; a pair that changed meanwhile is left alone. force_manual opens the manual dialog even when a split
// was found. A pair for which no trial can be chosen, a failed allocation
// and a split past max_clusters are refused with a message and change
// nothing.
UgmResult apply_ugm_decision(int32_t k, bool force_manual);

// Turns labels 1..4 on the events of n_template1 and n_template2 into
// clusters: each label with at least min_cluster_size events is kept, in
// order, as n_template1, n_template2, then new clusters n_clusters + 1 and
// + 2; other events become unclustered; 0 kept labels delete both
// clusters, 1 keeps the first. Labels that give back exactly the pair as
// it stands (label 1 on every event of the first cluster, 2 on every event
// of the second) change nothing. changed says whether clusters changed;
// refused (nothing changed) when new clusters would pass max_clusters.
void apply_split_as_shown(std::array<int32_t, 4>& split_list, int32_t& n_split, bool& changed, bool& refused);

// sigma_trial_cluster_map <- the labels of all 50 trials of w, capped at
// 100. False when the memory cannot be had.
bool store_trial_labels(const SplitWorkingSet& w);

// Over the events of a and b: a1 + b2 < a2 + b1, counting events of a
// (of b) labelled 1 and 2 in sub_cluster_assignments.
bool pair_labels_crossed(int32_t a, int32_t b);
