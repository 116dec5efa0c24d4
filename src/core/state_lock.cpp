// The sorting-state lock: a recursive lock with an owner and a depth, and
// the lending of a waiting run, kept under one small mutex with a
// condition variable that every change of owner or lending wakes.
#include "core/state_lock.h"

#include <condition_variable>
#include <thread>

namespace {

std::mutex g_mutex;
std::condition_variable g_changed;
std::thread::id g_owner;      // no thread when free
int g_depth = 0;              // levels the owner holds
std::thread::id g_lent_by;    // the run that has lent the state out, if any

bool may_take(bool reading) {
  const std::thread::id self = std::this_thread::get_id();
  if (g_owner == self) return true;
  if (g_owner != std::thread::id()) return false;
  return reading || g_lent_by == std::thread::id() || g_lent_by == self;
}

void take() {
  g_owner = std::this_thread::get_id();
  ++g_depth;
}

bool lock_blocking(bool reading) {
  std::unique_lock<std::mutex> l(g_mutex);
  g_changed.wait(l, [reading] { return may_take(reading); });
  take();
  return true;
}

bool lock_trying(bool reading) {
  std::lock_guard<std::mutex> l(g_mutex);
  if (!may_take(reading)) return false;
  take();
  return true;
}

bool lock_waiting(std::chrono::milliseconds wait, bool reading) {
  std::unique_lock<std::mutex> l(g_mutex);
  if (!g_changed.wait_for(l, wait, [reading] { return may_take(reading); })) return false;
  take();
  return true;
}

}  // namespace

SortingStateLock::SortingStateLock() : owned_(lock_blocking(false)) {}
SortingStateLock::SortingStateLock(std::try_to_lock_t) : owned_(lock_trying(false)) {}
SortingStateLock::SortingStateLock(std::chrono::milliseconds wait) : owned_(lock_waiting(wait, false)) {}
SortingStateLock::SortingStateLock(SortingStateReading) : owned_(lock_blocking(true)) {}
SortingStateLock::SortingStateLock(std::try_to_lock_t, SortingStateReading) : owned_(lock_trying(true)) {}
SortingStateLock::SortingStateLock(std::chrono::milliseconds wait, SortingStateReading)
    : owned_(lock_waiting(wait, true)) {}

SortingStateLock::~SortingStateLock() { unlock(); }

void SortingStateLock::unlock() {
  if (!owned_) return;
  owned_ = false;
  std::lock_guard<std::mutex> l(g_mutex);
  if (--g_depth == 0) {
    g_owner = std::thread::id();
    g_changed.notify_all();
  }
}

bool sorting_state_held_by_this_thread() {
  std::lock_guard<std::mutex> l(g_mutex);
  return g_owner == std::this_thread::get_id();
}

LentSortingState::LentSortingState() {
  std::lock_guard<std::mutex> l(g_mutex);
  if (g_owner != std::this_thread::get_id()) return;
  levels_ = g_depth;
  g_depth = 0;
  g_owner = std::thread::id();
  g_lent_by = std::this_thread::get_id();
  g_changed.notify_all();
}

LentSortingState::~LentSortingState() {
  if (levels_ == 0) return;
  std::unique_lock<std::mutex> l(g_mutex);
  // A reader in progress finishes first; nobody else can have come in.
  g_changed.wait(l, [] { return g_owner == std::thread::id(); });
  g_owner = std::this_thread::get_id();
  g_depth = levels_;
  g_lent_by = std::thread::id();
  g_changed.notify_all();
}

bool sorting_state_lent() {
  std::lock_guard<std::mutex> l(g_mutex);
  return g_lent_by != std::thread::id();
}
