// Building the sorted pair list of the Compare cluster pairs dialog: every
// pair of clusters that shares a template channel (and, for two of the
// measures, passes that measure's own condition) is valued by the chosen
// match measure with the pair's stored template shift, the values are
// ordered best first and the best 5000 are kept. The serial and the
// parallel builder enter the same pairs and give the same list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Share of the work done, 0..100; called from the building thread.
using PairListProgress = std::function<void(int32_t percent)>;
// Asked at each unit boundary of a build (a row of pairs collected, a pair
// measured): true ends the build there (program exit).
using PairListStop = std::function<bool()>;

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
// off. False when memory cannot be had, or when stop answered true: the
// list is then empty (n_pair_matches 0, as a build with no entering pair
// leaves it), and nothing else has changed.
bool get_template_pair_match_list(const PairListProgress& progress = {}, const PairListStop& stop = {});
bool get_template_pair_match_list_threaded(const PairListProgress& progress = {}, const PairListStop& stop = {});

// The table of every measure for every pair a < b of the clusters, as a
// text file: a header line naming the columns, then one line per pair in
// row order: a and b (I6 each) and the seven match measures in the order
// of match_method (F14.4 each; NaN where a measure does not apply), each
// with the pair's stored template shift; lines end with CR LF. False with
// the reason when the file cannot be written or the memory had.
bool write_pair_measures_table(const std::string& path, std::string& error);
