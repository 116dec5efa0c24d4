// The template arrays of the recording model: each cluster's mean waveform
// (cluster_templates) and its standard deviation (template_sd), per channel
// and template point, in A/D units. Slots 1..4064 hold clusters 1..n_clusters
// and the scratch slots of pair templates above them.
//
// A slot holds its channels in groups of 64: each group is one contiguous
// block (channel-major, 151 points per channel), allocated zero-filled the
// first time a build writes a row in it. The slots are sized from the
// channels of the recording then loaded, so memory follows the clusters in
// use rather than the 4064 possible ones, and the channels written rather
// than those declared: a build of an event-based recording writes the rows
// of one channel of the thousands a file may declare. Parallel builds of
// different clusters write different blocks. A slot or group never written
// reads as zeros. Renumbering clusters moves slots; nothing is copied.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>

constexpr int32_t max_template_clusters = 4064;
constexpr int32_t max_template_points = 151;

constexpr int32_t template_group_channels = 64;

// A group's block comes from calloc; its bytes are counted while it is held.
struct TemplateBlockFree {
  int64_t bytes = 0;
  void operator()(float* p) const;
};
using TemplateBlock = std::unique_ptr<float[], TemplateBlockFree>;

// Bytes held by the blocks of both template arrays.
int64_t template_block_bytes();
// Test hook: a block that would bring template_block_bytes() above this
// many bytes counts as memory that cannot be had (lets the failure paths
// be exercised without exhausting the machine).
extern std::atomic<int64_t> template_allocation_limit_bytes;
// Set when a slot or block of the template arrays could not be allocated:
// the build that wanted it left its template as it was. Returns whether it
// was set since the last call, and clears it.
bool take_template_memory_shortage();

// The samples of a template window: the offsets of its first and last
// points from the alignment point and the template length.
struct TemplateWindowSamples {
  int32_t first = 0;
  int32_t last = 0;
  int32_t points = 0;
  bool operator==(const TemplateWindowSamples&) const = default;
};

// What a slot's values were made from. A template build records the
// window it used, a digest of the events it averaged (their times,
// sub-sample offsets and channels, in event order: see
// templates/template_sources.h) and the generation of the voltage record's
// channel samples it read (core/record_and_masks.h); a realignment of the
// cluster's events to its template records the window it aligned them on;
// a choice of the cluster's channel list records the channel masks it was
// made under. Nothing recorded (`made` none) for values that came from
// elsewhere (a work file, a saved state) or were never built.
struct TemplateSource {
  enum class Made : uint8_t { none, built, raw };
  Made made = Made::none;  // raw: the whole-sample build that matching uses, not the cluster's template
  TemplateWindowSamples window;
  uint64_t events = 0;
  uint64_t samples = 0;  // 0: a record other than the one in memory (never a generation)
  bool aligned_known = false;
  TemplateWindowSamples aligned;
  bool masks_known = false;  // the channel list's masks (channel_masks_digest)
  uint64_t masks = 0;
  bool operator==(const TemplateSource&) const = default;
};

// What a cluster's entries in the pair status lists were computed from: a
// digest of its template, spread, channel list, events and the channel
// masks taken when its pairs were last computed (templates/pair_list_sources.h). Nothing known
// (`known` false) for lists that came with no record (an old undo copy)
// until they are taken as computed from the templates in memory; a work
// file's read records its lists as computed from what it put in place.
struct PairListsSource {
  bool known = false;
  uint64_t digest = 0;
  uint64_t masks = 0;  // the channel masks among them (channel_masks_digest)
  // The digest's parts, to say what changed (all 0: not recorded): the
  // template and spread values with the template length, the channel
  // list, the events.
  uint64_t values = 0, channels = 0, events = 0;
  bool operator==(const PairListsSource&) const = default;
};

struct TemplateSlot {
  // One block per group of 64 channels, null until a row in it is written.
  std::unique_ptr<TemplateBlock[]> groups;
  // One bit per channel: set when the row is handed out for writing.
  std::unique_ptr<uint64_t[]> written;
  // What the values were made from; moves and copies with them.
  TemplateSource source;
  // What the cluster's pair entries were computed from; moves and copies
  // with the values too, so that a renumbered or moved cluster keeps it.
  PairListsSource lists;
};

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
  // slot and the row's group; nullptr when the indices are out of range or
  // memory cannot be had.
  float* row(int32_t k, int32_t c);
  // The same without allocating: nullptr for a row whose slot or group was
  // never written (it reads as zeros).
  const float* row_if_present(int32_t k, int32_t c) const;
  // False when channel c's row of slot k was never handed out for writing
  // (by row, at, or a copy into the slot): it then reads as zeros, and a
  // scan over channels may pass it by. A build of an event-based recording
  // writes the rows of few of its channels.
  bool row_written(int32_t k, int32_t c) const;
  // The first channel from c on whose row of slot k was written; 0 when
  // none is (a scan over the rows written costs the marks' words, not the
  // channels a recording declares).
  int32_t next_written_row(int32_t k, int32_t c) const;
  // Allocates slot k (reading as zeros; its groups come with the first
  // writes) if needed; false when k is out of range or memory cannot be had.
  // Slots and their rows may be allocated from parallel loops, each slot by
  // one thread.
  bool ensure_slot(int32_t k);
  bool slot_present(int32_t k) const;
  // Channels per slot: fixed by reset() or, failing that, by n_channels at
  // the first allocation.
  int32_t channels() const { return channels_.load(std::memory_order_relaxed); }
  // Frees every slot and sets the channel count for the next allocations
  // (0: take n_channels at the first allocation).
  void reset(int32_t n_channels_per_slot);
  // Copies slot `from` into slot `to` (a slot or group never written copies
  // as zeros: the groups of `to` it covers are freed).
  void copy_slot(int32_t from, int32_t to);
  // Slot m takes the blocks of slot perm[m - 1] for m = 1..n (perm a
  // permutation of 1..n): the blocks move, nothing is copied.
  void permute_slots(int32_t n, const int32_t* perm);
  // Slots 1..n into a flat buffer of n × slot_values() values and back.
  int64_t slot_values() const { return int64_t(channels()) * max_template_points; }
  void copy_out(int32_t n, float* dest) const;
  bool copy_in(int32_t n, const float* src);
  // What slot k's values were made from (nothing recorded for k outside
  // 1..4064); set by the builds, each for its own slot (builds of
  // different slots may set theirs at once). A slot read as zeros again
  // (reset, a copy from a slot never written) has nothing recorded.
  TemplateSource source(int32_t k) const;
  void set_source(int32_t k, const TemplateSource& s);
  // What slot k's cluster's pair status-list entries were computed from
  // (nothing known for k outside 1..4064); set by the list computations,
  // cleared with the values by reset() and by a copy from a slot with
  // nothing known.
  PairListsSource lists_source(int32_t k) const;
  void set_lists_source(int32_t k, const PairListsSource& s);
  int64_t bytes_held() const;

 private:
  std::array<TemplateSlot, max_template_clusters + 1> slot_{};
  // The block of group g of slot k (allocated when absent); nullptr when
  // memory cannot be had.
  float* group_block(int32_t k, int32_t g);
  void clear_slot(int32_t k);
  std::atomic<int32_t> channels_{0};
  // No slot above this one is allocated: freeing costs the slots used.
  std::atomic<int32_t> top_{0};
};

extern TemplateArray cluster_templates;
extern TemplateArray template_sd;

// A digest of one row's 151 values as bits: any change of one value
// changes it. What a row was made from, and what was drawn from it, are
// told apart by it.
uint64_t template_row_digest(const float* row);
