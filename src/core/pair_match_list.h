// The sorted pair list of the Compare cluster pairs dialog: a match value
// and two clusters per entry, best first, entries 1..n_pair_matches valid
// (at most 5000 shown), up to 7,998,000 entries. The three arrays grow on
// demand (ensure_pair_match_capacity) so that nothing is held before a list
// is built; an entry beyond the allocated part counts as 0.
#pragma once

#include <cstdint>

#include "core/pair_lists.h"

constexpr int32_t max_pair_matches_shown = 5000;

extern PairArray<float> pair_match_value;
extern PairArray<int32_t> pair_match_first;
extern PairArray<int32_t> pair_match_second;
extern int32_t n_pair_matches;       // valid entries, at most 5000
extern int32_t pair_match_position;  // entry shown after a rebuild, 0 none

// Makes room for entries 1..n (new entries 0). False beyond max_bw_pairs or
// when memory cannot be had.
bool ensure_pair_match_capacity(int64_t n);
// Entries held by each array (entry 0 unused).
int64_t pair_match_capacity();
// Releases the three arrays and sets n_pair_matches and the position to 0.
void clear_pair_match_list();
