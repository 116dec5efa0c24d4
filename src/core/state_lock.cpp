// The sorting-state lock: a recursive lock with an owner and a depth, and
// the lending of a waiting run, kept under one small mutex with a
// condition variable that every change of owner or lending wakes; and the
// actions that wait for the state to be free.
#include "core/state_lock.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "core/open_dialogs.h"
#include "platform/gui_thread.h"
#include "platform/run_log.h"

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

// What a taking gave: nothing, another level of a holder, or the state
// taken afresh (nobody held it).
enum Taken { not_taken, taken_again, taken_afresh };

Taken take() {
  g_owner = std::this_thread::get_id();
  return ++g_depth == 1 ? taken_afresh : taken_again;
}

Taken lock_blocking(bool reading) {
  std::unique_lock<std::mutex> l(g_mutex);
  g_changed.wait(l, [reading] { return may_take(reading); });
  return take();
}

Taken lock_trying(bool reading) {
  std::lock_guard<std::mutex> l(g_mutex);
  if (!may_take(reading)) return not_taken;
  return take();
}

Taken lock_waiting(std::chrono::milliseconds wait, bool reading) {
  std::unique_lock<std::mutex> l(g_mutex);
  if (!g_changed.wait_for(l, wait, [reading] { return may_take(reading); })) return not_taken;
  return take();
}

// A state taken afresh is a state its last holder left consistent: what
// the clusters were is read there for a dialog opened over another while
// the state was busy, before the new holder can change anything.
bool taken(Taken t) {
  if (t == taken_afresh) read_pending_cluster_readings();
  return t != not_taken;
}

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
// state may be half changed. While a waiting run has lent the state out,
// the actions wait for the run's end: they may change what the run holds.
void serve_waiting_actions() {
  if (sorting_state_held_by_this_thread()) return;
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

SortingStateLock::SortingStateLock() : owned_(taken(lock_blocking(false))) {}
SortingStateLock::SortingStateLock(std::try_to_lock_t) : owned_(taken(lock_trying(false))) {}
SortingStateLock::SortingStateLock(std::chrono::milliseconds wait) : owned_(taken(lock_waiting(wait, false))) {}
SortingStateLock::SortingStateLock(SortingStateReading) : owned_(taken(lock_blocking(true))) {}
SortingStateLock::SortingStateLock(std::try_to_lock_t, SortingStateReading) : owned_(taken(lock_trying(true))) {}
SortingStateLock::SortingStateLock(std::chrono::milliseconds wait, SortingStateReading)
    : owned_(taken(lock_waiting(wait, true))) {}

SortingStateLock::~SortingStateLock() { unlock(); }

void SortingStateLock::unlock() {
  if (!owned_) return;
  owned_ = false;
  bool freed = false;
  {
    std::lock_guard<std::mutex> l(g_mutex);
    if (--g_depth == 0) {
      g_owner = std::thread::id();
      freed = g_lent_by == std::thread::id();
      g_changed.notify_all();
    }
  }
  if (freed && g_n_waiting.load() > 0) post_serving();
}

bool sorting_state_held_by_this_thread() {
  std::lock_guard<std::mutex> l(g_mutex);
  return g_owner == std::this_thread::get_id();
}

bool sorting_state_writable_by_this_thread() {
  std::lock_guard<std::mutex> l(g_mutex);
  return g_owner == std::this_thread::get_id() && g_lent_by == std::thread::id();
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

namespace {

// Puts an action in the queue of those waiting for the state (replacing
// the owner's one in the same slot) and has it served once the state is
// free.
void queue_waiting_action(const void* owner, int slot, std::function<void()> action) {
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
}

}  // namespace

bool run_when_state_free(const void* owner, int slot, std::function<void()> action) {
  {
    SortingStateLock state(std::try_to_lock);
    if (state.owns()) {
      drop_waiting(owner, slot);
      action();
      return true;
    }
  }
  queue_waiting_action(owner, slot, std::move(action));
  return false;
}

DeferredStateChange::DeferredStateChange(const void* owner, int slot, std::string dialog_name)
    : owner_(owner), slot_(slot), name_(std::move(dialog_name)) {}

DeferredStateChange::~DeferredStateChange() {
  forget_state_free_actions(owner_, slot_);
  if (waiting_)
    platform::run_log_write(name_ + ": not done, " + what_ +
                            ": running work kept the sorting state while the dialog was open");
}

bool DeferredStateChange::make(const std::string& what, std::function<void()> change) {
  const bool waited = waiting_;
  what_ = what;
  if (sorting_state_writable_by_this_thread()) {
    forget_state_free_actions(owner_, slot_);
    waiting_ = false;
    change();
    return true;
  }
  auto wrapped = [this, change = std::move(change)] {
    waiting_ = false;
    change();
  };
  waiting_ = true;
  // A reader of this thread (a drawing while a paused run lends the state
  // out) must not take it for writing: the lock would let it in again.
  if (sorting_state_held_by_this_thread())
    queue_waiting_action(owner_, slot_, std::move(wrapped));
  else if (run_when_state_free(owner_, slot_, std::move(wrapped)))
    return true;
  if (!waited)
    platform::run_log_write(name_ + ": " + what + " once running work lets the sorting state go");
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

namespace {
std::mutex g_in_place_mutex;
bool g_in_place = false;  // guarded by g_in_place_mutex
}  // namespace

InPlaceChangesOnly::InPlaceChangesOnly() {
  std::lock_guard<std::mutex> l(g_in_place_mutex);
  g_in_place = true;
}

InPlaceChangesOnly::~InPlaceChangesOnly() {
  std::lock_guard<std::mutex> l(g_in_place_mutex);
  g_in_place = false;
}

bool draw_from_sorting_state(const void* owner, std::function<void()> draw) {
  return draw_from_sorting_state(owner, 0, std::move(draw));
}

bool draw_from_sorting_state(const void* owner, int slot, std::function<void()> draw) {
  {
    SortingStateLock state(std::try_to_lock, for_reading);
    if (state.owns()) {
      forget_state_free_actions(owner, slot);
      draw();
      return true;
    }
  }
  {
    std::lock_guard<std::mutex> l(g_in_place_mutex);
    if (g_in_place) {
      draw();
      // Drawn again once the run has ended, from its final values.
      run_when_state_free(owner, slot, std::move(draw));
      return true;
    }
  }
  run_when_state_free(owner, slot, std::move(draw));
  return false;
}
