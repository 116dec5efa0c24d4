// Shared set-up of the split-engine tests: the engine's settings at their
// defaults, and points drawn from Gaussian blobs in the units of the
// principal-component coordinates (trial 1's kernel is exp(-d^2)).
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "clustering/split_state.h"
#include "core/cluster_arrays.h"
#include "core/split_settings.h"
#include "core/split_working_set.h"
#include "detection/kernel_lookup.h"

inline void reset_split_settings() {
  init_kernel_table();
  starting_sigma = 5.0f;
  fixed_split_sigma = 5.0f;
  subcluster_max_iterations = 500;
  subcluster_max_small_moves = 25;
  subcluster_min_move = 0.0005f;
  split_test_threshold = 5.0f;
  clustering_threshold = 8;
  min_cluster_size = 50;
  n_pc_dimensions = 2;
  first_pass_split_mode = true;
  subsample_trial_points = true;
  clustering_gain = 1.0f;
  merge_radius = 1.0f;
  clear_split_state();
  n_clusters_ge_threshold_list.fill(0);
  stop_split_trials.store(false);
}

struct Blob {
  int32_t count;
  std::vector<float> centre;  // one entry per dimension
  float sd;
};

// The points of the blobs in order (blob 1's first), with each point's blob
// number in `truth`.
inline void make_blob_points(SplitWorkingSet& w, const std::vector<Blob>& blobs, uint32_t seed,
                             std::vector<int32_t>& truth) {
  int32_t n = 0;
  for (const Blob& b : blobs) n += b.count;
  const int32_t dims = int32_t(blobs.front().centre.size());
  w.allocate(n, dims);
  truth.assign(size_t(n), 0);
  std::mt19937 rng(seed);
  std::normal_distribution<float> g(0.0f, 1.0f);
  int32_t i = 1;
  for (size_t b = 0; b < blobs.size(); ++b)
    for (int32_t m = 0; m < blobs[b].count; ++m, ++i) {
      for (int32_t d = 1; d <= dims; ++d) w.point(i, d) = blobs[b].centre[size_t(d - 1)] + blobs[b].sd * g(rng);
      truth[size_t(i - 1)] = int32_t(b) + 1;
    }
}

// The share of points whose label in trial k is their blob's most common label.
inline double share_with_blob_label(const SplitWorkingSet& w, const std::vector<int32_t>& truth, int32_t k,
                                    int32_t n_blobs) {
  int32_t agree = 0;
  for (int32_t b = 1; b <= n_blobs; ++b) {
    std::vector<int32_t> count(101, 0);
    for (int32_t i = 1; i <= w.n; ++i)
      if (truth[size_t(i - 1)] == b) ++count[size_t(w.label(i, k))];
    int32_t best = 0;
    for (int32_t c : count) best = std::max(best, c);
    agree += best;
  }
  return double(agree) / double(w.n);
}
