// Where the work that runs on a thread began: inside a command of a
// dialog (one of its controls' callbacks), or within the user's own reach
// (a window's event: a mouse or wheel handler and whatever it opens; a menu
// command; the event loop). The innermost counts: a dialog opened inside a
// command is part of that command's work, while one opened from a window's
// event, even within a command's dialog, is the user's.
#pragma once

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

}  // namespace platform
