// The sorting-state lock: one lock over the whole sorting state (the
// recording model, the event list, clusters, templates, pair lists, marks,
// comments and the settings the work file carries). Every change of that
// state holds it: the reader thread while it reads a recording and a saved
// state, close_recording, Open work file, the detection and conditioning
// workers and the later workers; the work-file writers hold it while they
// write, so a saved file is never a mixture of two states.
//
// It is recursive, so a holder may call a routine that takes it again (the
// reader thread calls close_recording). Nobody holds it across a wait for
// the user in the GUI thread: commands of the GUI thread only try it and
// say so when it is busy, the autosave tries it and retries at the next
// idle pass.
#pragma once

#include <chrono>
#include <mutex>

class SortingStateLock {
 public:
  // Blocks until the lock is held.
  SortingStateLock();
  // With try_to_lock: takes it only when free (or already held by this
  // thread); owns() says whether it did.
  explicit SortingStateLock(std::try_to_lock_t);
  // Waits at most `wait` for it.
  explicit SortingStateLock(std::chrono::milliseconds wait);
  ~SortingStateLock();
  SortingStateLock(const SortingStateLock&) = delete;
  SortingStateLock& operator=(const SortingStateLock&) = delete;

  bool owns() const { return owned_; }
  void unlock();

 private:
  bool owned_ = false;
};

// How long a command waits for running work before it says the state is
// busy (the work-file reader and writer, File > Close).
constexpr std::chrono::milliseconds command_lock_wait{500};

// Whether the calling thread holds the lock (for assertions and tests).
bool sorting_state_held_by_this_thread();
