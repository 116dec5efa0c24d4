// Where the work that runs on a thread began: inside a command of a
// dialog (one of its controls' callbacks), or within the user's own reach
// (a window's event: a mouse or wheel handler and whatever it opens; a menu
// command; the event loop). The innermost counts: a dialog opened inside a
// command is part of that command's work, while one opened from a window's
// event, even within a command's dialog, is the user's.
#pragma once

#include <cstdint>

namespace platform {

class Dialog;

// The dialog whose command runs innermost on this thread, or none.
const Dialog* dialog_whose_command_runs();

// Marks the scope of a window's event as the user's.
class UserActionScope {
 public:
  UserActionScope();
  ~UserActionScope();
  UserActionScope(const UserActionScope&) = delete;
  UserActionScope& operator=(const UserActionScope&) = delete;
};

// Marks the scope of a dialog's command (Dialog runs its callbacks so).
class CommandScope {
 public:
  explicit CommandScope(const Dialog* dialog);
  ~CommandScope();
  CommandScope(const CommandScope&) = delete;
  CommandScope& operator=(const CommandScope&) = delete;
};

// How many of a person's actions on dialogs have begun (GUI thread), each
// counted as it begins, before the work that waited for the sorting state
// is made for it: what a dialog shows for the first time after the action
// running now began was not on show when the person made it.
uint64_t user_actions_begun();

}  // namespace platform
