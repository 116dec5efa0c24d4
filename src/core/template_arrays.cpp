// The template arrays: per-slot storage of the cluster templates and their
// spreads in blocks of 64 channels, each allocated on its first write.
#include "core/template_arrays.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "core/recording_model.h"
#include "numerics/digest_mix.h"

// Keeps two arrays of numbered slots holding channel rows of floats; both share one byte count,
// one allocation limit and one shortage flag. A row write goes through row, which has ensure_slot
// create the slot's tables and group_block supply the block, then sets the row's mark. Reads go
// through row_if_present and allocate nothing. Each array's channel count sizes every table in it,
// so it changes only while no slot is held: in reset, or at the first allocation after it.
// Whole-slot copies and moves carry the source records along; the flat copies leave them out.
TemplateArray cluster_templates;
TemplateArray template_sd;

std::atomic<int64_t> template_allocation_limit_bytes{std::numeric_limits<int64_t>::max()};

namespace {
// One per thread, so that parallel loops whose writes are turned away do not race on a shared
// float.
thread_local float write_sink = 0.0f;
std::atomic<int64_t> block_bytes{0};
std::atomic<bool> memory_short{false};

void note_shortage() { memory_short.store(true, std::memory_order_relaxed); }

constexpr size_t points = size_t(max_template_points);

// Groups of a slot, and words of its row marks: one per 64 channels.
int32_t group_count(int32_t channels) { return (channels + template_group_channels - 1) / template_group_channels; }
size_t mark_words(int32_t channels) { return size_t(group_count(channels)); }
// Channels in group g (0-based): 64 but in the last group.
int32_t group_channels(int32_t g, int32_t channels) {
  // With 100 channels there are (100 + 63) / 64 = 2 groups: group 0 has 64 channels, group 1 has
  // 100 - 64 = 36.
  return std::min(template_group_channels, channels - g * template_group_channels);
}
}  // namespace

// The size travels in the deleter because free needs none but the count does. A unique_ptr calls
// its deleter only for a non-null pointer, so groups never allocated subtract nothing.
void TemplateBlockFree::operator()(float* p) const {
  std::free(p);
  block_bytes.fetch_sub(bytes, std::memory_order_relaxed);
}

int64_t template_block_bytes() { return block_bytes.load(std::memory_order_relaxed); }

// The exchange reads and clears in one step, so a shortage noted by another thread in between is
// not lost.
bool take_template_memory_shortage() { return memory_short.exchange(false, std::memory_order_relaxed); }

bool TemplateArray::ensure_slot(int32_t k) {
  if (k < 1 || k > max_template_clusters) return false;
  TemplateSlot& slot = slot_[size_t(k)];
  // A non-null group table is what makes a slot count as present.
  if (slot.groups) return true;
  int32_t ch = channels_.load(std::memory_order_relaxed);
  if (ch <= 0) {
    int32_t want = std::clamp(n_channels, 1, max_channels);
    // Threads allocating different slots may arrive here together; one sets the count and the
    // others load that value, so all slots are sized alike.
    channels_.compare_exchange_strong(ch, want);
    ch = channels_.load(std::memory_order_relaxed);
  }
  std::unique_ptr<TemplateBlock[]> groups(new (std::nothrow) TemplateBlock[size_t(group_count(ch))]);
  std::unique_ptr<uint64_t[]> marks(new (std::nothrow) uint64_t[mark_words(ch)]());
  // Both tables are obtained before either is stored, so a failure leaves the slot absent rather
  // than half made.
  if (groups == nullptr || marks == nullptr) {
    note_shortage();
    return false;
  }
  slot.written = std::move(marks);
  slot.groups = std::move(groups);
  int32_t top = top_.load(std::memory_order_relaxed);
  // Raises top_ to k unless another thread has already taken it higher; a failed exchange reloads
  // top for the next test.
  while (top < k && !top_.compare_exchange_weak(top, k, std::memory_order_relaxed)) {
  }
  return true;
}

bool TemplateArray::slot_present(int32_t k) const {
  return k >= 1 && k <= max_template_clusters && slot_[size_t(k)].groups != nullptr;
}

float* TemplateArray::group_block(int32_t k, int32_t g) {
  TemplateBlock& block = slot_[size_t(k)].groups[size_t(g)];
  if (!block) {
    const int64_t bytes = int64_t(group_channels(g, channels())) * int64_t(points * sizeof(float));
    // The bytes are reserved before the limit is tested, so that parallel threads see each other's
    // requests; a refusal gives them back. A full group takes 64 * 151 * 4 = 38656 bytes.
    const int64_t held = block_bytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    float* p = held <= template_allocation_limit_bytes.load(std::memory_order_relaxed)
                   ? static_cast<float*>(std::calloc(size_t(bytes) / sizeof(float), sizeof(float)))
                   : nullptr;
    if (p == nullptr) {
      block_bytes.fetch_sub(bytes, std::memory_order_relaxed);
      note_shortage();
      return nullptr;
    }
    block = TemplateBlock(p, TemplateBlockFree{bytes});
  }
  return block.get();
}

float* TemplateArray::row(int32_t k, int32_t c) {
  if (!ensure_slot(k) || c < 1 || c > channels()) return nullptr;
  const int32_t g = (c - 1) / template_group_channels;
  float* block = group_block(k, g);
  if (block == nullptr) return nullptr;
  // Marked only once the block exists. Channel 130 lies in group 2, bit 1, and its row starts 151
  // floats into the block; g serves as the word index because a word also covers 64 channels. The
  // update is not atomic, hence one writing thread per slot.
  slot_[size_t(k)].written[size_t(g)] |= uint64_t(1) << ((c - 1) % 64);
  return block + size_t((c - 1) % template_group_channels) * points;
}

bool TemplateArray::row_written(int32_t k, int32_t c) const {
  if (!slot_present(k) || c < 1 || c > channels()) return false;
  return (slot_[size_t(k)].written[size_t(c - 1) / 64] >> ((c - 1) % 64)) & 1;
}

int32_t TemplateArray::next_written_row(int32_t k, int32_t c) const {
  if (!slot_present(k)) return 0;
  const int32_t ch = channels();
  c = std::max(c, 1);
  if (c > ch) return 0;
  const uint64_t* marks = slot_[size_t(k)].written.get();
  size_t w = size_t(c - 1) / 64;
  // Drops the channels before c in its own word: for c = 70, w is 1 and the shift of 5 clears the
  // bits of channels 65 to 69.
  uint64_t bits = marks[w] & (~uint64_t(0) << ((c - 1) % 64));
  for (;;) {
    if (bits != 0) {
      const int32_t found = int32_t(w * 64) + std::countr_zero(bits) + 1;
      // The last word can have bits past the last channel, which copy_in sets too; they never
      // count as rows.
      return found <= ch ? found : 0;
    }
    if (++w >= mark_words(ch)) return 0;
    bits = marks[w];
  }
}

const float* TemplateArray::row_if_present(int32_t k, int32_t c) const {
  if (!slot_present(k) || c < 1 || c > channels()) return nullptr;
  const float* block = slot_[size_t(k)].groups[size_t(c - 1) / template_group_channels].get();
  return block == nullptr ? nullptr : block + size_t((c - 1) % template_group_channels) * points;
}

float& TemplateArray::at(int32_t k, int32_t c, int32_t p) {
  float* r = row(k, c);
  if (r == nullptr || p < 1 || p > max_template_points) {
    // Zeroed at each use, so an earlier discarded write is not read back.
    write_sink = 0.0f;
    return write_sink;
  }
  return r[p - 1];
}

void TemplateArray::reset(int32_t n_channels_per_slot) {
  const int32_t top = top_.load(std::memory_order_relaxed);
  // Assigning an empty slot frees its blocks, which also lowers the shared byte count.
  for (int32_t k = 1; k <= top; ++k) slot_[size_t(k)] = TemplateSlot{};
  // A source may be recorded for a slot that was never allocated (a build
  // that found nothing to average).
  for (TemplateSlot& slot : slot_) {
    slot.source = TemplateSource{};
    slot.lists = PairListsSource{};
  }
  top_.store(0, std::memory_order_relaxed);
  channels_.store(std::clamp(n_channels_per_slot, 0, max_channels));
}

// Slot k, present, reads as zeros again: its blocks are freed, its marks
// cleared.
void TemplateArray::clear_slot(int32_t k) {
  TemplateSlot& slot = slot_[size_t(k)];
  const int32_t ch = channels();
  // The group table itself stays, so the slot remains present and later writes allocate only
  // blocks.
  for (int32_t g = 0; g < group_count(ch); ++g) slot.groups[size_t(g)].reset();
  std::fill_n(slot.written.get(), mark_words(ch), uint64_t(0));
  slot.source = TemplateSource{};
  slot.lists = PairListsSource{};
}

void TemplateArray::copy_slot(int32_t from, int32_t to) {
  if (from == to || to < 1 || to > max_template_clusters) return;
  if (!slot_present(from)) {
    if (slot_present(to)) clear_slot(to);
    // Goes through the range-checked getter because `from` may lie outside the slots, in which
    // case nothing is recorded.
    slot_[size_t(to)].source = source(from);
    slot_[size_t(to)].lists = lists_source(from);
    return;
  }
  if (!ensure_slot(to)) return;
  const int32_t ch = channels();
  const TemplateSlot& source = slot_[size_t(from)];
  TemplateSlot& dest = slot_[size_t(to)];
  for (int32_t g = 0; g < group_count(ch); ++g) {
    const float* block = source.groups[size_t(g)].get();
    if (block == nullptr) {
      // Without this, the old values of `to` would show through where `from` reads as zeros.
      dest.groups[size_t(g)].reset();
      continue;
    }
    float* copy = group_block(to, g);
    if (copy == nullptr) return;
    std::memcpy(copy, block, size_t(group_channels(g, ch)) * points * sizeof(float));
  }
  std::copy_n(source.written.get(), mark_words(ch), dest.written.get());
  dest.source = source.source;
  dest.lists = source.lists;
}

void TemplateArray::permute_slots(int32_t n, const int32_t* perm) {
  n = std::min(n, max_template_clusters);
  std::vector<TemplateSlot> old(size_t(std::max(n, 0)));
  // All slots are moved out first, so that no slot is overwritten before it has been taken. With
  // perm = {3, 1, 2}, slot 1 receives old slot 3. Each of 1..n must appear once, since a second
  // take would find the blocks gone.
  for (int32_t k = 1; k <= n; ++k) old[size_t(k - 1)] = std::move(slot_[size_t(k)]);
  for (int32_t m = 1; m <= n; ++m) slot_[size_t(m)] = std::move(old[size_t(perm[m - 1] - 1)]);
  // An allocated slot may have moved up as far as n, and reset and bytes_held look for blocks only
  // up to top_.
  if (n > top_.load(std::memory_order_relaxed)) top_.store(n, std::memory_order_relaxed);
}

void TemplateArray::copy_out(int32_t n, float* dest) const {
  const int32_t ch = channels();
  for (int32_t k = 1; k <= n && k <= max_template_clusters; ++k) {
    // dest advances for absent rows too, keeping positions fixed: with 100 channels, slot 2,
    // channel 3 starts at value (100 + 2) * 151 = 15402.
    for (int32_t c = 1; c <= ch; ++c, dest += points) {
      const float* r = row_if_present(k, c);
      if (r != nullptr)
        std::memcpy(dest, r, points * sizeof(float));
      else
        std::fill_n(dest, points, 0.0f);
    }
  }
}

// Expects the channel count to be fixed already, since it is read before the slots are ensured.
// Blocks are channel-major like the flat buffer, so a group is one memcpy. On false, the slots and
// groups already filled keep their new values.
bool TemplateArray::copy_in(int32_t n, const float* src) {
  const int32_t ch = channels();
  for (int32_t k = 1; k <= n && k <= max_template_clusters; ++k) {
    if (!ensure_slot(k)) return false;
    for (int32_t g = 0; g < group_count(ch); ++g) {
      float* block = group_block(k, g);
      if (block == nullptr) return false;
      const size_t values = size_t(group_channels(g, ch)) * points;
      std::memcpy(block, src, values * sizeof(float));
      src += values;
    }
    // Slots restored from a flat copy hold values anywhere: all marked.
    std::fill_n(slot_[size_t(k)].written.get(), mark_words(ch), ~uint64_t(0));
  }
  return true;
}

TemplateSource TemplateArray::source(int32_t k) const {
  if (k < 1 || k > max_template_clusters) return {};
  return slot_[size_t(k)].source;
}

void TemplateArray::set_source(int32_t k, const TemplateSource& s) {
  if (k < 1 || k > max_template_clusters) return;
  slot_[size_t(k)].source = s;
}

PairListsSource TemplateArray::lists_source(int32_t k) const {
  if (k < 1 || k > max_template_clusters) return {};
  return slot_[size_t(k)].lists;
}

void TemplateArray::set_lists_source(int32_t k, const PairListsSource& s) {
  if (k < 1 || k > max_template_clusters) return;
  slot_[size_t(k)].lists = s;
}

// Counts this array's blocks alone, without the group tables and marks; template_block_bytes
// covers both arrays.
int64_t TemplateArray::bytes_held() const {
  const int32_t ch = channels();
  int64_t values = 0;
  const int32_t top = top_.load(std::memory_order_relaxed);
  for (int32_t k = 1; k <= top; ++k) {
    if (!slot_[size_t(k)].groups) continue;
    for (int32_t g = 0; g < group_count(ch); ++g)
      if (slot_[size_t(k)].groups[size_t(g)]) values += int64_t(group_channels(g, ch)) * max_template_points;
  }
  return values * int64_t(sizeof(float));
}

// One row's 151 values as bits, in four lanes that run side by side (each
// step of a lane is one-to-one in its state and in its word, so that any
// change of one value changes the lane), mixed together at the end.
uint64_t template_row_digest(const float* r) {
  constexpr int32_t words = max_template_points / 2;  // 75 pairs of values, then the last value
  uint64_t lane[4] = {0x243f6a8885a308d3ull, 0x13198a2e03707344ull, 0xa4093822299f31d0ull, 0x082efa98ec4e6c89ull};
  constexpr uint64_t k = 0x9fb21c651e98df25ull;
  int32_t i = 0;
  // Eighteen rounds take pairs 0 to 71; the loop after puts pairs 72, 73 and 74 into lanes 0, 1
  // and 2.
  for (; i + 4 <= words; i += 4)
    for (int j = 0; j < 4; ++j) {
      uint64_t w;
      std::memcpy(&w, r + 2 * (i + j), sizeof w);
      // The multiplier is odd, so the product modulo 2^64 can be undone and distinct states stay
      // distinct. Values compare as bits: 0.0 and -0.0 give different digests.
      lane[j] = (lane[j] ^ w) * k;
    }
  for (; i < words; ++i) {
    uint64_t w;
    std::memcpy(&w, r + 2 * i, sizeof w);
    lane[i % 4] = (lane[i % 4] ^ w) * k;
  }
  const uint64_t last = std::bit_cast<uint32_t>(r[max_template_points - 1]);
  lane[0] = (lane[0] ^ last) * k;
  // Each lane gets its own offset and factor, so equal lanes do not simply cancel in the xor.
  return digest_mix(lane[0]) ^ (digest_mix(lane[1]) + 1) * 3 ^ (digest_mix(lane[2]) + 2) * 5 ^
         (digest_mix(lane[3]) + 3) * 7;
}
