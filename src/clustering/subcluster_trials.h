// Subclustering trials: mean-shift clustering of the points of one split
// (the principal-component coordinates of a cluster's events) at one kernel
// width. Every point starts as its own centre; each centre repeatedly moves
// to the kernel-weighted mean of the points around it (gradient ascent on
// a Gaussian kernel density estimate) and centres that come within half the
// merge radius of each other merge. Trial k divides the coordinates by
// 1.1^(k-1), so its kernel is 1.1^(k-1) times as wide as trial 1's. After a
// trial its subclusters are numbered by decreasing size.
//
// This file also holds what the trial series does between trials: the
// recording of a trial into the size table and per-trial lists, the links
// between the subclusters of consecutive trials, the persistence scores
// and the two stop rules. The drivers (subcluster_drivers.h) run the series.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/split_working_set.h"

// Coordinates a trial can work on (the principal components use 2..5).
constexpr int32_t max_trial_dimensions = 8;

// A grid over the first two coordinates of a set of points (point-major,
// dims coordinates each), cells at least a given width and at most 1000
// per axis. Each cell lists its points in ascending order; points with a
// non-finite coordinate are left out.
struct PlaneGrid {
  static constexpr int32_t max_cells_per_axis = 1000;
  double x0 = 0.0, y0 = 0.0, wx = 1.0, wy = 1.0;
  int32_t nx = 0, ny = 0;
  std::vector<int32_t> start;    // nx * ny + 1 offsets into items
  std::vector<int32_t> items;    // point numbers 0..count-1
  std::vector<int32_t> cell_of;  // -1 for points left out
  std::vector<int32_t> fill;     // scratch of build

  void build(const float* pts, int32_t count, int32_t dims, double min_width);
  // Cell range covering [a, b] on one axis, clamped; false when empty.
  static bool axis_range(double a, double b, double origin, double width, int32_t cells, int32_t& lo, int32_t& hi);
};

// The centres of one trial while it runs (private to the thread running it).
struct TrialCentres {
  int32_t n = 0;      // points
  int32_t dims = 0;   // coordinates per point
  int32_t nc = 0;     // centres in use, 1..nc
  float h = 0.0f;     // merge distance (scaled): half the scaled merge radius
  float tol = 0.0f;   // small-step length (scaled)
  int32_t stride = 1; // kernel sums use points 1, 1 + stride, ...
  std::vector<float> p;   // scaled points, point-major: p[(i - 1) * dims + d - 1]
  std::vector<float> c;   // centres, centre-major likewise
  std::vector<uint8_t> frozen;
  std::vector<int32_t> small_steps;
  int32_t* labels = nullptr;  // the trial's column: centre of each point
  int32_t merges = 0;         // merge sweeps made (tests)
  int32_t passes = 0;         // mean-shift passes made (tests)

  // The sampled points and their grid (built by start_trial_centres).
  std::vector<float> sampled;  // m points, point-major
  PlaneGrid sample_grid;
  std::vector<uint64_t> candidate_bits;
  // Scratch of the merge sweeps, kept from one sweep to the next.
  PlaneGrid centre_grid;
  std::vector<uint8_t> absorbed;
  std::vector<int32_t> absorber, new_index;
};

// Sets up trial k on the points of w: labels(i, k) = i, centres at the
// scaled points, the sampled points of the kernel sums. False when the
// work arrays cannot be had (or w has fewer than 2 or more than 8
// coordinates).
bool start_trial_centres(TrialCentres& t, SplitWorkingSet& w, int32_t k);
// One mean-shift step of centre i (1..nc); returns true when the centre is
// still active (not frozen) afterwards.
bool shift_centre(TrialCentres& t, int32_t i);
// One greedy merge sweep in index order: a centre absorbs every later
// surviving centre closer than h (|dx| < h, |dy| <= h, squared distance
// over all dimensions below h^2); the points of absorbed centres take the
// absorber's number, the survivors are renumbered 1..nc in order.
void merge_close_centres(TrialCentres& t);
// Renumbers the labels 1..nc of a column (n points) by size, as a
// selection sort over the counts that swaps position q with the first
// largest later count when that count is strictly larger: the labels are
// then 1..nc in order of non-increasing size.
void relabel_subclusters_by_size(int32_t* labels, int32_t n, int32_t nc);

// Runs trial k on the points of w into column k of w.labels (labels 1..nc
// by size, not yet capped at 100). Returns at once when stop_split_trials
// is set, leaving the column as it was. False when the trial's work arrays
// cannot be had (the column is then undefined).
bool subcluster_trial(SplitWorkingSet& w, int32_t k, bool& ran);
// The trial as the View dialog's fixed split runs it.
bool subcluster_trial(SplitWorkingSet& w, int32_t k);
// The same with the caller's centres, which keep the trial's end state
// (centres, passes and merges made).
bool run_subcluster_trial(TrialCentres& t, SplitWorkingSet& w, int32_t k, bool& ran);

// Records trial k: labels above 99 become 100, sizes(., k) counted,
// nc_ge_tszlist(k) and n_clusters_ge_tiny_size_list(k) set.
void record_subcluster_trial(SplitWorkingSet& w, int32_t k);

// The per-trial counts of a recorded trial k, each on its own: the number of
// leading large subclusters (labels 1, 2, ... until the first smaller than
// min_cluster_size, at most 50: nc_ge_tszlist(k)); the number of labels
// with at least 5 points (n_clusters_ge_tiny_size_list(k)); and how many
// of the first nc_ge_tszlist(k) subclusters are stable
// (n_clusters_ge_threshold_list(k)).
int32_t leading_large_subclusters(const SubclusterTable& sizes, int32_t k);
int32_t non_tiny_subclusters(const SubclusterTable& sizes, int32_t k);
int32_t stable_leading_subclusters(const SubclusterTable& scores, int32_t k);

// Links of trial j (3..50) to trial j - 1: links[b] = a when subcluster a
// of trial j is subcluster b of trial j - 1 carried on; 0 = none.
using TrialLinks = std::array<int32_t, max_subcluster_label + 1>;
TrialLinks link_subcluster_trial(const SplitWorkingSet& w, int32_t j);

// Persistence scores of trials 1..T from as_cluster_map.
void score_subcluster_trial(SubclusterTable& scores, int32_t T);

// The analysis of trial t with the trials before it: rebuilds
// as_cluster_map from the cached links of trials 3..t (computing those not
// yet cached), scores, and applies the stop rules. Returns true when a
// rule fired; obvious when it was the obvious-split rule.
class TrialSeriesAnalysis {
 public:
  explicit TrialSeriesAnalysis(SplitWorkingSet& w) : w_(w) {}
  bool analyse(int32_t t, bool& obvious);
  // unstable(t) of the last analysis.
  int64_t unstable() const { return unstable_; }

 private:
  SplitWorkingSet& w_;
  std::array<TrialLinks, max_split_trials + 1> links_{};
  std::array<bool, max_split_trials + 1> linked_{};
  int64_t unstable_ = 0;
};

// The per-trial counts the drivers finish with: for t = 1..T,
// n_clusters_ge_threshold_list(t) and n_clusters_ge_tiny_size_list(t).
void count_stable_subclusters(const SplitWorkingSet& w, int32_t T);
