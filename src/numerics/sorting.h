// The general-purpose index sort: the order of n reals without moving them.
// Renumbering keys, the pair match lists, the choice of principal-component
// points and the eigenvector ordering rely on its exact treatment of equal
// values, which follows from its fixed steps (median-of-three quicksort,
// straight insertion for parts of fewer than 8 entries, explicit stack).
#pragma once

#include <cstdint>

// index[0..n-1] receives the 1-based positions 1..n of values[0..n-1] in
// increasing order of value: values[index[0] - 1] <= values[index[1] - 1]
// <= ... (so the result can serve directly as a permutation of cluster
// numbers). A NaN (a value that does not apply) is never compared: the
// NaN entries come after every number, in their given order (with no NaN
// the order is the steps' own). values is not changed; n < 1 leaves index
// untouched.
void index_sort(int32_t n, const float* values, int32_t* index);

// Sorts values[0..n-1] in place into increasing order, equal values
// treated as index_sort treats them. n < 1 does nothing.
void sort_real_array(float* values, int32_t n);
