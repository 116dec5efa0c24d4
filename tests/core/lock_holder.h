// Another thread holding the sorting-state lock, as a worker or the
// autosave does while it changes or writes the state: for tests that a
// dialog callback waits for the state (or leaves it alone) instead of
// changing it under the holder's feet. The holder keeps the state until
// the test lets it go (release() or seen()), whatever the machine's speed;
// as it lets go, still holding the state, it records probe(): the state
// as the running work saw it after what the test made meanwhile.
//
//   LockHolder<float> holder([] { return uv_per_bit; });
//   d.user_set_text(...);   // a callback that should wait for the lock
//   EXPECT_FALSE(holder.released());  // the callback did not wait for the work to end
//   EXPECT_EQ(holder.seen(), old_value);  // unchanged while the lock was held
//
// With LetGo::when_wanted it lets go as soon as another thread waits to
// take the state (a command waiting its command_lock_wait for running work
// to end), recording probe() first: for tests that a command waits for
// work that ends within its wait. It never holds longer than a minute: a
// callback that waits for the work to end, which nothing here ends, then
// finds released() true instead of hanging the test.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/state_lock.h"
#include "platform/gui_thread.h"

// Lets the GUI thread run what is posted to it for a tenth of a second:
// enough for work waiting on a free state to have run, when it would.
inline void pump_briefly() { platform::pump_until([] { return false; }, std::chrono::milliseconds(100)); }

enum class LetGo { when_told, when_wanted };

template <class T>
class LockHolder {
 public:
  // Takes the lock in a new thread and returns once it is held.
  explicit LockHolder(std::function<T()> probe, LetGo let_go = LetGo::when_told) : probe_(std::move(probe)) {
    thread_ = std::thread([this, let_go] {
      SortingStateLock lock;
      held_.store(true);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      {
        std::unique_lock<std::mutex> wait(m_);
        while (!told_ && std::chrono::steady_clock::now() < deadline) {
          if (let_go == LetGo::when_wanted && sorting_state_taker_waiting()) break;
          cv_.wait_for(wait, std::chrono::milliseconds(1));
        }
      }
      seen_ = probe_();
      done_.store(true);
    });
    while (!held_.load()) std::this_thread::yield();
  }
  ~LockHolder() { release(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  // Records probe() and lets go; returns once the thread has.
  void release() {
    {
      std::lock_guard<std::mutex> lock(m_);
      told_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  // What probe() gave just before the lock was let go (lets it go now if
  // it is still held).
  T seen() {
    release();
    return seen_;
  }
  // Whether the holder has let go: before release() or seen(), only when
  // another thread waited for the state (LetGo::when_wanted) or the minute
  // ran out.
  bool released() const { return done_.load(); }

 private:
  std::function<T()> probe_;
  std::thread thread_;
  std::atomic<bool> held_{false}, done_{false};
  std::mutex m_;
  std::condition_variable cv_;
  bool told_ = false;
  T seen_{};
};

// Another thread holding the sorting-state lock from construction until
// release() (or the end of the scope), in one of three ways: held as a
// worker's run or an autosave's write holds it; held by work that changes
// values in place only, as the filters of Transform/filter do; or held and
// lent to readers while the run waits for the user, as a paused Autosort
// does (readers may take the state, every other taker is kept out). When
// it is let go, the holder takes the state back and ends.
class StateHolderThread {
 public:
  enum class Way { held, held_in_place_only, lent_to_readers };
  explicit StateHolderThread(Way way) {
    thread_ = std::thread([this, way] {
      SortingStateLock lock;
      std::optional<InPlaceChangesOnly> in_place;
      std::optional<LentSortingState> lent;
      if (way == Way::held_in_place_only) in_place.emplace();
      if (way == Way::lent_to_readers) lent.emplace();
      held_.store(true);
      std::unique_lock<std::mutex> wait(m_);
      cv_.wait(wait, [this] { return let_go_; });
    });
    while (!held_.load()) std::this_thread::yield();
  }
  ~StateHolderThread() { release(); }
  StateHolderThread(const StateHolderThread&) = delete;
  StateHolderThread& operator=(const StateHolderThread&) = delete;
  // Lets go of the lock and returns once the thread has.
  void release() {
    {
      std::lock_guard<std::mutex> lock(m_);
      let_go_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
  std::atomic<bool> held_{false};
  std::mutex m_;
  std::condition_variable cv_;
  bool let_go_ = false;
};

// The state held (with in_place_only: by work that changes values in place
// only).
class HeldSortingState : public StateHolderThread {
 public:
  explicit HeldSortingState(bool in_place_only = false)
      : StateHolderThread(in_place_only ? Way::held_in_place_only : Way::held) {}
};

// The state lent to readers, as a paused Autosort lends it.
class LentSortingStateHolder : public StateHolderThread {
 public:
  LentSortingStateHolder() : StateHolderThread(Way::lent_to_readers) {}
};

// The two ways a writer finds the state kept from it, named for a test's
// trace: running work holds it; a paused run has lent it to readers only.
struct BusyState {
  const char* name;
  StateHolderThread::Way way;
  // Another thread keeps the state this way until the holder is gone.
  std::unique_ptr<StateHolderThread> take() const { return std::make_unique<StateHolderThread>(way); }
};
inline const BusyState running_work_keeps_the_state{"running work keeps the state", StateHolderThread::Way::held};
inline const BusyState paused_run_lends_the_state{"a paused run lends it to readers",
                                                  StateHolderThread::Way::lent_to_readers};
inline const BusyState busy_states[] = {running_work_keeps_the_state, paused_run_lends_the_state};
