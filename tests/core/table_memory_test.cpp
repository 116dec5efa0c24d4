// Tables whose memory follows what a recording uses: channel-pair tables
// sized for the recording's channels, large fixed tables and large bounded
// arrays that take memory only for the pages written and hand it back when
// cleared. Resident pages are counted with mincore, so the tests see the
// memory itself, not a size the code reports.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "core/bounded_array.h"
#include "resident_pages.h"

namespace {

// Pages one write can make resident: one, or a whole 2 MB page where the
// system backs memory with those.
const int64_t pages_per_write = (int64_t(2) << 20) / int64_t(sysconf(_SC_PAGESIZE));

TEST(ChannelPairTable, HoldsTheChannelsItWasMadeForAndReadsZeroBeyond) {
  ChannelPairTable<float, 1> d;
  EXPECT_EQ(d(1, 1), 0.0f);  // unallocated
  ASSERT_TRUE(d.allocate(3));
  EXPECT_EQ(d.channels(), 3);
  EXPECT_EQ(d.bytes_held(), 3 * 3 * 4);
  d(1, 2) = 50.0f;
  d(3, 3) = 7.0f;
  const auto& r = d;
  struct Case {
    int64_t a, b;
    float want;
  } cases[] = {{1, 2, 50.0f}, {2, 1, 0.0f}, {3, 3, 7.0f}, {1, 4, 0.0f}, {4, 1, 0.0f},
               {0, 1, 0.0f},  {4096, 4096, 0.0f}, {-1, 2, 0.0f}};
  for (const Case& c : cases) {
    EXPECT_EQ(r(c.a, c.b), c.want) << c.a << "," << c.b;
    EXPECT_EQ(d(c.a, c.b), c.want) << c.a << "," << c.b;
  }
  // Column b lists (1..n, b) side by side.
  EXPECT_EQ(d.column(3)[2], 7.0f);
  EXPECT_EQ(d.column(2)[0], 50.0f);

  // Lists with an entry 0 (a count) before the channels.
  ChannelPairTable<int32_t, 0> near;
  ASSERT_TRUE(near.allocate(2));
  EXPECT_EQ(near.bytes_held(), 2 * 3 * 4);
  near(2, 0) = 1;
  near(2, 1) = 1;
  EXPECT_EQ(std::as_const(near)(2, 0), 1);
  EXPECT_EQ(std::as_const(near)(3, 0), 0);
  // A fresh allocation starts empty, whatever it held.
  ASSERT_TRUE(near.allocate(2));
  EXPECT_EQ(std::as_const(near)(2, 0), 0);
  near.free();
  EXPECT_FALSE(near.allocated());
  EXPECT_EQ(near.channels(), 0);
}

// 2.4 MB of capacity, as the record index and mark tables have.
FixedTable<int64_t, 1, 300000> big_table;

TEST(LargeFixedTable, TakesMemoryForThePagesWrittenAndHandsItBackWhenCleared) {
  const int64_t bytes = 300000 * 8;
  big_table.fill(0);
  EXPECT_EQ(resident_pages(&big_table[1], bytes), 0);
  big_table[1] = 11;
  big_table[300000] = 22;
  EXPECT_EQ(big_table[1], 11);
  EXPECT_EQ(big_table[300000], 22);
  EXPECT_EQ(big_table[150000], 0);
  EXPECT_GE(resident_pages(&big_table[1], bytes), 2);
  EXPECT_LE(resident_pages(&big_table[1], bytes), 2 * pages_per_write);
  // A few pages written are cleared where they are: they may stay (with the
  // page read above), no more.
  big_table.fill(0);
  EXPECT_LE(resident_pages(&big_table[1], bytes), 3);
  EXPECT_EQ(big_table[1], 0);
  EXPECT_EQ(big_table[300000], 0);
  // Many pages written (a recording's worth) go back to the system, and
  // read as zeros afterwards.
  for (int64_t i = 1; i <= 300000; i += 500) big_table[i] = i;
  EXPECT_GE(resident_pages(&big_table[1], bytes), 500);
  big_table.fill(0);
  EXPECT_EQ(resident_pages(&big_table[1], bytes), 0);
  for (int64_t i = 1; i <= 300000; i += 500) ASSERT_EQ(big_table[i], 0) << i;
  // Pages only read (they read as zeros) beside a page written: the one
  // written is cleared.
  int64_t sum = 0;
  for (int64_t i = 1; i <= 300000; i += 50000) sum += big_table[i];
  EXPECT_EQ(sum, 0);
  big_table[100001] = 5;
  big_table.fill(0);
  EXPECT_EQ(big_table[100001], 0);
  // Any other value is written everywhere.
  big_table.fill(-3);
  EXPECT_EQ(big_table[1], -3);
  EXPECT_EQ(big_table[234567], -3);
  EXPECT_EQ(big_table[300000], -3);
  big_table.fill(0);
  EXPECT_EQ(big_table[234567], 0);
}

TEST(LargeBoundedArray, TakesMemoryForThePagesWrittenOnly) {
  // A voltage record of 64 channels at the size of ten minutes at 30 kHz:
  // 2.3 GB of bounds, a few pages written.
  BoundedArray<int16_t, 2> a;
  ASSERT_TRUE(a.allocate({-250, 1}, {18001000, 65}));
  const int64_t bytes = a.size() * 2;
  EXPECT_EQ(resident_pages(a.data(), bytes), 0);
  a(-250, 1) = 1;
  a(18001000, 65) = 2;
  a(5, 30) = 3;
  EXPECT_EQ(a(-250, 1), 1);
  EXPECT_EQ(a(18001000, 65), 2);
  EXPECT_EQ(a(6, 30), 0);
  EXPECT_GE(resident_pages(a.data(), bytes), 3);
  EXPECT_LE(resident_pages(a.data(), bytes), 3 * pages_per_write);
  a.fill_zero();
  EXPECT_LE(resident_pages(a.data(), bytes), 3);
  EXPECT_EQ(a(-250, 1), 0);
  EXPECT_EQ(a(18001000, 65), 0);
  EXPECT_EQ(a(5, 30), 0);
  // A filled channel's worth of pages is handed back when cleared.
  for (int64_t s = 1; s <= 1000000; ++s) a(s, 2) = int16_t(s);
  a.fill_zero();
  EXPECT_EQ(resident_pages(a.data(), bytes), 0);
  EXPECT_EQ(a(500000, 2), 0);
  // Allocating again starts from zeros; a small array comes from the heap
  // and is zeroed too.
  a(7, 7) = 9;
  ASSERT_TRUE(a.allocate({-250, 1}, {18001000, 65}));
  EXPECT_EQ(a(7, 7), 0);
  ASSERT_TRUE(a.allocate({1, 1}, {10, 3}));
  EXPECT_EQ(a(10, 3), 0);
  a.free();
  EXPECT_FALSE(a.allocated());
}

}  // namespace
