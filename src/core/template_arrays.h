// The template arrays of the recording model: each cluster's mean waveform
// (cluster_templates) and its standard deviation (template_sd), per channel
// and template point, in A/D units. Slots 1..4064 hold clusters 1..n_clusters
// and the scratch slots of pair templates above them.
//
// Each slot is one contiguous block (channel-major, 151 points per channel),
// allocated zero-filled the first time a build writes it and sized from the
// channels of the recording then loaded, so memory follows the clusters in
// use rather than the 4064 possible ones, and parallel builds of different
// clusters never share cache lines. A slot that was never written reads as
// zeros. Renumbering clusters copies whole blocks.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>

constexpr int32_t max_template_clusters = 4064;
constexpr int32_t max_template_points = 151;

// A slot's block comes from calloc: a large block is fresh zeroed pages,
// taking memory only where a build writes (a build of an event-based
// recording fills one channel's rows of many).
struct TemplateSlotFree {
  void operator()(float* p) const { std::free(p); }
};
using TemplateSlot = std::unique_ptr<float[], TemplateSlotFree>;

class TemplateArray {
 public:
  TemplateArray() = default;
  TemplateArray(const TemplateArray&) = delete;
  TemplateArray& operator=(const TemplateArray&) = delete;

  // Value at (slot k, channel c, point p); 0 for a slot never written and
  // for indices outside 1..4064, 1..channels(), 1..151.
  float operator()(int32_t k, int32_t c, int32_t p) const {
    const float* r = row_if_present(k, c);
    return (r != nullptr && p >= 1 && p <= max_template_points) ? r[p - 1] : 0.0f;
  }
  // Writable element; allocates the slot. Slot, channel and point must be in
  // range; when memory cannot be had the write goes to a per-thread sink.
  float& at(int32_t k, int32_t c, int32_t p);
  // Points 1..151 of slot k on channel c (pointer to point 1), allocating the
  // slot; nullptr when the indices are out of range or memory cannot be had.
  float* row(int32_t k, int32_t c);
  // The same without allocating: nullptr for a slot never written.
  const float* row_if_present(int32_t k, int32_t c) const;
  // False when channel c's row of slot k was never handed out for writing
  // (by row, at, or a copy into the slot): it then reads as zeros, and a
  // scan over channels may pass it by. A build of an event-based recording
  // writes the rows of few of its channels.
  bool row_written(int32_t k, int32_t c) const;
  // Allocates slot k (zero-filled) if needed; false when k is out of range
  // or memory cannot be had. Slots may be allocated from parallel loops,
  // each slot by one thread.
  bool ensure_slot(int32_t k);
  bool slot_present(int32_t k) const;
  // Channels per slot: fixed by reset() or, failing that, by n_channels at
  // the first allocation.
  int32_t channels() const { return channels_.load(std::memory_order_relaxed); }
  // Frees every slot and sets the channel count for the next allocations
  // (0: take n_channels at the first allocation).
  void reset(int32_t n_channels_per_slot);
  // Copies slot `from` into slot `to` (a slot never written copies as zeros).
  void copy_slot(int32_t from, int32_t to);
  // Slot m takes the block of slot perm[m - 1] for m = 1..n (perm a
  // permutation of 1..n): the blocks move, nothing is copied.
  void permute_slots(int32_t n, const int32_t* perm);
  // Slots 1..n into a flat buffer of n × slot_values() values and back.
  int64_t slot_values() const { return int64_t(channels()) * max_template_points; }
  void copy_out(int32_t n, float* dest) const;
  bool copy_in(int32_t n, const float* src);
  int64_t bytes_held() const;

 private:
  std::array<TemplateSlot, max_template_clusters + 1> slot_{};
  // Per slot, one bit per channel: set when the row is handed out for
  // writing. Moves with its slot.
  std::array<std::unique_ptr<uint64_t[]>, max_template_clusters + 1> written_{};
  void mark_all_written(int32_t k);
  std::atomic<int32_t> channels_{0};
  // No slot above this one is allocated: freeing costs the slots used.
  std::atomic<int32_t> top_{0};
};

extern TemplateArray cluster_templates;
extern TemplateArray template_sd;
