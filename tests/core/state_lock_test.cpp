// The sorting-state lock: taken again by its holder, refused to others
// while held, given up by every holder's scope, and lent to readers by a
// run that waits for the user.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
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

namespace {

// A thread that holds the state like a run and does what the test tells
// it, one step at a time.
class HoldingRun {
 public:
  enum Step { hold, lend, take_back, end };
  HoldingRun() : thread_([this] { body(); }) { wait_done(hold); }
  ~HoldingRun() {
    if (thread_.joinable()) {
      order(end);
      thread_.join();
    }
  }
  void order(Step s) {
    std::lock_guard<std::mutex> l(m_);
    ordered_ = s;
    cv_.notify_all();
  }
  void wait_done(Step s) {
    std::unique_lock<std::mutex> l(m_);
    ASSERT_TRUE(cv_.wait_for(l, std::chrono::seconds(60), [&] { return done_ >= s; }));
  }
  bool done(Step s) {
    std::lock_guard<std::mutex> l(m_);
    return done_ >= s;
  }
  void join() { thread_.join(); }

 private:
  void await(Step s) {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [&] { return ordered_ >= s; });
  }
  void say(Step s) {
    std::lock_guard<std::mutex> l(m_);
    done_ = s;
    cv_.notify_all();
  }
  void body() {
    SortingStateLock lock;
    SortingStateLock again;  // a stage takes it once more
    say(hold);
    {
      await(lend);
      LentSortingState lent;
      say(lend);
      await(take_back);
    }
    say(take_back);
    EXPECT_TRUE(sorting_state_held_by_this_thread());
    await(end);
  }
  std::mutex m_;
  std::condition_variable cv_;
  Step ordered_ = hold;
  int done_ = -1;
  std::thread thread_;
};

}  // namespace

// A run that lends the state while it waits for the user: readers come in,
// writers are kept out until the run has ended (also a writer that waits),
// and the run takes the state back only once a reader has finished.
TEST(SortingStateLock, ALentStateAdmitsReadersOnlyAndIsTakenBackAfterThem) {
  HoldingRun run;
  EXPECT_FALSE(SortingStateLock(std::try_to_lock, for_reading).owns());  // held, not lent
  EXPECT_FALSE(sorting_state_lent());
  run.order(HoldingRun::lend);
  run.wait_done(HoldingRun::lend);
  EXPECT_TRUE(sorting_state_lent());
  EXPECT_FALSE(SortingStateLock(std::try_to_lock).owns());
  EXPECT_FALSE(SortingStateLock(std::chrono::milliseconds(20)).owns());
  std::atomic<bool> writer_in{false};
  std::thread writer([&] {
    SortingStateLock waits;
    writer_in.store(true);
  });
  {
    SortingStateLock reader(std::try_to_lock, for_reading);
    ASSERT_TRUE(reader.owns());
    SortingStateLock nested(std::chrono::milliseconds(20));  // the reader's own routines take it again
    EXPECT_TRUE(nested.owns());
    run.order(HoldingRun::take_back);
    // The run waits for the reader: it cannot have the state while this
    // scope holds it.
    EXPECT_FALSE(run.done(HoldingRun::take_back));
  }
  run.wait_done(HoldingRun::take_back);
  EXPECT_FALSE(sorting_state_lent());
  EXPECT_FALSE(writer_in.load());  // the run holds the state again
  run.order(HoldingRun::end);
  run.join();
  writer.join();
  EXPECT_TRUE(writer_in.load());
  EXPECT_TRUE(SortingStateLock(std::try_to_lock).owns());
}

// Lending in a thread that does not hold the state does nothing.
TEST(SortingStateLock, LendingWithoutTheStateChangesNothing) {
  {
    LentSortingState nothing;
    EXPECT_FALSE(sorting_state_lent());
    SortingStateLock writer(std::try_to_lock);
    EXPECT_TRUE(writer.owns());
  }
  EXPECT_FALSE(sorting_state_held_by_this_thread());
}
