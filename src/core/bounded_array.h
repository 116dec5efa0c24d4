// Arrays with explicit index bounds, for the program's shared tables whose
// indices do not start at 0 (the voltage record runs from sample -250, the
// cluster tables from 1). The first index varies fastest, so one row of a
// two-index array is contiguous. Storage is zero-filled on allocation and
// allocation reports failure instead of throwing; element access is
// bounds-checked in debug builds.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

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
  // memory cannot be had; the array is then unallocated.
  bool allocate(const std::array<int64_t, Rank>& lo, const std::array<int64_t, Rank>& hi) {
    free();
    int64_t bytes = byte_count(lo, hi);
    if (bytes < 0 || uint64_t(bytes) > uint64_t(SIZE_MAX)) return false;
    void* p = std::calloc(bytes > 0 ? size_t(bytes) : 1, 1);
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
    std::free(data_);
    data_ = nullptr;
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
    if (data_ != nullptr && size_ > 0) std::memset(static_cast<void*>(data_), 0, size_t(size_) * sizeof(T));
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
  int64_t size_ = 0;
  std::array<int64_t, Rank> lo_{};
  std::array<int64_t, Rank> extent_{};
};

// Fixed-size table indexed lo..hi (inclusive), statically allocated, for
// the small tables of fixed capacity (channel tables, per-cluster lists).
template <class T, int64_t Lo, int64_t Hi>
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
  void fill(const T& x) { v.fill(x); }
};
