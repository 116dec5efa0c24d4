// Reserved address space: it reads as zeros whenever it is handed out,
// whether it is fresh or a range freed and kept, and memory written in it
// goes back to the system when there is much of it. Resident pages are
// counted with mincore, so the tests see the memory itself.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "resident_pages.h"

namespace {

const int64_t page = int64_t(sysconf(_SC_PAGESIZE));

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

// True when the process can read the byte at p: the system's write from
// it into a pipe fails with EFAULT where it cannot (no signal is raised).
bool readable(const void* p) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  const bool ok = ::write(fds[1], p, 1) == 1;
  ::close(fds[0]);
  ::close(fds[1]);
  return ok;
}

TEST(ReservedMemory, AKeptRangeServesASmallerReservationWithItsGuardsInPlace) {
  // A range of 100 pages, written in part and freed, is kept; a reservation
  // of 60 pages and a bit then gets its last 61 pages, zeroed, the pages
  // just before and after them unreachable. Freed, the whole range serves
  // 100 pages again, zeroed and reachable throughout.
  const int64_t big = 100 * page, small = 60 * page + 123;
  void* p = platform::reserve_zeroed_memory(big);
  ASSERT_NE(p, nullptr);
  scribble(p, big, 20);
  platform::free_reserved_memory(p, big);
  void* q = platform::reserve_zeroed_memory(small);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(static_cast<char*>(q), static_cast<char*>(p) + 39 * page);
  EXPECT_EQ(first_nonzero(q, small), -1);
  EXPECT_TRUE(readable(q));
  EXPECT_TRUE(readable(static_cast<char*>(q) + 61 * page - 1));
  EXPECT_FALSE(readable(static_cast<char*>(q) - 1));
  EXPECT_FALSE(readable(static_cast<char*>(q) + 61 * page));
  scribble(q, small, 30);
  platform::free_reserved_memory(q, small);
  void* r = platform::reserve_zeroed_memory(big);
  ASSERT_EQ(r, p);
  EXPECT_EQ(first_nonzero(r, big), -1);
  EXPECT_FALSE(readable(static_cast<char*>(r) - 1));
  EXPECT_FALSE(readable(static_cast<char*>(r) + big));
  std::memset(r, 0x33, size_t(big));
  platform::free_reserved_memory(r, big);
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

TEST(ReservedMemory, MemoryTakenBeforehandKeepsWhatTheRangeHolds) {
  // A span of about 4 MB inside a range of 40 MB, from a point inside a page
  // to a point inside another: every page it touches becomes resident and
  // the rest of the range stays out (but for the pages written before and,
  // where the system backs memory with 2 MB pages, the 2 MB pages around
  // those and around the span's ends); nothing written before changes, and
  // pages never written still read as zeros.
  const int64_t n_pages = 10240, bytes = n_pages * page;
  void* p = platform::reserve_zeroed_memory(bytes);
  ASSERT_NE(p, nullptr);
  auto* b = static_cast<unsigned char*>(p);
  const int64_t written[] = {0, 5 * page + 17, 4500 * page + 3, (n_pages - 1) * page + 9};
  for (int64_t i : written) b[i] = static_cast<unsigned char>(i % 251 + 1);
  const int64_t from = 4000 * page + 100, to = 5016 * page + 5;  // pages 4000..5016
  ASSERT_TRUE(platform::take_memory_now(b + from, to - from));
  EXPECT_EQ(resident_pages(b + 4000 * page, 1017 * page), 1017);
  const int64_t per_2mb = (int64_t(2) << 20) / page;
  EXPECT_LE(resident_pages(b, bytes), 1017 + 5 * per_2mb);
  for (int64_t i = 0, k = 0; i < bytes; ++i) {
    const bool was_written = k < 4 && i == written[k];
    ASSERT_EQ(b[i], was_written ? static_cast<unsigned char>(i % 251 + 1) : 0) << "byte " << i;
    k += was_written;
  }
  // Nothing to take: no call fails.
  EXPECT_TRUE(platform::take_memory_now(nullptr, 100));
  EXPECT_TRUE(platform::take_memory_now(b, 0));
  platform::free_reserved_memory(p, bytes);
}

TEST(MachineMemory, AvailableMemoryIsTheSystemsOwnFigure) {
  // The MemAvailable line of /proc/meminfo, read here as words; the two
  // readings are moments apart, so they agree within 64 MB.
  std::ifstream in("/proc/meminfo");
  std::string key, unit;
  uint64_t kb = 0, available = 0;
  while (in >> key >> kb >> unit)
    if (key == "MemAvailable:") available = kb * 1024;
  ASSERT_GT(available, 0u);
  const uint64_t read = platform::available_physical_memory();
  const uint64_t difference = read > available ? read - available : available - read;
  EXPECT_LE(difference, uint64_t(64) << 20) << read << " against " << available;
}

}  // namespace
