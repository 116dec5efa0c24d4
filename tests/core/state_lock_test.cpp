// The sorting-state lock: taken again by its holder, refused to others
// while held, and given up by every holder's scope.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/state_lock.h"

TEST(SortingStateLock, HolderMayTakeItAgainOthersAreRefusedUntilItIsFree) {
  EXPECT_FALSE(sorting_state_held_by_this_thread());
  {
    SortingStateLock outer;
    SortingStateLock inner;  // the reader thread calls close_recording, which takes it too
    EXPECT_TRUE(inner.owns());
    EXPECT_TRUE(sorting_state_held_by_this_thread());
    std::atomic<int> other{-1};
    std::thread t([&] {
      SortingStateLock tried(std::try_to_lock);
      SortingStateLock waited(std::chrono::milliseconds(50));
      other.store(int(tried.owns()) + 2 * int(waited.owns()));
    });
    t.join();
    EXPECT_EQ(other.load(), 0);
    inner.unlock();
    EXPECT_TRUE(sorting_state_held_by_this_thread());  // the outer scope still holds it
  }
  EXPECT_FALSE(sorting_state_held_by_this_thread());
  std::atomic<bool> got{false};
  std::thread t([&] { got.store(SortingStateLock(std::try_to_lock).owns()); });
  t.join();
  EXPECT_TRUE(got.load());
}
