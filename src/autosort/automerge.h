// Automatic merging of safe cluster pairs: pairs whose templates correlate
// so strongly and whose principal-component clouds overlap so much that
// they must belong to one unit. The most overlapping safe pair is aligned
// in time and merged, the status lists are recomputed for the merged
// cluster, and the choice is made afresh, until no safe pair is left, 100
// merges were made in the call, or the user interrupts.
//
// Runs in the autosort worker; writes the Autosort dialog's fields.
#pragma once

#include <cstdint>

// Safety score of pair k of the status lists: (r - 1.75) + 1.25 o.
float pair_safety_score(int32_t k);
// s > 0, and s >= 0.25 when the two clusters have six or more template
// channels that are not common to both.
bool pair_is_safe(int32_t k);
// Safe pairs among the current lists.
int32_t count_safe_pairs();
// The safe pair with the largest overlap (the first in pair order on ties);
// 0 when none.
int32_t choose_safe_pair();

constexpr int32_t max_automerges_per_call = 100;

// Merges safe pairs as above, moving progress bar 1225 from progress_start
// to progress_end; merged = merges made.
void automerge_safe_pairs(int64_t t0, int32_t progress_start, int32_t progress_end, int32_t& merged);
