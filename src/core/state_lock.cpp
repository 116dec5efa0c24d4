// The sorting-state lock: a recursive timed mutex with a per-thread depth.
#include "core/state_lock.h"

namespace {
std::recursive_timed_mutex g_state_mutex;
thread_local int t_depth = 0;
}  // namespace

SortingStateLock::SortingStateLock() {
  g_state_mutex.lock();
  owned_ = true;
  ++t_depth;
}

SortingStateLock::SortingStateLock(std::try_to_lock_t) {
  owned_ = g_state_mutex.try_lock();
  if (owned_) ++t_depth;
}

SortingStateLock::SortingStateLock(std::chrono::milliseconds wait) {
  owned_ = g_state_mutex.try_lock_for(wait);
  if (owned_) ++t_depth;
}

SortingStateLock::~SortingStateLock() { unlock(); }

void SortingStateLock::unlock() {
  if (!owned_) return;
  owned_ = false;
  --t_depth;
  g_state_mutex.unlock();
}

bool sorting_state_held_by_this_thread() { return t_depth > 0; }
