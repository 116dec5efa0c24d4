// The sorting-state lock: a recursive timed mutex with a per-thread depth,
// and the actions that wait for it to be free.
#include "core/state_lock.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>
#include <vector>

#include "platform/gui_thread.h"
#include "platform/run_log.h"

namespace {
std::recursive_timed_mutex g_state_mutex;
thread_local int t_depth = 0;

struct WaitingAction {
  const void* owner;
  int slot;
  std::function<void()> action;
};
// Guards the list; never held while an action runs.
std::mutex g_waiting_mutex;
std::vector<WaitingAction> g_waiting;
std::atomic<size_t> g_n_waiting{0};
// Held while waiting actions run, so that forget_state_free_actions can
// wait for a running one.
std::recursive_mutex g_running_mutex;
// The key under which one serving call at a time waits on the GUI thread.
const char g_serve_key = 0;

void drop_waiting(const void* owner, int slot) {
  std::lock_guard<std::mutex> lock(g_waiting_mutex);
  std::erase_if(g_waiting,
                [&](const WaitingAction& w) { return w.owner == owner && (slot == every_slot || w.slot == slot); });
  g_n_waiting.store(g_waiting.size());
}

void serve_waiting_actions();

void post_serving() { platform::post_to_gui_once(&g_serve_key, serve_waiting_actions); }

// On the GUI thread: the waiting actions, in the order they were asked for,
// when the state is free; otherwise the next release posts this again. Not
// inside a holder of this thread (GUI work pumped under the lock), whose
// state may be half changed.
void serve_waiting_actions() {
  if (t_depth > 0) return;
  SortingStateLock state(std::try_to_lock);
  if (!state.owns()) return;
  std::lock_guard<std::recursive_mutex> running(g_running_mutex);
  std::vector<WaitingAction> now;
  {
    std::lock_guard<std::mutex> lock(g_waiting_mutex);
    now.swap(g_waiting);
    g_n_waiting.store(0);
  }
  for (WaitingAction& w : now) {
    try {
      w.action();
    } catch (const std::exception& e) {
      platform::run_log_write(std::string("A display waiting for the sorting state failed: ") + e.what());
    }
  }
}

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
  const bool freed = --t_depth == 0;
  g_state_mutex.unlock();
  if (freed && g_n_waiting.load() > 0) post_serving();
}

bool sorting_state_held_by_this_thread() { return t_depth > 0; }

bool run_when_state_free(const void* owner, int slot, std::function<void()> action) {
  {
    SortingStateLock state(std::try_to_lock);
    if (state.owns()) {
      drop_waiting(owner, slot);
      action();
      return true;
    }
  }
  {
    std::lock_guard<std::mutex> lock(g_waiting_mutex);
    auto it = std::find_if(g_waiting.begin(), g_waiting.end(),
                           [&](const WaitingAction& w) { return w.owner == owner && w.slot == slot; });
    if (it != g_waiting.end())
      it->action = std::move(action);
    else
      g_waiting.push_back({owner, slot, std::move(action)});
    g_n_waiting.store(g_waiting.size());
  }
  // The holder may have let go between the try and the queueing, with
  // nothing waiting yet: a serving call is posted in any case.
  post_serving();
  return false;
}

bool state_free_action_waiting(const void* owner) {
  std::lock_guard<std::mutex> lock(g_waiting_mutex);
  return std::any_of(g_waiting.begin(), g_waiting.end(), [&](const WaitingAction& w) { return w.owner == owner; });
}

void forget_state_free_actions(const void* owner, int slot) {
  std::lock_guard<std::recursive_mutex> running(g_running_mutex);
  drop_waiting(owner, slot);
}
