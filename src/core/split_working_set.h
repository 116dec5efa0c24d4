// The working set of one split: what a run of the subclustering trials
// leaves for the caller that asked for it (the autosort first pass,
// Autosplit, the guided merge, the autosort pair stage). The points being
// split are the events of one cluster, or of a cluster pair, in ascending
// event order; each trial gives every point a subcluster label, and the
// sizes and persistence scores of the subclusters of every trial are kept
// in two 100 x 50 tables. It sits on the ground floor because the pair
// engine that judges a split lives above the engine that makes it and
// receives the set through a hook.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

constexpr int32_t max_split_trials = 50;      // trials 1..50
constexpr int32_t max_subcluster_label = 100; // labels 1..100; 100 also holds the smaller overflow

// A table indexed (subcluster 1..100, trial 1..50); one trial's column is
// contiguous.
struct SubclusterTable {
  std::array<int32_t, size_t(max_subcluster_label) * max_split_trials> v{};
  int32_t& operator()(int32_t j, int32_t k) {
    assert(j >= 1 && j <= max_subcluster_label && k >= 1 && k <= max_split_trials);
    return v[size_t(k - 1) * max_subcluster_label + size_t(j - 1)];
  }
  int32_t operator()(int32_t j, int32_t k) const {
    assert(j >= 1 && j <= max_subcluster_label && k >= 1 && k <= max_split_trials);
    return v[size_t(k - 1) * max_subcluster_label + size_t(j - 1)];
  }
  // Column of trial k: entry j - 1 is subcluster j.
  int32_t* column(int32_t k) { return &v[size_t(k - 1) * max_subcluster_label]; }
  const int32_t* column(int32_t k) const { return &v[size_t(k - 1) * max_subcluster_label]; }
  void clear() { v.fill(0); }
};

struct SplitWorkingSet {
  int32_t n = 0;     // points
  int32_t dims = 0;  // coordinates per point (n_pc_dimensions when allocated)
  SubclusterTable sizes;   // as_cl_sizes(j, k): points with label j in trial k
  SubclusterTable scores;  // as_cl_scores(j, k): persistence of subcluster j of trial k
  std::vector<float> points;    // split_points(i, d), column-major (n, dims)
  std::vector<int32_t> labels;  // trial_labels(i, k), column-major (n, 50)

  // Sizes the set for n points of dims coordinates and zeroes everything.
  // False when the memory cannot be had (the set is then empty).
  bool allocate(int32_t n_points, int32_t n_dims) {
    release();
    if (n_points < 0 || n_dims < 1) return false;
    try {
      points.assign(size_t(n_points) * size_t(n_dims), 0.0f);
      labels.assign(size_t(n_points) * max_split_trials, 0);
    } catch (const std::bad_alloc&) {
      release();
      return false;
    }
    n = n_points;
    dims = n_dims;
    sizes.clear();
    scores.clear();
    return true;
  }
  void release() {
    std::vector<float>().swap(points);
    std::vector<int32_t>().swap(labels);
    n = 0;
    dims = 0;
  }

  float& point(int32_t i, int32_t d) {
    assert(i >= 1 && i <= n && d >= 1 && d <= dims);
    return points[size_t(d - 1) * size_t(n) + size_t(i - 1)];
  }
  float point(int32_t i, int32_t d) const {
    assert(i >= 1 && i <= n && d >= 1 && d <= dims);
    return points[size_t(d - 1) * size_t(n) + size_t(i - 1)];
  }
  int32_t& label(int32_t i, int32_t k) {
    assert(i >= 1 && i <= n && k >= 1 && k <= max_split_trials);
    return labels[size_t(k - 1) * size_t(n) + size_t(i - 1)];
  }
  int32_t label(int32_t i, int32_t k) const {
    assert(i >= 1 && i <= n && k >= 1 && k <= max_split_trials);
    return labels[size_t(k - 1) * size_t(n) + size_t(i - 1)];
  }
  // Column of coordinate d (entry i - 1 is point i) and of trial k.
  float* point_column(int32_t d) { return points.data() + size_t(d - 1) * size_t(n); }
  const float* point_column(int32_t d) const { return points.data() + size_t(d - 1) * size_t(n); }
  int32_t* label_column(int32_t k) { return labels.data() + size_t(k - 1) * size_t(n); }
  const int32_t* label_column(int32_t k) const { return labels.data() + size_t(k - 1) * size_t(n); }
};
