// Autosplit of the current cluster (the "Autosplit" button of the View,
// clean and split clusters dialog): the subclustering trials run on the
// current cluster's events, the merge-or-split judge of autosort chooses
// the trial (the kernel width) of the best split, and the subclusters of
// that trial are left as labels on the cluster's events (the largest
// unmarked, the next 1, 2, ...), which the dialog shows and the user may
// split off or delete. No cluster is made or deleted here; the dialog's
// fixed-split sigma becomes the chosen trial's.
//
// Writes sub_cluster_assignments of the current cluster's events,
// fixed_split_sigma, first_pass_split_mode and the split state.
#pragma once

#include <cstdint>

#include "clustering/subcluster_drivers.h"
#include "core/split_working_set.h"

// Labels the events of current_cluster as above, or clears their labels
// ("Cannot find subclusters"). False when the work arrays could not be had
// (the user has been told; nothing changed).
bool autosplit_current_cluster(const SplitProgress& progress);

// Closes the gaps that empty subclusters leave in trial k's labels: the
// non-empty subclusters become 1..m in their order (label 0 stays 0).
void renumber_subclusters(SplitWorkingSet& w, int32_t k);
