// Moving through the Compare cluster pairs list and keeping it in step
// with a merge: where the displayed pair stands in the list, the nearest
// later or earlier entry that pairs the first cluster with another, the
// best entry of one cluster, and the list after two clusters were merged
// (the absorbed cluster's entries gone, higher numbers moved down, the
// merged cluster's entries valued again and the list re-sorted).
#pragma once

#include <cstdint>

// The first entry 1..n_pair_matches holding clusters a and b in either
// order; 0 when none does.
int32_t pair_list_position(int32_t a, int32_t b);

// The entry after (forward) or before the displayed pair (first, second)
// that holds `first` and not `second` and lies nearest in value on the
// list's own side (not better than the displayed pair going forward, not
// worse going back); ties go to the entry nearest the displayed pair. 0
// when the pair is not in the list, at the list's end, or has no such
// entry.
int32_t next_partner_entry(int32_t first, int32_t second, bool forward);

// The best entry holding cluster k (the earliest of equal values); 0 when
// no entry holds it.
int32_t most_similar_entry(int32_t k);

// The cluster of entry e other than k (entry e holds k).
int32_t entry_partner(int32_t e, int32_t k);

// After clusters a and b were merged into min(a, b) and every cluster
// above max(a, b) moved down by one: the entries of max(a, b) are removed,
// every higher number in the list moves down by one, the entries of
// min(a, b) get the value of the current match method (with the pair's
// stored template shift) and the list is sorted best first again, at most
// 5000 entries. The list is renumbered whether or not a or b occurred in it.
// The same cluster twice (or a number below 1) changes nothing.
void update_pair_list_after_merge(int32_t a, int32_t b);

// Sorts entries 1..n_pair_matches best first for match_method (equal
// values in index_sort's order) and keeps at most 5000.
void sort_pair_list();
