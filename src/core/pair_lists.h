// The cluster-pair status lists: one entry per unordered pair of clusters
// (a < b), indexed by cluster_pair_index, 7,998,000 entries (4000 x 3999 / 2)
// at most, with the count n_bw_pairs. Autosort builds them; pair review and
// cluster management use them. The eight arrays are allocated on demand
// (ensure_pair_capacity) so that a program with nothing sorted holds none
// of their 200 MB.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <memory>

#include "core/pair_index.h"

constexpr int32_t max_bw_pairs = 7998000;

// One pair array, indexed 0..capacity-1 by cluster_pair_index (1-based, so
// entry 0 is unused). (A plain
// buffer, so that logical entries are real bools that can be referenced.)
template <class T>
class PairArray {
 public:
  T& operator[](int64_t k) {
    assert(k >= 0 && k < n_ && "pair index beyond the pair lists' capacity");
    return p_[k];
  }
  const T& operator[](int64_t k) const {
    assert(k >= 0 && k < n_ && "pair index beyond the pair lists' capacity");
    return p_[k];
  }
  int64_t capacity() const { return n_; }
  T* data() { return p_.get(); }
  // Grows or shrinks to n entries, keeping the common part, new entries 0.
  // Throws std::bad_alloc when memory cannot be had (caught by ensure_pair_capacity).
  void resize_to(int64_t n) {
    if (n == n_) return;
    std::unique_ptr<T[]> q(n > 0 ? new T[std::size_t(n)]() : nullptr);
    std::copy(p_.get(), p_.get() + std::min(n, n_), q.get());
    p_ = std::move(q);
    n_ = n;
  }
  void zero() { std::fill(p_.get(), p_.get() + n_, T{}); }
  void release() { p_.reset(); n_ = 0; }

 private:
  std::unique_ptr<T[]> p_;
  int64_t n_ = 0;
};

extern PairArray<float> pair_correlation;
extern PairArray<float> pair_overlap;              // -1 = not computed
extern PairArray<float> rms_template_shift;
extern PairArray<int32_t> n_shift_template;
extern PairArray<bool> pair_user_distinct;
extern PairArray<bool> pair_examined;
extern PairArray<bool> bw_templates_dont_overlap;
extern PairArray<int32_t> pair_visit_count;
extern int32_t n_bw_pairs;                         // n(n-1)/2 for n clusters

// Makes room for pairs 1..n in all eight arrays (n + 1 entries, entry 0
// unused; new entries 0). False beyond max_bw_pairs or when memory cannot
// be had.
bool ensure_pair_capacity(int64_t n);
// Test hook: growing the arrays beyond this many entries counts as out of
// memory (-1: no limit), so the failure paths can be run.
extern int64_t pair_lists_entry_limit;
// Entries held by each array (0 while nothing is allocated); pair k is
// stored when k < pair_capacity().
int64_t pair_capacity();
// Closing a recording: n_bw_pairs 0 and the five status arrays
// (correlation, overlap, user-distinct, examined, don't-overlap) 0;
// rms_template_shift, n_shift_template and pair_visit_count keep their values.
void clear_pair_status_lists();

// The lists no longer describe the clusters (new events, clusters formed
// afresh, every assignment deleted): n_bw_pairs 0 and every entry of the
// eight arrays cleared (overlap -1, not computed), so that no reader finds
// a shift, overlap or mark of the clusters that are gone.
void reset_pair_status_lists();

// Copies pair src's entry of all eight arrays into pair dst (both stored).
void move_pair_entry(int64_t src, int64_t dst);

// Drops every pair of cluster k from the eight arrays, keeping the order of
// the others, which is then the pair order of the clusters renumbered
// without k; n_bw_pairs becomes n(n-1)/2 minus the pairs removed (n =
// n_clusters, not yet lowered). Cluster numbers held in n_shift_template
// are left for the caller to renumber. Nothing happens while n_bw_pairs is
// 0 or fewer than two clusters exist.
void remove_cluster_pairs(int32_t k);
