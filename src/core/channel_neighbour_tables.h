// The inter-channel distance matrix and the neighbour lists built from the
// channel positions once a recording's electrode layout is known.
#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "core/bounded_array.h"

// The channel distance matrix, µm. Set from the channel positions, its
// n x n entries are computed when it is first read, so that opening a
// recording that declares thousands of channels costs no more than its
// positions until something asks for their distances; set by hand
// (allocate), it is an ordinary zero-filled table. Reads of channels beyond
// those it holds, and of an unallocated matrix, give 0. Safe to read from
// several threads: the first read computes the entries under a lock.
class ChannelDistanceMatrix {
 public:
  // A zero-filled matrix for n channels (at least 1), filled by hand; false
  // when the memory cannot be had (the matrix is then unallocated).
  bool allocate(int32_t n);
  // A matrix for the channels at (xs[i], ys[i]), i = 0..n-1: entry (a, b)
  // is |p_a - p_b| computed in single precision (the differences are exact
  // for 16-bit positions). The memory is reserved now, so that a shortage
  // shows here; the entries are computed when first read.
  bool allocate_from_positions(std::vector<float> xs, std::vector<float> ys);
  void free();
  bool allocated() const { return table_.allocated(); }
  int32_t channels() const { return table_.channels(); }
  bool holds(int64_t a, int64_t b) const { return table_.holds(a, b); }
  float operator()(int64_t a, int64_t b) const {
    fill();
    return table_(a, b);
  }
  float& operator()(int64_t a, int64_t b) {
    fill();
    return table_(a, b);
  }
  // Entries (1..channels(), b), contiguous; b within 1..channels().
  const float* column(int64_t b) const {
    fill();
    return std::as_const(table_).column(b);
  }
  float* column(int64_t b) {
    fill();
    return table_.column(b);
  }
  int64_t bytes_held() const { return table_.bytes_held(); }
  // True while the entries are still to be computed from positions(); they
  // then are what pair_distance gives for those positions.
  bool pending() const { return pending_.load(std::memory_order_acquire); }
  // The positions a pending matrix follows (empty otherwise).
  const std::vector<float>& xs() const { return xs_; }
  const std::vector<float>& ys() const { return ys_; }

 private:
  void fill() const {
    if (pending_.load(std::memory_order_acquire)) fill_from_positions();
  }
  void fill_from_positions() const;
  // Forgets the positions (the matrix is then no longer pending); under
  // lock_.
  void drop_positions() const;

  mutable ChannelPairTable<float, 1> table_;
  mutable std::atomic<bool> pending_{false};
  mutable std::mutex lock_;
  mutable std::vector<float> xs_, ys_;
};

// |(xs[a], ys[a]) - (xs[b], ys[b])| as the matrix holds it (0-based a, b):
// the same value whichever comes first.
inline float pair_distance(const float* xs, const float* ys, int32_t a, int32_t b) {
  const float dx = xs[a] - xs[b], dy = ys[a] - ys[b];
  return std::sqrt(dx * dx + dy * dy);
}

// Channels bucketed into square cells of a given side, so that the channels
// within that distance of one channel are found among the nine cells
// around its own instead of among all channels.
class ChannelCells {
 public:
  // Cells for the n channels at (xs[i], ys[i]), 0-based; side > 0.
  ChannelCells(const float* xs, const float* ys, int32_t n, double side);
  // Calls fn(i, nearby) for every channel i (0-based), cell by cell, with
  // `nearby` the channels (0-based, in no set order, i itself included) of
  // the nine cells around i's own: every channel whose x and y each lie
  // within `side` of channel i's. The cells are swept in order, so finding
  // them costs no search.
  template <class Fn>
  void for_each_channel(Fn&& fn) const {
    const size_t n = sorted_.size();
    std::vector<int32_t> nearby;
    // The first entry of each column's three cells (x - 1, x, x + 1) only
    // moves forward as the sweep's own cell does.
    size_t from[3] = {0, 0, 0};
    for (size_t r = 0; r < n; ++r) {
      const int32_t i = sorted_[r].second;
      const int64_t cx = cx_[size_t(i)], cy = cy_[size_t(i)];
      nearby.clear();
      for (int64_t dx = -1; dx <= 1; ++dx) {
        // Cells (x, cy - 1 .. cy + 1) have consecutive keys.
        const int64_t lo = key(cx + dx, cy - 1), hi = key(cx + dx, cy + 1);
        size_t& f = from[size_t(dx + 1)];
        while (f < n && sorted_[f].first < lo) ++f;
        for (size_t q = f; q < n && sorted_[q].first <= hi; ++q) nearby.push_back(sorted_[q].second);
      }
      fn(i, nearby);
    }
  }

 private:
  int64_t key(int64_t cx, int64_t cy) const { return cx * rows_ + cy; }
  std::vector<int64_t> cx_, cy_;
  std::vector<std::pair<int64_t, int32_t>> sorted_;  // (key, channel)
  int64_t rows_ = 1;
};

extern ChannelDistanceMatrix channel_distance_matrix;
// Sets the matrix afresh from the positions of channels 1..n (channel_xy),
// its entries to be computed when first read; false when its memory cannot
// be had (it is then unallocated).
bool set_channel_distances_from_positions(int32_t n);
// Allocates the matrix for n_channels channels (zero-filled) unless it
// already holds that many; false when the memory cannot be had.
bool ensure_channel_distance_matrix();
// channel_neighbours[c][k], k = 0..6: up to 6 neighbours of each channel.
extern FixedTable<std::array<int32_t, 7>, 1, 4096> channel_neighbours;

// Rebuilds the distance matrix (sized afresh for n_channels) and the
// neighbour lists of channels 1..n_channels from channel_xy, then the site
// extent. A channel's
// neighbours are the other channels closer than 1.2 times its own nearest
// distance, when that nearest distance is under 100 µm; at most six are
// kept (the nearest, ties to the lower channel number), listed in
// increasing channel number. Utah arrays (electrode_type 1) get no
// neighbours. Returns false when the matrix cannot be allocated (the lists
// are then emptied).
bool make_channel_neighbours();
