// Arrays with explicit index bounds, for the program's shared tables whose
// indices do not start at 0 (the voltage record runs from sample -250, the
// cluster tables from 1). The first index varies fastest, so one row of a
// two-index array is contiguous. Storage is zero-filled on allocation and
// allocation reports failure instead of throwing; element access is
// bounds-checked in debug builds.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "platform/system.h"

// Bounded arrays of this many bytes or more take their capacity as reserved
// address space (platform::reserve_zeroed_memory): memory for the pages
// written only, and a guard page at either end. Smaller ones come from the
// heap, which hands back memory already in use (cheaper to clear than new
// pages are to touch).
constexpr int64_t reserved_array_bytes = int64_t(32) << 20;

template <class T, int Rank>
class BoundedArray {
  static_assert(std::is_trivially_copyable_v<T>, "bounded arrays hold plain values");

 public:
  BoundedArray() = default;
  BoundedArray(const BoundedArray&) = delete;
  BoundedArray& operator=(const BoundedArray&) = delete;
  ~BoundedArray() { free(); }

  // Byte count of an allocation with these bounds (each extent hi - lo + 1,
  // a negative extent counting as zero), or -1 when it overflows 64 bits.
  static int64_t byte_count(const std::array<int64_t, Rank>& lo, const std::array<int64_t, Rank>& hi) {
    int64_t bytes = int64_t(sizeof(T));
    for (int d = 0; d < Rank; ++d) {
      int64_t e = hi[d] - lo[d] + 1;
      if (e < 0) e = 0;
      if (e != 0 && bytes > INT64_MAX / e) return -1;
      bytes *= e;
    }
    return bytes;
  }

  // Allocates with the given bounds (inclusive) and zeroes every element.
  // Frees what was held first. Returns false when the size overflows or
  // memory cannot be had; the array is then unallocated. An array of
  // reserve_from bytes or more takes memory for the pages written only,
  // however large its bounds (a caller whose bounds are a capacity that the
  // data may fill in part passes a lower size than the default).
  bool allocate(const std::array<int64_t, Rank>& lo, const std::array<int64_t, Rank>& hi,
                int64_t reserve_from = reserved_array_bytes) {
    free();
    int64_t bytes = byte_count(lo, hi);
    if (bytes < 0 || uint64_t(bytes) > uint64_t(SIZE_MAX)) return false;
    reserved_ = bytes >= std::max<int64_t>(reserve_from, 1);
    void* p = reserved_ ? platform::reserve_zeroed_memory(bytes) : std::calloc(bytes > 0 ? size_t(bytes) : 1, 1);
    if (p == nullptr) return false;
    data_ = static_cast<T*>(p);
    lo_ = lo;
    for (int d = 0; d < Rank; ++d) {
      int64_t e = hi[d] - lo[d] + 1;
      extent_[d] = e < 0 ? 0 : e;
    }
    size_ = bytes / int64_t(sizeof(T));
    return true;
  }

  // Freeing an array that is not allocated is accepted silently.
  void free() {
    if (reserved_)
      platform::free_reserved_memory(data_, size_ * int64_t(sizeof(T)));
    else
      std::free(data_);
    data_ = nullptr;
    reserved_ = false;
    size_ = 0;
    extent_.fill(0);
  }

  bool allocated() const { return data_ != nullptr; }
  int64_t size() const { return size_; }
  int64_t lower(int d) const { return lo_[size_t(d)]; }
  int64_t upper(int d) const { return lo_[size_t(d)] + extent_[size_t(d)] - 1; }
  int64_t extent(int d) const { return extent_[size_t(d)]; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  void fill_zero() {
    if (data_ == nullptr || size_ <= 0) return;
    if (reserved_)
      platform::zero_reserved_memory(data_, size_ * int64_t(sizeof(T)));
    else
      std::memset(static_cast<void*>(data_), 0, size_t(size_) * sizeof(T));
  }

  template <class... I>
  T& operator()(I... idx) {
    static_assert(sizeof...(I) == Rank, "wrong number of indices");
    return data_[offset({int64_t(idx)...})];
  }
  template <class... I>
  const T& operator()(I... idx) const {
    static_assert(sizeof...(I) == Rank, "wrong number of indices");
    return data_[offset({int64_t(idx)...})];
  }
  // Pointer to the element at these indices (a row start, for loops over
  // a contiguous first index).
  template <class... I>
  T* ptr(I... idx) {
    return &(*this)(idx...);
  }

 private:
  int64_t offset(const std::array<int64_t, Rank>& idx) const {
    assert(data_ != nullptr && "bounded array not allocated");
    int64_t off = 0, stride = 1;
    for (int d = 0; d < Rank; ++d) {
      int64_t i = idx[size_t(d)] - lo_[size_t(d)];
      assert(i >= 0 && i < extent_[size_t(d)] && "bounded array index out of range");
      off += i * stride;
      stride *= extent_[size_t(d)];
    }
    return off;
  }

  T* data_ = nullptr;
  bool reserved_ = false;  // data_ from platform::reserve_zeroed_memory, else from calloc
  int64_t size_ = 0;
  std::array<int64_t, Rank> lo_{};
  std::array<int64_t, Rank> extent_{};
};

// Fixed tables of plain values from this size up reserve their capacity as
// address space (see FixedTable below).
constexpr int64_t reserved_table_bytes = int64_t(256) << 10;

template <class T, int64_t Lo, int64_t Hi>
constexpr bool reserved_table =
    std::is_trivially_copyable_v<T> && (Hi - Lo + 1) * int64_t(sizeof(T)) >= reserved_table_bytes;

// Fixed-size table indexed lo..hi (inclusive), for the tables of fixed
// capacity (channel tables, per-cluster lists, record indexes). A small one
// is held in place.
template <class T, int64_t Lo, int64_t Hi, bool Reserved = reserved_table<T, Lo, Hi>>
struct FixedTable {
  static_assert(Hi >= Lo);
  std::array<T, size_t(Hi - Lo + 1)> v{};
  T& operator[](int64_t i) {
    assert(i >= Lo && i <= Hi && "table index out of range");
    return v[size_t(i - Lo)];
  }
  const T& operator[](int64_t i) const {
    assert(i >= Lo && i <= Hi && "table index out of range");
    return v[size_t(i - Lo)];
  }
  static constexpr int64_t lower() { return Lo; }
  static constexpr int64_t upper() { return Hi; }
  void fill(const T& x) {
    // Zeroing a table of plain values is one memset, whatever the type.
    if constexpr (std::is_trivially_copyable_v<T>) {
      static constexpr unsigned char zero_bytes[sizeof(T)] = {};
      if (std::memcmp(static_cast<const void*>(&x), zero_bytes, sizeof(T)) == 0) {
        std::memset(static_cast<void*>(v.data()), 0, sizeof(v));
        return;
      }
    }
    v.fill(x);
  }
};

// A large table of plain values reserves its capacity as address space:
// the pages of the entries written become memory, the rest cost nothing,
// and filling it with zeros hands the pages back, so that clearing costs
// what a recording used rather than the capacity.
template <class T, int64_t Lo, int64_t Hi>
class FixedTable<T, Lo, Hi, true> {
  static constexpr int64_t n_ = Hi - Lo + 1;
  static constexpr int64_t bytes_ = n_ * int64_t(sizeof(T));

 public:
  FixedTable() : p_(static_cast<T*>(platform::reserve_zeroed_memory(bytes_))) {
    if (p_ == nullptr) throw std::bad_alloc();
  }
  ~FixedTable() { platform::free_reserved_memory(p_, bytes_); }
  FixedTable(const FixedTable&) = delete;
  FixedTable& operator=(const FixedTable&) = delete;

  T& operator[](int64_t i) {
    assert(i >= Lo && i <= Hi && "table index out of range");
    return p_[i - Lo];
  }
  const T& operator[](int64_t i) const {
    assert(i >= Lo && i <= Hi && "table index out of range");
    return p_[i - Lo];
  }
  static constexpr int64_t lower() { return Lo; }
  static constexpr int64_t upper() { return Hi; }
  void fill(const T& x) {
    static constexpr unsigned char zero_bytes[sizeof(T)] = {};
    if (std::memcmp(static_cast<const void*>(&x), zero_bytes, sizeof(T)) == 0)
      platform::zero_reserved_memory(p_, bytes_);
    else
      std::fill(p_, p_ + n_, x);
  }

 private:
  T* p_;
};

// A table over pairs of a recording's channels, entry (a, b) for a in 1..n
// and b in B0..last_b (last_b at most n), where n is the channel count it
// was allocated for (not the 4096-channel limit), so that its memory follows
// the recording. Reads beyond those bounds give 0, as entries never written
// do; writes must stay within them (beyond, they go to a per-thread scratch
// value and are lost). The first index varies fastest: (1..n, b) is
// contiguous.
template <class T, int B0>
class ChannelPairTable {
 public:
  // Allocates a zero-filled table for n channels (at least 1), with entries
  // b = B0..last_b for each (last_b within B0..n; n when not given: a list
  // per channel needs no more entries than its longest), freeing what was
  // held; false when memory cannot be had (the table is then unallocated).
  // reserve_from: as for BoundedArray::allocate (a table written later, or
  // in part, takes memory for the pages written only from that size on).
  bool allocate(int32_t n, int32_t last_b = INT32_MAX, int64_t reserve_from = reserved_array_bytes) {
    n = std::max(n, 1);
    last_b = std::clamp(last_b, int32_t(B0), n);
    if (!a_.allocate({1, B0}, {n, last_b}, reserve_from)) {
      n_ = 0;
      last_b_ = B0 - 1;
      return false;
    }
    n_ = n;
    last_b_ = last_b;
    return true;
  }
  void free() {
    a_.free();
    n_ = 0;
    last_b_ = B0 - 1;
  }
  bool allocated() const { return a_.allocated(); }
  // Channels the table holds (0 when unallocated).
  int32_t channels() const { return n_; }
  // The last entry b each channel has (B0 - 1 when unallocated).
  int32_t last_b() const { return last_b_; }
  bool holds(int64_t a, int64_t b) const { return a >= 1 && a <= n_ && b >= B0 && b <= last_b_; }
  T operator()(int64_t a, int64_t b) const { return holds(a, b) ? a_(a, b) : T{}; }
  T& operator()(int64_t a, int64_t b) {
    if (holds(a, b)) return a_(a, b);
    thread_local T scratch;
    scratch = T{};
    return scratch;
  }
  // Entries (1..channels(), b), contiguous; b within B0..last_b().
  T* column(int64_t b) { return a_.ptr(1, b); }
  const T* column(int64_t b) const { return &a_(1, b); }
  int64_t bytes_held() const { return a_.size() * int64_t(sizeof(T)); }

 private:
  BoundedArray<T, 2> a_;
  int32_t n_ = 0;
  int32_t last_b_ = B0 - 1;
};
