// The All sets batch analyses that compare or collect units across the
// configured data sets: the split-pair comparison (each unit's early
// spikes against its late ones, and against other units' late ones, by
// spike count), the similarity of two units against their distance, and
// the Levels and principal-component analyses run once per data set.
#pragma once

#include <cstdint>

#include "acf/all_sets.h"

// Entry 1: within-unit points (at most 1000 per data set) in graph set 1,
// cross-unit points in set 2, over all data sets, on a logarithmic
// spike-count axis. Returns the points plotted in both sets.
int32_t all_sets_split_pair_analysis(const AllSetsConfig& config);
// Entry 2: for each ordered pair of eligible units of a data set, the
// similarity of their whole-recording histograms against their distance
// (µm), in graph set 1. Returns the points plotted.
int32_t all_sets_correlation_vs_distance(const AllSetsConfig& config);
// Entry 4: one Levels run per data set, each a graph set of its own.
void all_sets_levels(const AllSetsConfig& config);
// Entry 5: the principal components of the functions of every data set's
// eligible units, the collection emptied first.
void all_sets_pca(const AllSetsConfig& config, bool log_pca);
