// A dialog's choices as steps: each control's callback wrapped so that it
// runs as a step of the dialog, and a step that waits carries the values
// of the dialog's controls as they were when it was taken.
#include "core/dialog_steps.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "platform/questions.h"
#include "platform/run_log.h"
#include "platform/work_scopes.h"

namespace {

// The controls whose values a person sets (and callbacks read): what a
// step carries. Buttons, labels, pictures and progress bars carry nothing;
// a read-only box only shows what the program wrote.
bool set_by_the_user(const platform::ControlTemplate& c) {
  switch (c.kind) {
    case platform::ControlKind::check_box:
    case platform::ControlKind::radio_button:
    case platform::ControlKind::combo_box:
    case platform::ControlKind::list_box:
    case platform::ControlKind::trackbar:
    case platform::ControlKind::spin:
    case platform::ControlKind::scroll_bar: return true;
    case platform::ControlKind::edit: return !c.read_only;
    default: return false;
  }
}

bool is_text(const platform::ControlTemplate& c) { return c.kind == platform::ControlKind::edit; }

// What a refusal says first of the command refused: that it was not done
// ("Merge -| was not done", "the choice of Match method was not made").
std::string not_done_words(const platform::Dialog& d, int id) {
  const platform::ControlTemplate* c = d.tmpl() ? d.tmpl()->find(id) : nullptr;
  if (c && c->kind == platform::ControlKind::push_button) return d.control_name(id) + " was not done";
  return "the choice of " + d.control_name(id) + " was not made";
}

// What will happen to the command refused while the steps wait: it is to
// be made again once they are made ("Merge -| was not done: press it again
// then"), unless a step waiting before it puts it out of use ("Undo was not
// done, and the list choice waiting before it ends the undo of the
// merge").
std::string not_done_text(const platform::Dialog& d, int id, const std::string& greyed_by) {
  const platform::ControlTemplate* c = d.tmpl() ? d.tmpl()->find(id) : nullptr;
  if (!greyed_by.empty()) return not_done_words(d, id) + ", and " + greyed_by;
  return not_done_words(d, id) + (c && c->kind == platform::ControlKind::push_button ? ": press it again then"
                                                                                     : ": make it again then");
}

// A control as the waiting text names it: a button, check box or radio
// button by its label; a box or a list by its name; an up-down by the box
// it writes into (Dialog::control_name), so that the pair is named once.
std::string control_words(const platform::Dialog& d, const platform::ControlTemplate& c) {
  using K = platform::ControlKind;
  const bool labelled = (c.kind == K::push_button || c.kind == K::check_box || c.kind == K::radio_button) &&
                        c.label.find_first_not_of(" &") != std::string::npos;
  return labelled ? d.control_name(c.id) : "the " + d.control_name(c.id);
}

// The controls named, in the dialog's order, each name once.
std::vector<std::string> named(const platform::Dialog& d, const std::vector<int>& ids) {
  std::vector<std::string> names;
  for (const platform::ControlTemplate& c : d.tmpl()->controls) {
    if (c.id == -1 || std::find(ids.begin(), ids.end(), c.id) == ids.end()) continue;
    std::string name = control_words(d, c);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  return names;
}

// "A", "A and B", "A, B and C".
std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

}  // namespace

DialogSteps::DialogSteps(platform::Dialog& d, const void* owner, std::string dialog_name)
    : d_(d), owner_(owner), name_(std::move(dialog_name)) {}

DialogSteps::~DialogSteps() {
  forget_state_free_actions(owner_);
  if (n_waiting_ > 0)
    platform::run_log_write(name_ + ": the choices still waiting for the sorting state were not made: the dialog "
                            "closed first");
}

void DialogSteps::take(const std::vector<int>& controls, StateUse use) {
  for (int id : controls) {
    platform::DialogCallback cb = d_.callback(id);
    if (!cb) continue;
    d_.set_callback(id, [this, cb, use](platform::Dialog&, int cid, int type) { step(cb, cid, type, use); });
    steps_.push_back(id);
  }
}

void DialogSteps::take_all_but(const std::vector<int>& commands, StateUse use, const std::vector<int>& neither) {
  std::vector<int> steps;
  const auto among = [](const std::vector<int>& ids, int id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  for (const platform::ControlTemplate& c : d_.tmpl()->controls)
    if (c.id != -1 && d_.has_callback(c.id) && !among(commands, c.id) && !among(neither, c.id)) steps.push_back(c.id);
  take(steps, use);
  all_taken_ = true;
  refuse_while_waiting(commands);
}

void DialogSteps::refuse_while_waiting(const std::vector<int>& commands) {
  for (int id : commands) {
    platform::DialogCallback cb = d_.callback(id);
    if (!cb) continue;
    commands_.push_back(id);
    d_.set_callback(id, [this, cb](platform::Dialog& dd, int cid, int type) {
      if (n_waiting_ == 0) {
        cb(dd, cid, type);
        return;
      }
      command_while_waiting(cb, dd, cid, type);
    });
  }
}

void DialogSteps::steps_grey(const std::vector<int>& steps, int command, std::string words,
                             std::function<std::string()> ends, std::string when) {
  greyings_.push_back({steps, command, std::move(words), std::move(when), std::move(ends)});
}

const DialogSteps::Greying* DialogSteps::greying_waiting(int command) const {
  const Greying* found = nullptr;
  for (int id : waiting_ids_)
    for (const Greying& g : greyings_) {
      if (g.command != command || std::find(g.steps.begin(), g.steps.end(), id) == g.steps.end()) continue;
      if (g.when.empty()) return &g;
      if (!found) found = &g;
    }
  return found;
}

bool DialogSteps::steps_made_within_wait() {
  // As a command waits for running work: the steps, once the state can be
  // had, are made here before the command is judged. (This thread holding
  // the state, which no command does as it begins, nothing waiting runs.)
  const auto deadline = std::chrono::steady_clock::now() + command_lock_wait;
  while (n_waiting_ > 0 && !sorting_state_held_by_this_thread()) {
    serve_waiting_work_now();
    if (n_waiting_ == 0) break;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    SortingStateLock free_within(left);
    if (!free_within.owns()) break;
  }
  return n_waiting_ == 0;
}

void DialogSteps::command_while_waiting(const platform::DialogCallback& cb, platform::Dialog& dd, int cid, int type) {
  // What a step waiting now would end of the command, said before the
  // steps run (they may change what the words name).
  const Greying* g = greying_waiting(cid);
  const std::string words = g ? g->words : std::string();
  const std::string ends = g && g->ends ? g->ends() : std::string();
  const std::string when = g ? g->when : std::string();
  if (steps_made_within_wait()) {
    // The choices made, the command is judged on what they left.
    const platform::ControlState c = dd.control(cid);
    if (c.enabled && c.visible) {
      cb(dd, cid, type);
      return;
    }
    platform::refuse_running_user_action();
    const std::string why =
        not_done_words(dd, cid) + ": " +
        (!words.empty() ? words + " made before it ended " + ends : "the choices made before it put it out of use");
    platform::run_log_write(name_ + ": not done: " + why);
    platform::message_box(why, name_, platform::mb_ok | platform::mb_icon_warning);
    return;
  }
  // Refused, not kept: what it changed shows the value in use again, and
  // the person makes it again once the choices have been made, unless one
  // of them puts it out of use.
  platform::refuse_running_user_action();
  const std::string greyed_by =
      words.empty() ? std::string() : words + " waiting before it ends " + ends + (when.empty() ? "" : " " + when);
  const std::string why = "Running work is changing the sorting state; " + what_waits_now_ + " when it has finished; " +
                          not_done_text(dd, cid, greyed_by);
  platform::run_log_write(name_ + ": not done: " + why);
  platform::message_box(why, name_, platform::mb_ok | platform::mb_icon_warning);
}

DialogSteps::Values DialogSteps::values_now() const {
  Values v;
  for (const platform::ControlTemplate& c : d_.tmpl()->controls) {
    if (c.id == -1 || !set_by_the_user(c)) continue;
    if (is_text(c))
      v[c.id] = {0, d_.get_text(c.id)};
    else
      v[c.id] = {d_.get_int(c.id), std::string()};
  }
  return v;
}

void DialogSteps::put(const Values& from, const Values& to, int except) {
  for (const auto& [id, value] : to) {
    if (id == except) continue;
    const auto was = from.find(id);
    if (was != from.end() && was->second == value) continue;
    const platform::ControlTemplate* c = d_.tmpl()->find(id);
    if (c && is_text(*c))
      d_.set_text(id, value.second);
    else
      d_.set_int(id, value.first);
  }
}

void DialogSteps::step(const platform::DialogCallback& cb, int id, int type, StateUse use) {
  Made m;
  m.values = std::make_shared<const Values>(values_now());
  if (n_waiting_ > 0) m.before = last_made_;
  if (type == platform::callback_changed) m.key = d_.key_being_typed(id);
  // Steps are taken on the GUI thread, where a waiting one runs too: it
  // cannot run before `queued` is set below.
  auto queued = std::make_shared<bool>(false);
  auto action = [this, m, cb, id, type, queued] {
    if (*queued)
      run_made(m, cb, id, type);
    else
      cb(d_, id, type);
  };
  // The first that waits reads what the user left in the controls when
  // the waiting work is about to run, before work ahead of it (the report
  // of a dialog closed over this one) writes into them.
  std::function<void()> ready;
  if (!m.before) ready = [this] { at_start_ = std::make_shared<const Values>(values_now()); };
  if (run_step_when_state_free(owner_, use, std::move(action), redraw_, std::move(ready))) return;
  *queued = true;
  // A key typed into a box waits with the rest: nothing of it is taken yet.
  if (m.key.id != 0) d_.key_being_typed(id, true);
  last_made_ = m.values;
  waiting_ids_.push_back(id);
  if (++n_waiting_ == 1) {
    hold(true);
    return;
  }
  // What waits now ends with this choice (a second cluster chosen is the
  // one shown): the reason the dialog gives says so from now on.
  const std::string was = reason_;
  say_what_waits();
  if (reason_ != was) show_hold(true);
}

void DialogSteps::run_made(const Made& m, const platform::DialogCallback& cb, int id, int type) {
  const bool typed = m.key.id != 0 && m.key.id == id;
  // The typed box gets its text from the key run again.
  const int except = typed ? id : 0;
  if (!m.before) {
    // The first of those that waited: the controls as the user has left
    // them (read when the waiting work began to run), kept to be put back
    // after the last.
    if (!at_start_) at_start_ = std::make_shared<const Values>(values_now());
    put(*at_start_, *m.values, except);
  } else {
    put(*m.before, *m.values, except);
  }
  // The control the step was taken with holds what the user gave it, even
  // where that is what it showed when the step before was taken (that step
  // may have written another value into it since).
  const auto own = m.values->find(id);
  if (own != m.values->end() && !typed) put({}, {*own});
  struct Ran {
    DialogSteps& s;
    ~Ran() {
      if (!s.waiting_ids_.empty()) s.waiting_ids_.pop_front();
      if (--s.n_waiting_ > 0) return;
      if (s.at_start_ && s.last_made_) s.put(*s.last_made_, *s.at_start_);
      s.last_made_.reset();
      s.at_start_.reset();
      s.hold(false);
    }
  } ran{*this};
  // A key runs as the person's key runs, the callback in place of this
  // wrapper: taken or refused as it would be with the state free.
  if (typed && d_.replay_typed_key(m.key, cb)) return;
  // Run as the dialog runs its callbacks: within a command of the dialog.
  const platform::CommandScope command(&d_);
  cb(d_, id, type);
}

std::string DialogSteps::waiting_tail() const {
  std::string tail = "till then the dialog does not close";
  if (!steps_.empty())
    tail += all_taken_ ? " and its choices wait" : " and its choices of " + listed(named(d_, steps_)) + " wait";
  if (!commands_.empty()) {
    const std::vector<std::string> names = named(d_, commands_);
    const bool one = names.size() == 1;
    // A command pressed meanwhile waits for the choices as a command waits
    // for running work (see refuse_while_waiting).
    tail += "; " + listed(names) +
            (held_commands_ == HeldCommands::greyed
                 ? (one ? " is greyed" : " are greyed")
                 : (one ? " waits" : " wait") + std::string(" at most half a second for them and ") +
                       (one ? "is" : "are") + " dropped past it");
  }
  return tail;
}

void DialogSteps::say_what_waits() {
  what_waits_now_ = what_waits_ ? what_waits_() : "the choices made in " + name_ + " are carried out";
  reason_ = "Running work is changing the sorting state; " + what_waits_now_ + " when it has finished; " +
            waiting_tail();
}

void DialogSteps::hold(bool held) {
  if (held) {
    say_what_waits();
    platform::run_log_write(name_ + ": " + what_waits_now_ + " once running work lets the sorting state go; " +
                            waiting_tail());
  }
  show_hold(held);
}

void DialogSteps::show_hold(bool held) {
  if (hold_) {
    hold_(held, reason_);
    return;
  }
  if (held) {
    // Busy already for a reason of its own, the dialog keeps that one.
    if (!made_busy_) made_busy_ = !d_.busy();
    if (made_busy_) d_.set_busy(true, reason_);
  } else if (made_busy_) {
    made_busy_ = false;
    d_.set_busy(false);
  }
}
