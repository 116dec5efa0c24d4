// The sorting-state lock: a recursive lock with an owner and a depth, and
// the lending of a waiting run, kept under one small mutex with a
// condition variable that every change of owner or lending wakes; and the
// actions that wait for the state to be free.
#include "core/state_lock.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <limits>
#include <list>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/open_dialogs.h"
#include "core/stage_hooks.h"
#include "platform/gui_thread.h"
#include "platform/run_log.h"

namespace {

std::mutex g_mutex;
std::condition_variable g_changed;
std::thread::id g_owner;      // no thread when free
int g_depth = 0;              // levels the owner holds
std::thread::id g_lent_by;    // the run that has lent the state out, if any
int g_takers_waiting = 0;     // threads waiting to take it

// Takings refused on this thread (StateTakingsRefused): the scopes open.
thread_local int g_takings_refused = 0;

bool may_take(bool reading) {
  const std::thread::id self = std::this_thread::get_id();
  if (g_owner == self) return true;
  if (g_owner != std::thread::id()) return false;
  return reading || g_lent_by == std::thread::id() || g_lent_by == self;
}

// What a taking gave: nothing, another level of a holder, or the state
// taken afresh (nobody held it).
enum Taken { not_taken, taken_again, taken_afresh };

// Whether a holder since the state was last free took it to change it
// (guarded by g_mutex): when it comes free, the windows that show
// particular clusters look whether those changed. A drawing made at once
// (run_when_state_free) only shows the state: what this thread takes
// while it draws (t_drawing) changes nothing, so that the windows' own
// look and their drawings do not call for another look.
bool g_taken_to_write = false;
thread_local bool t_drawing = false;

// The holds so far (sorting_state_hold_number), guarded by g_mutex.
uint64_t g_hold_number = 0;

Taken take(bool reading) {
  g_owner = std::this_thread::get_id();
  if (!reading && !t_drawing) g_taken_to_write = true;
  if (++g_depth > 1) return taken_again;
  if (g_lent_by == std::thread::id()) ++g_hold_number;
  return taken_afresh;
}

Taken lock_blocking(bool reading) {
  std::unique_lock<std::mutex> l(g_mutex);
  ++g_takers_waiting;
  g_changed.wait(l, [reading] { return may_take(reading); });
  --g_takers_waiting;
  return take(reading);
}

// A taking refused at once on this thread: the state is not its own, and
// a command scope refuses takings here.
bool refused_here() { return g_takings_refused > 0 && g_owner != std::this_thread::get_id(); }

Taken lock_trying(bool reading) {
  std::lock_guard<std::mutex> l(g_mutex);
  if (refused_here() || !may_take(reading)) return not_taken;
  return take(reading);
}

Taken lock_waiting(std::chrono::milliseconds wait, bool reading) {
  std::unique_lock<std::mutex> l(g_mutex);
  if (refused_here()) return not_taken;
  ++g_takers_waiting;
  const bool may = g_changed.wait_for(l, wait, [reading] { return may_take(reading); });
  --g_takers_waiting;
  if (!may) return not_taken;
  return take(reading);
}

// A state taken afresh is a state its last holder left consistent: what
// the clusters were is read there for a dialog opened over another while
// the state was busy, before the new holder can change anything.
bool taken(Taken t) {
  if (t == taken_afresh) read_pending_cluster_readings();
  return t != not_taken;
}

// What waits: a drawing (the newest of its owner's slot counts), a step
// (every one runs, in the order asked for), or a drawing made again once a
// run that changes values in place has ended (it keeps no order: the
// owner's later work need not wait for it).
enum class Kind { drawing, step, redraw_after_run };

struct WaitingAction {
  const void* owner;
  int slot;
  Kind kind;
  bool reading;  // needs the state only to read it
  std::function<void()> action;
  // Runs after `action` with the state let go, before the work queued after
  // this action (run_when_state_free_then).
  std::function<void()> then = {};
  // Runs once, before any of the waiting work that runs with this action
  // (run_step_when_state_free).
  std::function<void()> ready = {};
};
// Guards the lists; never held while an action runs.
std::mutex g_waiting_mutex;
std::vector<WaitingAction> g_waiting;
// The work queued after an action whose `then` runs now, one batch per
// such action: it waits until that has run, and what `then` asks for
// comes before it.
using Batch = std::vector<WaitingAction>;
std::list<Batch> g_set_aside;
std::atomic<size_t> g_n_waiting{0};

void count_waiting() {
  size_t n = g_waiting.size();
  for (const Batch& b : g_set_aside) n += b.size();
  g_n_waiting.store(n);
}
// Held while waiting actions run, so that forget_state_free_actions can
// wait for a running one.
std::recursive_mutex g_running_mutex;
// The key under which one serving call at a time waits on the GUI thread.
const char g_serve_key = 0;
// The key under which the windows' look at the clusters waits on it.
const char g_follow_key = 0;

// The slot of the steps, which no drawing uses.
constexpr int step_slot = std::numeric_limits<int>::min();

// A fill asked for by a thread that holds the state (fill_once_state_let_
// go), kept until that thread lets the last level of its hold go (guarded
// by g_waiting_mutex).
struct PendingFill {
  std::thread::id thread;
  const void* owner;
  int slot;
  std::function<void()> fill;
};
std::vector<PendingFill> g_pending_fills;

void drop_waiting(const void* owner, int slot) {
  std::lock_guard<std::mutex> lock(g_waiting_mutex);
  const auto dropped = [&](const WaitingAction& w) {
    return w.owner == owner && (slot == every_slot || w.slot == slot);
  };
  std::erase_if(g_waiting, dropped);
  for (Batch& b : g_set_aside) std::erase_if(b, dropped);
  std::erase_if(g_pending_fills, [&](const PendingFill& p) {
    return p.owner == owner && (slot == every_slot || p.slot == slot);
  });
  count_waiting();
}

// Whether work of `owner` waits that its later work must follow (g_waiting_mutex held).
bool owner_waits_locked(const void* owner) {
  return std::any_of(g_waiting.begin(), g_waiting.end(),
                     [&](const WaitingAction& w) { return w.owner == owner && w.kind != Kind::redraw_after_run; });
}

bool owner_waits(const void* owner) {
  std::lock_guard<std::mutex> lock(g_waiting_mutex);
  return owner_waits_locked(owner);
}

void serve_waiting_actions();

void post_serving() { platform::post_to_gui_once(&g_serve_key, serve_waiting_actions); }

void run_guarded(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    platform::run_log_write(std::string("A display waiting for the sorting state failed: ") + e.what());
  }
}

// The `then` of an action that run_waiting stopped at, and the batch it
// set aside.
struct Then {
  std::function<void()> then;
  std::list<Batch>::iterator batch;
};

// Runs the actions in order, up to one with a `then`, which is returned:
// the actions after it are set aside until it has run. The `ready` of
// each runs first.
Then run_waiting(Batch& now) {
  for (WaitingAction& w : now)
    if (w.ready) run_guarded(std::exchange(w.ready, nullptr));
  for (size_t i = 0; i < now.size(); ++i) {
    run_guarded(now[i].action);
    if (!now[i].then) continue;
    std::lock_guard<std::mutex> lock(g_waiting_mutex);
    auto batch = g_set_aside.emplace(g_set_aside.end(), std::make_move_iterator(now.begin() + std::ptrdiff_t(i) + 1),
                                     std::make_move_iterator(now.end()));
    count_waiting();
    return {std::move(now[i].then), batch};
  }
  return {};
}

// A `then` returned by run_waiting, run with the state let go; the work
// it set aside is queued again before everything asked for since, and
// served.
void run_then(Then t) {
  if (!t.then) return;
  run_guarded(t.then);
  {
    std::lock_guard<std::mutex> lock(g_waiting_mutex);
    g_waiting.insert(g_waiting.begin(), std::make_move_iterator(t.batch->begin()),
                     std::make_move_iterator(t.batch->end()));
    g_set_aside.erase(t.batch);
    count_waiting();
  }
  post_serving();
}

// On the GUI thread: the waiting actions, in the order they were asked for,
// when the state is free; otherwise the next release posts this again. Not
// inside a holder of this thread (GUI work pumped under the lock), whose
// state may be half changed. While a waiting run has lent the state out,
// the actions that may change what the run holds wait for the run's end;
// those that only read it run, each owner's in order up to its first that
// must wait (a later one never runs before an earlier one of its owner).
// An action with a `then` stops the serving there: its `then` runs once
// the state and the running lock are let go, and the serving goes on
// after it.
Then serve_with_state(bool* ran = nullptr) {
  std::lock_guard<std::recursive_mutex> running(g_running_mutex);
  Batch now;
  {
    SortingStateLock state(std::try_to_lock);
    if (state.owns()) {
      {
        std::lock_guard<std::mutex> lock(g_waiting_mutex);
        now.swap(g_waiting);
        count_waiting();
      }
      if (ran) *ran = !now.empty();
      return run_waiting(now);
    }
  }
  SortingStateLock state(std::try_to_lock, for_reading);
  if (!state.owns()) return {};
  {
    std::lock_guard<std::mutex> lock(g_waiting_mutex);
    std::vector<const void*> held_back;
    std::vector<WaitingAction> later;
    for (WaitingAction& w : g_waiting) {
      const bool blocked = std::find(held_back.begin(), held_back.end(), w.owner) != held_back.end();
      if (w.reading && !blocked) {
        now.push_back(std::move(w));
        continue;
      }
      if (!blocked && w.kind != Kind::redraw_after_run) held_back.push_back(w.owner);
      later.push_back(std::move(w));
    }
    g_waiting.swap(later);
    count_waiting();
  }
  if (ran) *ran = !now.empty();
  return run_waiting(now);
}

void serve_waiting_actions() {
  if (sorting_state_held_by_this_thread()) return;
  run_then(serve_with_state());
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

namespace {

// Set on a thread while the derived state follows its release: what that
// takes and lets go of the state is part of the release.
thread_local bool t_following = false;

// Whether this holder is the last level of a hold that changed the state
// and is about to let it go to others (not to a waiting run that lent it).
bool last_level_of_a_change() {
  std::lock_guard<std::mutex> l(g_mutex);
  return g_owner == std::this_thread::get_id() && g_depth == 1 && g_lent_by == std::thread::id() &&
         g_taken_to_write && !t_drawing && !t_following;
}

void make_pending_fills();

// Before a change of the state is let go: the templates and what derives
// from them follow their events, still under the hold, so that nobody
// reads them stale. A failure is said and goes no further (this runs in a
// destructor).
void follow_derived_state() {
  if (!cluster_stage_hooks.follow_stale_templates_at_release) return;
  t_following = true;
  try {
    cluster_stage_hooks.follow_stale_templates_at_release();
  } catch (const std::exception& e) {
    platform::run_log_write(std::string("Templates not made again as the sorting state was let go: ") + e.what());
  } catch (...) {
    platform::run_log_write("Templates not made again as the sorting state was let go");
  }
  t_following = false;
}

}  // namespace

void SortingStateLock::unlock() {
  if (!owned_) return;
  if (last_level_of_a_change()) {
    follow_derived_state();
    // What the change left of the clusters, for a dialog open under another
    // (nothing escapes a destructor: a failure only leaves it unknown).
    try {
      note_clusters_at_release();
    } catch (...) {
    }
  }
  owned_ = false;
  bool freed = false, written = false, let_go = false;
  {
    std::lock_guard<std::mutex> l(g_mutex);
    if (--g_depth == 0) {
      let_go = true;
      g_owner = std::thread::id();
      freed = g_lent_by == std::thread::id();
      if (freed) {
        written = g_taken_to_write;
        g_taken_to_write = false;
      }
      g_changed.notify_all();
    }
  }
  if (freed && g_n_waiting.load() > 0) post_serving();
  if (written && cluster_stage_hooks.follow_cluster_changes)
    platform::post_to_gui_once(&g_follow_key, [] {
      if (cluster_stage_hooks.follow_cluster_changes) cluster_stage_hooks.follow_cluster_changes();
    });
  if (let_go) make_pending_fills();
}

bool sorting_state_held_by_this_thread() {
  std::lock_guard<std::mutex> l(g_mutex);
  return g_owner == std::this_thread::get_id();
}

bool sorting_state_taker_waiting() {
  std::lock_guard<std::mutex> l(g_mutex);
  return g_takers_waiting > 0;
}

bool sorting_state_writable_by_this_thread() {
  std::lock_guard<std::mutex> l(g_mutex);
  return g_owner == std::this_thread::get_id() && g_lent_by == std::thread::id();
}

LentSortingState::LentSortingState() {
  {
    std::lock_guard<std::mutex> l(g_mutex);
    if (g_owner != std::this_thread::get_id()) return;
    levels_ = g_depth;
    g_depth = 0;
    g_owner = std::thread::id();
    g_lent_by = std::this_thread::get_id();
    g_changed.notify_all();
  }
  // What only reads the state may run while it is lent.
  if (g_n_waiting.load() > 0) post_serving();
  if (cluster_stage_hooks.follow_cluster_changes)
    platform::post_to_gui_once(&g_follow_key, [] {
      if (cluster_stage_hooks.follow_cluster_changes) cluster_stage_hooks.follow_cluster_changes();
    });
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

uint64_t sorting_state_hold_number() {
  std::lock_guard<std::mutex> l(g_mutex);
  return g_hold_number;
}

namespace {

std::mutex g_in_place_mutex;
bool g_in_place = false;  // guarded by g_in_place_mutex

// Puts an action in the queue of those waiting for the state and has it
// served once the state is free. A drawing replaces the owner's one still
// waiting in the same slot and takes the newest place: it runs after
// everything asked for before it.
void queue_waiting_action(WaitingAction w) {
  {
    std::lock_guard<std::mutex> lock(g_waiting_mutex);
    if (w.kind != Kind::step)
      std::erase_if(g_waiting, [&](const WaitingAction& o) {
        return o.owner == w.owner && o.slot == w.slot && o.kind == w.kind;
      });
    g_waiting.push_back(std::move(w));
    count_waiting();
  }
  // The holder may have let go between the try and the queueing, with
  // nothing waiting yet: a serving call is posted in any case.
  post_serving();
}

// A drawing's scope on this thread: what it takes of the state (also
// where its routines take it again) changes nothing.
class DrawingScope {
 public:
  explicit DrawingScope(bool drawing) : was_(t_drawing) { t_drawing = was_ || drawing; }
  ~DrawingScope() { t_drawing = was_; }
  DrawingScope(const DrawingScope&) = delete;
  DrawingScope& operator=(const DrawingScope&) = delete;

 private:
  bool was_;
};

// Runs `action` at once when the state can be had for its use and nothing
// of its owner waits (so that nothing runs before the owner's earlier
// work), else queues it; returns whether it ran. A drawing that runs now
// drops the owner's one of its slot still waiting.
bool run_or_queue(WaitingAction w) {
  if (!owner_waits(w.owner)) {
    bool ran = false;
    {
      const DrawingScope drawing(w.kind == Kind::drawing);
      std::optional<SortingStateLock> state;
      if (w.reading)
        state.emplace(std::try_to_lock, for_reading);
      else
        state.emplace(std::try_to_lock);
      if (state->owns()) {
        if (w.kind == Kind::drawing) drop_waiting(w.owner, w.slot);
        w.action();
        ran = true;
      }
    }
    if (ran) {
      if (w.then) w.then();
      return true;
    }
  }
  queue_waiting_action(std::move(w));
  return false;
}

}  // namespace

bool run_when_state_free(const void* owner, int slot, std::function<void()> action) {
  return run_or_queue({owner, slot, Kind::drawing, false, std::move(action)});
}

namespace {

// A fill made now on the GUI thread (as a drawing), else queued for it.
void fill_or_queue(const void* owner, int slot, std::function<void()> fill) {
  if (platform::on_gui_thread())
    run_when_state_free(owner, slot, std::move(fill));
  else
    queue_waiting_action({owner, slot, Kind::drawing, false, std::move(fill)});
}

// This thread has let the last level of its hold go, after what follows
// its change: the fills it asked for meanwhile, in the order asked. A
// failure is said and goes no further (this runs in a destructor).
void make_pending_fills() {
  const std::thread::id self = std::this_thread::get_id();
  std::vector<PendingFill> mine;
  {
    std::lock_guard<std::mutex> lock(g_waiting_mutex);
    for (PendingFill& p : g_pending_fills)
      if (p.thread == self) mine.push_back(std::move(p));
    std::erase_if(g_pending_fills, [&](const PendingFill& p) { return p.thread == self; });
  }
  for (PendingFill& p : mine) {
    try {
      fill_or_queue(p.owner, p.slot, std::move(p.fill));
    } catch (const std::exception& e) {
      platform::run_log_write(std::string("A dialog's values could not be shown: ") + e.what());
    } catch (...) {
      platform::run_log_write("A dialog's values could not be shown");
    }
  }
}

}  // namespace

void fill_once_state_let_go(const void* owner, int slot, std::function<void()> fill) {
  if (sorting_state_held_by_this_thread()) {
    std::lock_guard<std::mutex> lock(g_waiting_mutex);
    const std::thread::id self = std::this_thread::get_id();
    std::erase_if(g_pending_fills,
                  [&](const PendingFill& p) { return p.thread == self && p.owner == owner && p.slot == slot; });
    g_pending_fills.push_back({self, owner, slot, std::move(fill)});
    return;
  }
  fill_or_queue(owner, slot, std::move(fill));
}

bool run_when_state_free_then(const void* owner, std::function<void()> with_state, std::function<void()> then) {
  return run_or_queue({owner, 0, Kind::drawing, true, std::move(with_state), std::move(then)});
}

bool run_step_when_state_free(const void* owner, StateUse use, std::function<void()> step,
                              std::function<void()> redraw_after_in_place, std::function<void()> ready) {
  const bool reading = use == StateUse::reading;
  if (reading && redraw_after_in_place && !owner_waits(owner) &&
      !SortingStateLock(std::try_to_lock, for_reading).owns()) {
    std::lock_guard<std::mutex> l(g_in_place_mutex);
    if (g_in_place) {
      // Values change in place under it (the holder cannot end its
      // in-place scope meanwhile): the step is taken now, and its picture
      // made again once the run has ended.
      step();
      queue_waiting_action({owner, step_slot, Kind::redraw_after_run, true, std::move(redraw_after_in_place)});
      return true;
    }
  }
  return run_or_queue({owner, step_slot, Kind::step, reading, std::move(step), {}, std::move(ready)});
}

DeferredStateChange::DeferredStateChange(std::string dialog_name) : name_(std::move(dialog_name)) {}

DeferredStateChange::~DeferredStateChange() {
  forget_state_free_actions(this);
  if (waiting_)
    platform::run_log_write(name_ + ": not done, " + what_ +
                            ": running work kept the sorting state while the dialog was open");
}

bool DeferredStateChange::make(const std::string& what, std::function<void()> change) {
  const bool waited = waiting_;
  const std::string replaced = waited ? what_ : std::string();
  what_ = what;
  if (sorting_state_writable_by_this_thread()) {
    forget_state_free_actions(this);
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
    queue_waiting_action({this, 0, Kind::drawing, false, std::move(wrapped)});
  else if (run_when_state_free(this, 0, std::move(wrapped)))
    return true;
  // Said of the first, and of each that takes the place of another one
  // (whose line would no longer come true).
  if (!waited)
    platform::run_log_write(name_ + ": " + what + " once running work lets the sorting state go");
  else if (what != replaced)
    platform::run_log_write(name_ + ": " + what + " once running work lets the sorting state go, in place of the "
                            "change waiting before (" + replaced + ")");
  return false;
}

void run_behind_waiting_work(const void* owner, StateUse use, std::function<void()> action) {
  queue_waiting_action({owner, step_slot, Kind::step, use == StateUse::reading, [] {}, std::move(action)});
}

bool serve_waiting_work_now() {
  if (sorting_state_held_by_this_thread()) return false;
  bool any = false;
  // Bounded: work that queues more work as it runs is served later.
  for (int pass = 0; pass < 64 && g_n_waiting.load() > 0; ++pass) {
    bool ran = false;
    Then t = serve_with_state(&ran);
    if (!ran) break;
    any = true;
    run_then(std::move(t));
  }
  return any;
}

bool state_takings_refused_here() {
  std::lock_guard<std::mutex> l(g_mutex);
  return refused_here();
}

StateTakingsRefused::StateTakingsRefused() { ++g_takings_refused; }

StateTakingsRefused::~StateTakingsRefused() {
  if (--g_takings_refused == 0 && g_n_waiting.load() > 0) post_serving();
}

bool state_free_action_waiting(const void* owner) {
  std::lock_guard<std::mutex> lock(g_waiting_mutex);
  const auto of_owner = [&](const WaitingAction& w) { return w.owner == owner; };
  if (std::any_of(g_waiting.begin(), g_waiting.end(), of_owner)) return true;
  return std::any_of(g_set_aside.begin(), g_set_aside.end(),
                     [&](const Batch& b) { return std::any_of(b.begin(), b.end(), of_owner); });
}

bool state_free_actions_waiting() { return g_n_waiting.load() > 0; }

void forget_state_free_actions(const void* owner, int slot) {
  std::lock_guard<std::recursive_mutex> running(g_running_mutex);
  drop_waiting(owner, slot);
}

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
  if (!owner_waits(owner)) {
    {
      SortingStateLock state(std::try_to_lock, for_reading);
      if (state.owns()) {
        forget_state_free_actions(owner, slot);
        draw();
        return true;
      }
    }
    std::lock_guard<std::mutex> l(g_in_place_mutex);
    if (g_in_place) {
      draw();
      // Drawn again once the run has ended, from its final values.
      queue_waiting_action({owner, slot, Kind::redraw_after_run, true, std::move(draw)});
      return true;
    }
  }
  queue_waiting_action({owner, slot, Kind::drawing, true, std::move(draw)});
  return false;
}
