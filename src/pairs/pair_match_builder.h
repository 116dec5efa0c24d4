// Building the sorted pair list of the Compare cluster pairs dialog: every
// pair of clusters that shares a template channel (and, for two of the
// measures, passes that measure's own condition) is valued by the chosen
// match measure with the pair's stored template shift, the values are
// ordered best first and the best 5000 are kept. The serial and the
// parallel builder enter the same pairs and give the same list.
#pragma once

#include <cstdint>
#include <functional>

// Share of the work done, 0..100; called from the building thread.
using PairListProgress = std::function<void(int32_t percent)>;

constexpr float rate_pair_max_distance_um = 50.0f;

// Whether clusters i and j enter the list under `method`: they share at
// least one template channel; method 6 also wants their positions less
// than 50 µm apart, method 7 at least half of their channels (together)
// shared.
bool pair_enters_match_list(int32_t i, int32_t j, int32_t method);

// Whether `method` lists its smallest values first (spatial separation and
// rms distance) rather than its largest.
bool match_method_ascending(int32_t method);

// Both build the list for the current match_method and clusters into
// pair_match_list: entries 1..n_pair_matches (at most 5000) in best-first
// order, equal values in index_sort's order; the values of the pairs left
// out are not kept. n_bw_pairs is left as it is. While building, no event
// may change cluster (the caller holds the sorting state). The parallel
// builder evaluates the measures in a loop over the entering pairs, one
// scratch template slot per thread, and is serial when multi_threaded is
// off. False when memory cannot be had: the list is then empty.
bool get_template_pair_match_list(const PairListProgress& progress = {});
bool get_template_pair_match_list_threaded(const PairListProgress& progress = {});
