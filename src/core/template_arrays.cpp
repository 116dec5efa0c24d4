// The template arrays: per-slot contiguous storage of the cluster templates
// and their spreads, allocated on first write.
#include "core/template_arrays.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <new>

#include "core/recording_model.h"

TemplateArray cluster_templates;
TemplateArray template_sd;

namespace {
thread_local float write_sink = 0.0f;

// 64-bit words of a slot's row marks: one bit per channel.
size_t mark_words(int32_t channels) { return size_t(channels + 63) / 64; }
}

bool TemplateArray::ensure_slot(int32_t k) {
  if (k < 1 || k > max_template_clusters) return false;
  if (slot_[size_t(k)]) return true;
  int32_t ch = channels_.load(std::memory_order_relaxed);
  if (ch <= 0) {
    int32_t want = std::clamp(n_channels, 1, max_channels);
    channels_.compare_exchange_strong(ch, want);
    ch = channels_.load(std::memory_order_relaxed);
  }
  float* p = static_cast<float*>(std::calloc(size_t(ch) * max_template_points, sizeof(float)));
  if (p == nullptr) return false;
  uint64_t* marks = new (std::nothrow) uint64_t[mark_words(ch)]();
  if (marks == nullptr) {
    std::free(p);
    return false;
  }
  written_[size_t(k)].reset(marks);
  slot_[size_t(k)].reset(p);
  int32_t top = top_.load(std::memory_order_relaxed);
  while (top < k && !top_.compare_exchange_weak(top, k, std::memory_order_relaxed)) {
  }
  return true;
}

bool TemplateArray::slot_present(int32_t k) const {
  return k >= 1 && k <= max_template_clusters && slot_[size_t(k)] != nullptr;
}

float* TemplateArray::row(int32_t k, int32_t c) {
  if (!ensure_slot(k) || c < 1 || c > channels()) return nullptr;
  written_[size_t(k)][size_t(c - 1) / 64] |= uint64_t(1) << ((c - 1) % 64);
  return slot_[size_t(k)].get() + size_t(c - 1) * max_template_points;
}

bool TemplateArray::row_written(int32_t k, int32_t c) const {
  if (!slot_present(k) || c < 1 || c > channels()) return false;
  return (written_[size_t(k)][size_t(c - 1) / 64] >> ((c - 1) % 64)) & 1;
}

void TemplateArray::mark_all_written(int32_t k) {
  std::fill_n(written_[size_t(k)].get(), mark_words(channels()), ~uint64_t(0));
}

const float* TemplateArray::row_if_present(int32_t k, int32_t c) const {
  if (!slot_present(k) || c < 1 || c > channels()) return nullptr;
  return slot_[size_t(k)].get() + size_t(c - 1) * max_template_points;
}

float& TemplateArray::at(int32_t k, int32_t c, int32_t p) {
  float* r = row(k, c);
  if (r == nullptr || p < 1 || p > max_template_points) {
    write_sink = 0.0f;
    return write_sink;
  }
  return r[p - 1];
}

void TemplateArray::reset(int32_t n_channels_per_slot) {
  const int32_t top = top_.load(std::memory_order_relaxed);
  for (int32_t k = 1; k <= top; ++k) {
    slot_[size_t(k)].reset();
    written_[size_t(k)].reset();
  }
  top_.store(0, std::memory_order_relaxed);
  channels_.store(std::clamp(n_channels_per_slot, 0, max_channels));
}

void TemplateArray::copy_slot(int32_t from, int32_t to) {
  if (from == to || to < 1 || to > max_template_clusters) return;
  if (!slot_present(from)) {
    if (slot_present(to)) std::fill_n(slot_[size_t(to)].get(), size_t(slot_values()), 0.0f);
    return;
  }
  if (!ensure_slot(to)) return;
  std::memcpy(slot_[size_t(to)].get(), slot_[size_t(from)].get(), size_t(slot_values()) * sizeof(float));
  std::copy_n(written_[size_t(from)].get(), mark_words(channels()), written_[size_t(to)].get());
}

void TemplateArray::permute_slots(int32_t n, const int32_t* perm) {
  n = std::min(n, max_template_clusters);
  std::vector<TemplateSlot> old(size_t(std::max(n, 0)));
  std::vector<std::unique_ptr<uint64_t[]>> old_marks(size_t(std::max(n, 0)));
  for (int32_t k = 1; k <= n; ++k) {
    old[size_t(k - 1)] = std::move(slot_[size_t(k)]);
    old_marks[size_t(k - 1)] = std::move(written_[size_t(k)]);
  }
  for (int32_t m = 1; m <= n; ++m) {
    slot_[size_t(m)] = std::move(old[size_t(perm[m - 1] - 1)]);
    written_[size_t(m)] = std::move(old_marks[size_t(perm[m - 1] - 1)]);
  }
  if (n > top_.load(std::memory_order_relaxed)) top_.store(n, std::memory_order_relaxed);
}

void TemplateArray::copy_out(int32_t n, float* dest) const {
  const size_t len = size_t(slot_values());
  for (int32_t k = 1; k <= n && k <= max_template_clusters; ++k, dest += len) {
    if (slot_present(k))
      std::memcpy(dest, slot_[size_t(k)].get(), len * sizeof(float));
    else
      std::fill_n(dest, len, 0.0f);
  }
}

bool TemplateArray::copy_in(int32_t n, const float* src) {
  const size_t len = size_t(slot_values());
  for (int32_t k = 1; k <= n && k <= max_template_clusters; ++k, src += len) {
    if (!ensure_slot(k)) return false;
    std::memcpy(slot_[size_t(k)].get(), src, len * sizeof(float));
    mark_all_written(k);
  }
  return true;
}

int64_t TemplateArray::bytes_held() const {
  int64_t n = 0;
  const int32_t top = top_.load(std::memory_order_relaxed);
  for (int32_t k = 1; k <= top; ++k)
    if (slot_[size_t(k)]) ++n;
  return n * slot_values() * int64_t(sizeof(float));
}
