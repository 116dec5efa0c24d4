// The choice of the subcluster that the autosort first pass splits off a
// cluster: among the large subclusters that persist over enough trials to
// be stable, the one whose chain of linked subclusters has the smallest
// mean size, taken at the trial where it is largest, and never from a trial
// that has only one large subcluster.
#pragma once

#include <cstdint>

#include "core/split_working_set.h"

struct SplitChoice {
  bool found = false;
  int32_t trial = 0;       // T*, 0 when nothing is chosen
  int32_t subcluster = 0;  // s, the subcluster of trial T* to split off
  int32_t count = 0;       // 1 when found, else 0
};

// Reads sizes and scores of trials 1..T, nc_ge_tszlist and as_cluster_map.
SplitChoice choose_split_trial(const SubclusterTable& sizes, const SubclusterTable& scores, int32_t T);
