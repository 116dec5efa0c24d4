// Reserved address space: it reads as zeros whenever it is handed out,
// whether it is fresh or a range freed and kept, and memory written in it
// goes back to the system when there is much of it. Resident pages are
// counted with mincore, so the tests see the memory itself.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace {

const int64_t page = int64_t(sysconf(_SC_PAGESIZE));

int64_t resident_pages(const void* p, int64_t bytes) {
  std::vector<unsigned char> v(size_t((bytes + page - 1) / page));
  if (mincore(const_cast<void*>(p), size_t(bytes), v.data()) != 0) return -1;
  int64_t n = 0;
  for (unsigned char c : v) n += c & 1;
  return n;
}

// The first byte of [p, p + bytes) that is not zero, or -1.
int64_t first_nonzero(const void* p, int64_t bytes) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (int64_t i = 0; i < bytes; ++i)
    if (b[i] != 0) return i;
  return -1;
}

// Writes `pages` pages of [p, p + bytes) spread over it, each with a
// non-zero byte at a different place.
void scribble(void* p, int64_t bytes, int64_t pages) {
  auto* b = static_cast<unsigned char*>(p);
  const int64_t n = bytes / page;
  for (int64_t k = 0; k < pages; ++k) {
    const int64_t i = k * n / pages;
    b[i * page + (k * 37) % page] = static_cast<unsigned char>(1 + k % 250);
  }
  b[bytes - 1] = 7;
}

TEST(ReservedMemory, ReadsAsZerosWhenHandedOutAgainAfterAFewOrManyPagesWritten) {
  // Sizes that are and are not whole pages; pages written below and above
  // what is cleared by hand (a megabyte).
  struct Case {
    int64_t bytes, pages_written;
  } cases[] = {{100 * 4096 + 10, 3}, {100 * 4096 + 10, 99}, {2000 * 4096, 1}, {2000 * 4096, 1500}, {70000, 17}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes, " + std::to_string(c.pages_written) + " pages written");
    // Several rounds of the same size take kept ranges back.
    for (int round = 0; round < 3; ++round) {
      void* p = platform::reserve_zeroed_memory(c.bytes);
      ASSERT_NE(p, nullptr);
      ASSERT_EQ(first_nonzero(p, c.bytes), -1) << "round " << round;
      scribble(p, c.bytes, c.pages_written);
      platform::free_reserved_memory(p, c.bytes);
    }
    // Other sizes in between, more than are kept.
    std::vector<void*> others;
    for (int k = 1; k <= 6; ++k) {
      void* q = platform::reserve_zeroed_memory(k * 8192);
      ASSERT_NE(q, nullptr);
      ASSERT_EQ(first_nonzero(q, k * 8192), -1);
      std::memset(q, 0x55, size_t(k) * 8192);
      others.push_back(q);
    }
    for (int k = 1; k <= 6; ++k) platform::free_reserved_memory(others[size_t(k - 1)], k * 8192);
    for (int k = 6; k >= 1; --k) {
      void* q = platform::reserve_zeroed_memory(k * 8192);
      ASSERT_EQ(first_nonzero(q, k * 8192), -1) << k;
      platform::free_reserved_memory(q, k * 8192);
    }
  }
}

TEST(ReservedMemory, ClearingKeepsAFewPagesAndHandsManyBack) {
  const int64_t bytes = 4000 * page;
  void* p = platform::reserve_zeroed_memory(bytes);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(resident_pages(p, bytes), 0);
  scribble(p, bytes, 10);
  EXPECT_GE(resident_pages(p, bytes), 10);
  platform::zero_reserved_memory(p, bytes);
  EXPECT_EQ(first_nonzero(p, bytes), -1);
  EXPECT_LE(resident_pages(p, bytes), 10 * (2 << 20) / page);
  // Pages only read next to pages written: the written ones are cleared.
  unsigned sum = 0;
  for (int64_t i = 0; i < bytes; i += 97 * page) sum += static_cast<unsigned char*>(p)[i];
  EXPECT_EQ(sum, 0u);
  scribble(p, bytes, 5);
  platform::zero_reserved_memory(p, bytes);
  EXPECT_EQ(first_nonzero(p, bytes), -1);
  // Ten megabytes written go back to the system.
  scribble(p, bytes, 2500);
  EXPECT_GE(resident_pages(p, bytes), 2500);
  platform::zero_reserved_memory(p, bytes);
  EXPECT_EQ(resident_pages(p, bytes), 0);
  EXPECT_EQ(first_nonzero(p, bytes), -1);
  platform::free_reserved_memory(p, bytes);
}

}  // namespace
