// The two command guards: a command routine calls them first and returns
// at once when one answers true, after the guard has told the user why;
// and the refusal that the file readers share for a recording with more
// channels than the channel tables hold.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/state_lock.h"

namespace platform {
class Dialog;
}

// True (after the box "No recording data in memory") when no recording is
// in memory: n_channels or n_samples is 0.
bool require_recording_data();
// True (after the box "No clusters present") when n_clusters is 0.
bool require_clusters();
// Message box "# of channels in file exceeds upper limit of " + limit (4
// wide), caption "Can't read file".
void report_too_many_channels(int32_t limit);
// False while n_clusters < max_clusters; otherwise true after the box
// "Cannot add new cluster as maximum number has been reached" (caption
// "Create new cluster").
bool cluster_limit_reached();

// The refusal of an action that needs the sorting state while running work
// (a worker, the autosave) holds it: "Running work is changing the sorting
// state; " + what_to_do + " when it has finished", a warning box with the
// caption given. The control a person's action changed shows the value in
// use again first (platform::refuse_running_user_action).
void refuse_while_state_busy(const std::string& what_to_do, const std::string& caption);

// The sorting state taken for a command of the GUI thread that changes it:
// waits at most command_lock_wait for running work (a worker, the autosave)
// and, when the state is still busy, refuses the command with its reason
// (refuse_while_state_busy). The command returns at once when refused().
// Never an unbounded wait: Autosort and the long workers hold the state for
// their whole run.
//
// A command that only reads the state (a dialog that shows it, as it
// opens; a save of the values a window shows) takes it for reading: the
// same wait and refusal, and it is also granted while a paused run has
// lent the state out.
//
// Taken in a person's key or move of a position on a dialog (the callback
// of a box, an up-down, a trackbar, a scroll bar; not a press, a check box
// or a choice of an entry, which are commands), it does not wait: when
// the state cannot be had at once, the action waits in the dialog's queue
// and is made again once the state is free, as a key that waits for the
// state is (open_dialogs.h, wait_behind_running_work); the callback
// returns at once, refused() and waits() true, changing nothing.
class StateForCommand {
 public:
  StateForCommand(const std::string& what_to_do, const std::string& caption);
  StateForCommand(SortingStateReading, const std::string& what_to_do, const std::string& caption);
  bool refused() const { return !lock_ || !lock_->owns(); }
  // The action that took it waits to be made again once the state is free.
  bool waits() const { return waits_; }
  void unlock() {
    if (lock_) lock_->unlock();
  }

 private:
  void take(bool reading, const std::string& what_to_do, const std::string& caption);
  std::optional<SortingStateLock> lock_;
  bool waits_ = false;
};

// The sorting state for a routine that runs in a worker or on the GUI
// thread (the merge and split of a pair: the guided review's worker, and
// Re-split of Compare pairs): a worker waits for it as long as running work
// keeps it; the GUI thread waits at most command_lock_wait and is then
// refused as StateForCommand is.
class StateForWorkOrCommand {
 public:
  StateForWorkOrCommand(const std::string& what_to_do, const std::string& caption);
  bool refused() const { return !lock_->owns(); }
  void unlock() { lock_->unlock(); }

 private:
  std::optional<SortingStateLock> lock_;
};

// A dialog whose closing changes the sorting state (Cancel putting back
// what the dialog changed, the review's labels cleared): button `id` (and,
// for id 2, the close box and Escape) runs `closing` with the state taken
// as StateForCommand takes it and then closes the dialog with `code`. While
// running work keeps the state the closing is refused with its reason and
// the dialog stays open, so that nothing it would put back is lost. While
// the dialog is busy (a worker runs under it, its choices wait for the
// state) the press is refused as that of a closing button without a
// callback is (saying why when the dialog gives a reason).
void close_holding_state(platform::Dialog& d, int id, int code, const std::string& what_to_do,
                         const std::string& caption, std::function<void()> closing);

// A control's callback that changes the sorting state (or reads what
// running work may rewrite): run with the state taken as StateForCommand
// takes it, waiting at most command_lock_wait; while running work keeps
// it the callback is refused with its reason and changes nothing (a key
// or a position waits instead, as StateForCommand says).
std::function<void(platform::Dialog&, int, int)> holding_state_for_command(
    const std::string& what_to_do, const std::string& caption, std::function<void(platform::Dialog&, int, int)> cb);

// A control's action that needs the sorting state and is made once it is
// free (run_when_state_free, same owner and slot). When it cannot run at
// once, hold_back(true) puts the controls that would act on what the action
// is about to replace out of use, and the action calls hold_back(false)
// before it runs. Returns whether the action ran now.
bool run_when_state_free_holding_back(const void* owner, int slot, std::function<void()> action,
                                      std::function<void(bool)> hold_back);
