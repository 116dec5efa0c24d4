// A dialog's choices as steps that keep their order while the sorting
// state is busy. The callbacks of the controls a dialog names run as
// steps (run_when_state_free's steps, in core/state_lock.h): at once while
// the state can be had and none of the dialog's steps waits, otherwise in
// the order they were taken, once the state is free. A step that waits
// runs with the dialog's controls as they were when it was taken: the
// values the user set between it and the step before it are put into the
// controls before it runs, on top of what the earlier steps wrote, and
// once the last has run the values the user set after it are put back.
// So the steps give what the same steps give with the state free, a Go
// starting where the previous jump left the display, whatever the user
// changed meanwhile. A key typed into a box waits as the other steps do
// and runs as a key typed then (Dialog::replay_typed_key): taken, it takes
// effect; refused, it changes nothing and its reason names the value in
// use.
//
// While steps wait, the dialog is held: it is busy, with the reason (its
// close box, Escape and the buttons that close it are refused and say
// why), its commands wait at most half a second for the steps and are
// dropped past it with that reason (they act on what the steps choose),
// and the run log says once what waits; a dialog may hold its commands
// back otherwise (greyed) in a hold of its own. The reason is made again
// as each step is taken (what waits is what the last choice of a control
// makes: a second cluster chosen is the one shown), and ends with what the
// dialog does till then, built from what it declared here (waiting_tail):
// which of its choices wait, and which commands wait so or are greyed, by
// their names. Commands are no steps: they take the
// state themselves, are refused with their reason while running work
// keeps it, and may ask the user. A refused command is not done, and its
// refusal says so and what will happen: the person makes it again once the
// choices are made, or, when a choice waiting before it puts it out of use,
// what that ends.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/state_lock.h"
#include "platform/dialog.h"

class DialogSteps {
 public:
  // `owner`: the owner the steps wait under, the one of the dialog's own
  // drawings, so that those keep their place among the steps.
  DialogSteps(platform::Dialog& d, const void* owner, std::string dialog_name);
  // Drops the steps still waiting (declared after the dialog, so that it
  // goes first).
  ~DialogSteps();
  DialogSteps(const DialogSteps&) = delete;
  DialogSteps& operator=(const DialogSteps&) = delete;

  // The callbacks these controls have now become steps needing `use`.
  void take(const std::vector<int>& controls, StateUse use);
  // The same for every control that has a callback now, but `commands`,
  // which are refused while steps wait (refuse_while_waiting), and
  // `neither` (a Help), which are left as they are: all the dialog's
  // choices are steps (the waiting text says "its choices wait"; after
  // take alone it names the choices taken).
  void take_all_but(const std::vector<int>& commands, StateUse use, const std::vector<int>& neither = {});
  // The callbacks of these controls (commands that act on what the steps
  // choose) wait while steps wait, at most command_lock_wait, as a command
  // waits for running work: when the state comes free within it, the steps
  // are made first and the command is judged on what they left (made, or,
  // put out of use by them, refused with that reason: "Undo was not done:
  // the list choice made before it ended the undo of the merge"). Past the
  // wait it is refused, saying why and what will happen (run log and a
  // box): "Running work is changing the sorting state; " + what waits +
  // " when it has finished; Merge -| was not done: press it again then"
  // ("the choice of Match method was not made: make it again then" for a
  // list, and the control shows the value in use again), or, when a step
  // waiting before it puts it out of use (steps_grey), "Undo was not done,
  // and the list choice waiting before it ends the undo of the merge". A
  // refused command is dropped, never kept to be made later.
  void refuse_while_waiting(const std::vector<int>& commands);
  // Steps that put `command` out of use when they are made (in Compare a
  // list choice greys Undo), so that a refusal of the command while one of
  // them waits says what will happen, not that the command can be made
  // again. `words` names such a step ("the list choice"); `ends` says what
  // the greying ends ("the undo of the merge"), asked at the refusal;
  // `when`, the condition under which the step greys it ("when the list
  // holds a pair of that cluster"; empty: whenever it is made).
  void steps_grey(const std::vector<int>& steps, int command, std::string words, std::function<std::string()> ends,
                  std::string when = {});
  // A step that only reads, taken while running work changes values in
  // place only, runs at once; `redraw` draws the dialog's windows again
  // once the run has ended.
  void redraw_after_in_place(std::function<void()> redraw) { redraw_ = std::move(redraw); }
  // Told true when steps begin to wait, with the reason, and false when the
  // last has run; in place of the busy dialog, which the hold makes busy
  // itself. With `greyed`, the hold greys the commands (they cannot be
  // pressed) rather than leave them to be refused, and the waiting text
  // says so.
  enum class HeldCommands { refused, greyed };
  void hold_with(std::function<void(bool held, const std::string& reason)> hold,
                 HeldCommands commands = HeldCommands::refused) {
    hold_ = std::move(hold);
    held_commands_ = commands;
  }
  // What waits, in words, asked when steps begin to wait and as each
  // further step is taken ("cluster 3 is shown"; by default "the choices
  // made in <dialog> are carried out").
  void describe_with(std::function<std::string()> what_waits) { what_waits_ = std::move(what_waits); }

  bool waiting() const { return n_waiting_ > 0; }
  // The reason a held dialog gives: "Running work is changing the sorting
  // state; " + what waits + " when it has finished; " + waiting_tail().
  std::string reason() const { return reason_; }
  // What the dialog does while its steps wait, from what it declared:
  // "till then the dialog does not close and its choices wait; Merge -|,
  // Undo, the Match method and OK wait at most half a second for them and
  // are dropped past it" (the commands by their names, Dialog::
  // control_name, in the dialog's order, each name once; "are greyed" for
  // a hold that greys them; "its choices of the Template window start (ms)
  // and ... wait" when only some choices were taken).
  std::string waiting_tail() const;

 private:
  // The values the user may set: per control, its value and its text.
  using Values = std::map<int, std::pair<int, std::string>>;
  struct Made {
    std::shared_ptr<const Values> values, before;  // before: none for the first that waits
    // A key typed into a box: run again as a key typed then.
    platform::Dialog::TypedKey key;
  };
  Values values_now() const;
  // Puts into the controls the values of `to` that differ from `from`,
  // but box `except` (0: none).
  void put(const Values& from, const Values& to, int except = 0);
  void step(const platform::DialogCallback& cb, int id, int type, StateUse use);
  // A command of the dialog pressed while steps wait (see
  // refuse_while_waiting).
  void command_while_waiting(const platform::DialogCallback& cb, platform::Dialog& d, int id, int type);
  // Waits at most command_lock_wait for the steps to have been made (the
  // state come free, they are made here); whether they have.
  bool steps_made_within_wait();
  // A step that puts a command out of use (steps_grey).
  struct Greying {
    std::vector<int> steps;
    int command = 0;
    std::string words, when;
    std::function<std::string()> ends;
  };
  // The greying of `command` by the steps waiting now, if any: one that
  // greys it whenever it is made before one that greys it only sometimes.
  const Greying* greying_waiting(int command) const;
  void run_made(const Made& m, const platform::DialogCallback& cb, int id, int type);
  // The reason and what waits, made from the steps waiting now and the
  // values the user has set (the last choice of a control is the one that
  // counts).
  void say_what_waits();
  // Steps begin to wait (the run log says what waits), or the last has run.
  void hold(bool held);
  // The dialog held or let go with the reason as it is now.
  void show_hold(bool held);

  platform::Dialog& d_;
  const void* owner_;
  std::string name_;
  // What the dialog declared: the controls taken as steps, those refused
  // while steps wait, and whether every choice is a step.
  std::vector<int> steps_, commands_;
  bool all_taken_ = false;
  HeldCommands held_commands_ = HeldCommands::refused;
  std::function<void()> redraw_;
  std::function<void(bool, const std::string&)> hold_;
  std::function<std::string()> what_waits_;
  std::string reason_;
  // What waits, as the hold said it.
  std::string what_waits_now_;
  int n_waiting_ = 0;
  // The controls of the steps waiting, in the order they were taken.
  std::deque<int> waiting_ids_;
  std::vector<Greying> greyings_;
  // The values the last waiting step was taken with, and those the user
  // had set when the first began to run.
  std::shared_ptr<const Values> last_made_;
  std::shared_ptr<const Values> at_start_;
  bool made_busy_ = false;
};
