// The "PC adjacency" pair measure: how much common border two clusters
// have in the plane of their pair's first two principal components. Both
// clusters are counted into square bins over a window two standard
// deviations around either cluster; where one cluster's density falls
// while the other's rises (their gradients point against each other) the
// border counts. Two clusters can abut this way while their overlap score
// still reads 0. Larger values mean a longer common border.
#pragma once

#include <cstdint>

// value: 100 x the opposed gradient products / the gradient energy of the
// cluster with fewer counted events (b on a tie); -1 when that energy is
// 0; 0 with the run-log line "Error with clusters a b" when either cluster
// has fewer than two events (or the principal components cannot be had).
// worker picks the pair's scratch template slot (the worker's number in a
// parallel loop over pairs, 0 otherwise).
void pc_adjacency_measure(int32_t a, int32_t b, float& value, int32_t worker);

// The measure on given points: n rows, PC1 in x[r] and PC2 in y[r], row r
// belonging to cluster a when in_a[r] is set, else to b.
float pc_adjacency_of_points(const float* x, const float* y, const bool* in_a, int32_t n, int32_t a, int32_t b);
