// Merge-and-resplit of one overlapping cluster pair: the events of both
// clusters are pooled and clustered in the pair's principal components,
// the merge-or-split judge says how many clusters the pool should become,
// small leftover subclusters join their nearest large neighbour, and the
// pool is either merged into one cluster or redistributed over the two old
// cluster numbers plus new clusters at the end. Templates and status lists
// follow; the pairs among the results are marked examined.
//
// Runs in the autosort worker and holds split_engine_mutex throughout.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "autosort/merge_split_judge.h"
#include "core/split_working_set.h"

// Pair k of the status lists. split_found is the judge's answer (even when
// the cluster limit stops it from being applied); limit_hit when the split
// would take n_clusters past max_clusters (nothing then changes). False
// when the working memory could not be had (nothing changes).
bool merge_split_cluster_pair(bool& split_found, int32_t k, bool& limit_hit);

// Applies the decision to the pool of clusters i < j whose events (in
// increasing event order) are the points of w: n_split < 2 merges j into
// i; otherwise points labelled split_list[s] in trial best move to i (s =
// 1), j (s = 2) or new clusters (s >= 3); points whose label is not listed
// keep their cluster.
void apply_split_list(const SplitWorkingSet& w, const std::vector<int32_t>& pool, int32_t best, int32_t i, int32_t j,
                      const std::array<int32_t, split_list_capacity>& split_list, int32_t n_split);
