// The final check of every cluster for hidden subclusters: after the pair
// stage each cluster is clustered once more on its own, the merge-or-split
// judge looks at all trials, and a cluster that still falls apart is split
// into new clusters at the end of the list. The pieces and the cluster that
// lost them are examined again in the next pass; a cluster without a split
// is done. Ends when every cluster is done, at the cluster limit or on an
// interrupt.
//
// Runs in the autosort worker and holds split_engine_mutex per cluster.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "autosort/merge_split_judge.h"
#include "core/split_working_set.h"

void autosort_final_check(int64_t t0, int32_t progress_start, int32_t progress_end);

// Applies a split of current_cluster (its events in increasing order are the
// points of w): the first listed subcluster stays, the others become new
// clusters in list order, and events of unlisted subclusters leave every
// cluster.
void split_cluster_by_list(SplitWorkingSet& w, const std::vector<int32_t>& events, int32_t best,
                           const std::array<int32_t, split_list_capacity>& split_list, int32_t n_split);
