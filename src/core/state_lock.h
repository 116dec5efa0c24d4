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
//
// A run that holds the state from start to end (Autosort) lends it out
// while it waits for the user (its pause, a message box), at a point where
// the state is consistent: the state is then free for readers (the
// autosave, the work-file and restart writers), while every other taker is
// kept out as long as the run is in progress, whether it waits or tries
// (a writer would change the state under the paused run's feet). The run
// takes the state back when the wait ends, once a reader in progress has
// finished.
//
// Work that changed the state, as it lets it go (the last level of its
// hold, not a waiting run's lending), first has the templates, channel
// lists and positions that no longer describe their clusters' events made
// again, still holding it (ClusterStageHooks::follow_stale_templates_at_
// release): whichever routine moved the events, nobody else reads a
// template made of events its cluster no longer holds.
//
// A thread that takes the state afresh (nobody held it) first reads what
// the clusters are for a dialog opened over another while the state was
// busy (see open_dialogs.h), so that a change made from then on is seen.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// Asks for the state only to read it: granted also while a waiting run has
// lent the state out.
struct SortingStateReading {
  explicit SortingStateReading() = default;
};
inline constexpr SortingStateReading for_reading{};

class SortingStateLock {
 public:
  // Blocks until the lock is held.
  SortingStateLock();
  // With try_to_lock: takes it only when free (or already held by this
  // thread); owns() says whether it did.
  explicit SortingStateLock(std::try_to_lock_t);
  // Waits at most `wait` for it.
  explicit SortingStateLock(std::chrono::milliseconds wait);
  // The same three for a reader.
  explicit SortingStateLock(SortingStateReading);
  SortingStateLock(std::try_to_lock_t, SortingStateReading);
  SortingStateLock(std::chrono::milliseconds wait, SortingStateReading);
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
// Whether another thread waits now to take the lock (a command waiting
// command_lock_wait for running work to end): for tests whose running
// work ends as soon as something waits for it.
bool sorting_state_taker_waiting();
// Whether the calling thread holds the lock and may change the state: it
// holds it, and no waiting run has lent the state out (a holder while a
// run has lent it is a reader, whichever way it asked).
bool sorting_state_writable_by_this_thread();

// Work that needs the sorting state and must not be lost when it is busy: a
// redraw asked for while a worker or the autosave holds the lock, a cluster
// the user chose meanwhile. Work waits in one queue, in the order it was
// asked for, and runs on the GUI thread as soon as the state is free; the
// work of one owner never runs before the owner's earlier work still
// waiting, so that steps taken while the state is busy give, once it is
// free, what the same steps give with the state free.
//
// run_when_state_free runs a drawing (`action`, a picture or a showing made
// from the state and the settings as they are when it runs) with the state
// held: at once when the lock can be had (it is free, or this thread holds
// it) and nothing of the owner waits, otherwise once the holder lets it go.
// A drawing still waiting under the same owner and slot is replaced by the
// new one, which takes the newest place in the queue (the newest picture of
// a window is the one that counts), and one that runs now drops it. Returns
// whether the action ran now.
bool run_when_state_free(const void* owner, int slot, std::function<void()> action);

// A dialog's values derived from the sorting state (its counts, the
// fields of the cluster or pair it shows), filled after a change: what
// follows a change (the templates, channel lists and positions made again,
// the pair status lists of their clusters) is made only as its hold is
// let go, so that values read inside the hold would be those from before.
// Asked for by a thread that holds the state, the fill waits until this
// thread lets the last level of its hold go, and is then made after what
// follows: on the GUI thread as run_when_state_free makes it (at once when
// the state can be had and nothing of the owner waits), and from any other
// thread (a worker's step) queued under owner and slot, to be made on the
// GUI thread. Asked for by a thread that does not hold the state: on the
// GUI thread as run_when_state_free, from any other queued so. The newest
// fill of an owner's slot replaces one not made yet, and
// forget_state_free_actions drops it with the owner's waiting actions.
// So a dialog's step calls its fill wherever it likes, inside its hold or
// after it, and never shows a value the program no longer holds.
void fill_once_state_let_go(const void* owner, int slot, std::function<void()> fill);

// A report in two parts: `with_state` reads the state (held for reading,
// at once when it can be had and nothing of the owner waits, otherwise
// queued as a drawing of the owner's slot 0), and `then` runs on the same
// thread right after it with the state let go (it may ask the user), before
// any work queued after it, and what `then` asks for comes before that work
// too. Returns whether both ran now.
bool run_when_state_free_then(const void* owner, std::function<void()> with_state, std::function<void()> then);

// What a step needs of the state: to change it, or only to read it (also
// granted while a paused run has lent the state out).
enum class StateUse { writing, reading };

// A step the user took: work whose result depends on what was done before
// it (a jump to the next event starts where the previous jump left the
// display; a cluster shown resets what a later choice sets). Every step
// runs, in the order taken: at once when the state can be had for `use` and
// nothing of the owner waits, else behind the owner's earlier work once the
// state is free. A step that reads values it was taken with carries them
// (see core/dialog_steps.h for a dialog's controls). While running work
// changes values in place only, a reading step with a redraw is taken at
// once and the redraw made once the run has ended. A step that waits may
// bring `ready`: it runs on the GUI thread when the state has become free
// and the waiting work is about to run, before any of it (of any owner),
// once: the step's owner reads there what the user left in its controls,
// before work queued ahead of the step (a report that a dialog closed
// over it) writes into them. Returns whether the step ran now.
bool run_step_when_state_free(const void* owner, StateUse use, std::function<void()> step,
                              std::function<void()> redraw_after_in_place = {}, std::function<void()> ready = {});
// An action that must come after the work waiting now (a person's action
// on a dialog made while the report of a dialog closed over it waits):
// queued behind it whatever the state, under `owner`, and run on the GUI
// thread with the state let go (as the second part of a report runs), once
// the state can be had for `use` and the work before it has run; the work
// queued after it waits for it, and what it asks for comes before that
// work.
void run_behind_waiting_work(const void* owner, StateUse use, std::function<void()> action);
// Runs the waiting work now on this thread (the GUI thread), as far as the
// state lets it run, instead of at the next serving: for a command that
// has waited for the state to be free and must come after that work.
// Returns whether anything ran.
bool serve_waiting_work_now();
// Whether an action of `owner` (any slot) waits for the state.
bool state_free_action_waiting(const void* owner);
// Whether any action waits for the state (of any owner).
bool state_free_actions_waiting();
// Drops the waiting actions of `owner` (of one slot, or all), waiting for
// one of them that is running: after it returns none of them runs. What an
// owner's actions reach (a dialog) must outlive them, so the owner calls it
// as it goes; a slot's action is dropped when what it would draw is closed.
constexpr int every_slot = -1;
void forget_state_free_actions(const void* owner, int slot = every_slot);

// Forgets an owner's waiting actions at the end of its scope (declared after
// the dialog its actions reach, so that it goes first).
class StateFreeActionsOwner {
 public:
  explicit StateFreeActionsOwner(const void* owner) : owner_(owner) {}
  ~StateFreeActionsOwner() { forget_state_free_actions(owner_); }
  StateFreeActionsOwner(const StateFreeActionsOwner&) = delete;
  StateFreeActionsOwner& operator=(const StateFreeActionsOwner&) = delete;

 private:
  const void* owner_;
};

// A change of the state that a dialog's control asks for while the dialog
// may hold the state only for reading (its drawings run so while a paused
// run lends the state out) or not at all (running work keeps it): a
// display choice of the dialog that also becomes a shared value (the
// current cluster, the pair). make() changes it at once when this thread
// may change the state, or can take it for writing; otherwise the change
// waits for the state (run_when_state_free under this object as owner,
// never taken under a read hold of this thread) and the run log says so
// once, naming the dialog and what waits. The dialog shows its own choice
// meanwhile, so that its later drawings and steps, which do not read the
// shared value, need not wait for it. A newer change replaces one still
// waiting (each sets the shared value outright), and the run log says so
// when it is another change. At the end of its scope
// (declared after the dialog, so that it goes first) a change still
// waiting is dropped and the run log says that it was not made.
class DeferredStateChange {
 public:
  explicit DeferredStateChange(std::string dialog_name);
  ~DeferredStateChange();
  DeferredStateChange(const DeferredStateChange&) = delete;
  DeferredStateChange& operator=(const DeferredStateChange&) = delete;

  // `what` says the change in words ("cluster 2 becomes the current
  // cluster"). Returns whether it was made now; a newer change replaces
  // one still waiting.
  bool make(const std::string& what, std::function<void()> change);
  bool waiting() const { return waiting_; }

 private:
  std::string name_, what_;
  bool waiting_ = false;
};

// For the scope of a command that runs while work that must reach the
// state before it waits (the report of a dialog closed over the
// command's dialog), on this thread: a taking of the state that this
// thread does not hold already, at once or within a wait, is refused at
// once (a taking that blocks without end, which the GUI thread never
// makes, excepted), so that the command is refused with its reason as
// while running work keeps the state. The waiting work is served once the
// scope has ended.
class StateTakingsRefused {
 public:
  StateTakingsRefused();
  ~StateTakingsRefused();
  StateTakingsRefused(const StateTakingsRefused&) = delete;
  StateTakingsRefused& operator=(const StateTakingsRefused&) = delete;
};

// Whether such a scope refuses a taking of the state on this thread now: a
// command that would start work which waits for the state (a worker that
// takes it itself) is refused with its reason then, as one that takes it
// is, so that its work does not come before the work waiting.
bool state_takings_refused_here();

// Lends the state out for the scope of a wait for the user (see above);
// the caller is a run that holds the lock and has brought the state to a
// consistent point. Does nothing in a thread that does not hold the lock.
// The windows are told (cluster_stage_hooks.follow_cluster_changes, on the
// GUI thread), so that none goes on naming clusters the run has changed.
// The destructor takes every level of the lock back.
class LentSortingState {
 public:
  LentSortingState();
  ~LentSortingState();
  LentSortingState(const LentSortingState&) = delete;
  LentSortingState& operator=(const LentSortingState&) = delete;

 private:
  int levels_ = 0;
};

// True while a run has lent the state out: it is in progress, and only
// readers may take the state.
bool sorting_state_lent();

// The number of the hold the state is in, or was last in: it grows each
// time the state is taken afresh (nobody held it), not by a taking while a
// waiting run has lent it out. What a thread noted during a run's hold
// carries the run's number, also what was read while the run waits.
uint64_t sorting_state_hold_number();

// A run that holds the state and changes only values in place (no array it
// holds is reallocated, resized or freed, no count changes: the filters of
// Transform/filter) says so for the scope of those changes, declared after
// its lock so that it ends first. Windows may then be browsed during the
// run: a drawing reads the arrays without the lock (a picture drawn in the
// middle of a change, drawn again when the run ends).
class InPlaceChangesOnly {
 public:
  InPlaceChangesOnly();
  ~InPlaceChangesOnly();  // waits for a drawing in progress
  InPlaceChangesOnly(const InPlaceChangesOnly&) = delete;
  InPlaceChangesOnly& operator=(const InPlaceChangesOnly&) = delete;
};

// A window's drawing from the sorting state, for the handlers of pans,
// read-outs and the wheel (GUI thread). The drawing is made at once when the
// state can be had for reading and nothing of the owner waits, or while its
// holder changes values in place only (that holder cannot end its in-place
// scope, nor let another taker in, before the drawing ends; it is drawn
// again once the run has ended). Otherwise the holder may reallocate or
// free what the window draws, and the drawing is made as soon as the state
// can be read (as run_when_state_free, owner's slot 0: the newest drawing
// counts). Returns whether it was made now.
bool draw_from_sorting_state(const void* owner, std::function<void()> draw);
// The same in a slot of its own: a drawing that must not be replaced by
// the owner's next one in slot 0 (a change worked out from the state as it
// draws, such as an autoscale).
bool draw_from_sorting_state(const void* owner, int slot, std::function<void()> draw);
