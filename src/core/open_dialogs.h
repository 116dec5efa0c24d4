// The program's dialogs while they are open, innermost last. While a
// dialog runs, the numbered windows still answer the mouse, and a double
// click in one opens the dialog that belongs to it over the one that runs:
// View, clean and split clusters over Compare cluster pairs, the
// spatio-temporal view over View, and so on. What the dialog opened on top
// does may change what the one under it shows (another cluster made
// current, clusters deleted or merged, the undo copy taken or dropped).
// When it closes, the dialog under it is told what changed (its resume
// action), so that it shows the state as it then is before any of its
// commands runs. A dialog never opens inside itself: the second opening of
// a dialog that is open already is refused, with a run-log line.
//
// Entries are made and dropped on any thread (a worker runs the guided
// merge's decision dialog); the resume actions run in the thread that
// drops the dialog on top, which for every dialog a window opens is the
// GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// What a dialog opened on top of another changed while it ran.
struct DialogChanges {
  // Which cluster an event belongs to, an event's time, the number of
  // events or of clusters (or the state could not be read to tell).
  bool clusters = false;
  // The undo store: a snapshot taken, put back or dropped.
  bool undo_store = false;
};

// Who opens a dialog: the user (a menu, the toolbar, a window's double
// click), or a command of the dialog under it as part of its own work (the
// guided merge's decision dialog, the manual split of a re-split). The
// dialog under one of the second kind is told when it closes only when
// something changed meanwhile: what the dialog itself does is its opener's
// business, so only a dialog opened over it from a window can have changed
// anything.
enum class DialogOpener { user, dialog_below };

class OpenDialog {
 public:
  // The dialog with this template id, `name` as the run log calls it.
  // Refused when a dialog with this id is open already: the run log says
  // so, and the caller returns at once.
  OpenDialog(int template_id, std::string name, DialogOpener opener = DialogOpener::user);
  // Drops the entry; when a dialog lies under it that has a resume
  // action, that action runs with what changed meanwhile.
  ~OpenDialog();
  OpenDialog(const OpenDialog&) = delete;
  OpenDialog& operator=(const OpenDialog&) = delete;

  bool refused() const { return refused_; }
  // What the dialog does when one opened on top of it has closed.
  void on_resume(std::function<void(const DialogChanges&)> resume);

 private:
  friend struct OpenDialogRegistry;
  int template_id_ = 0;
  std::string name_;
  DialogOpener opener_ = DialogOpener::user;
  bool refused_ = false;
  std::function<void(const DialogChanges&)> resume_;
  // The state as it was when a dialog opened on top of this one.
  bool covered_ = false;
  // Whether a dialog was ever opened on top of this one: a dialog opened
  // for the work of the one under it, with nothing ever opened over it,
  // changed nothing its opener does not know of.
  bool ever_covered_ = false;
  std::optional<uint64_t> fingerprint_;
  uint64_t undo_changes_ = 0;
};

// Whether a dialog with this template id is open.
bool dialog_is_open(int template_id);
// The number of dialogs open (for tests).
int open_dialog_count();
