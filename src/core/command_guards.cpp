// Command guards: one OK box with an information icon, caption "Error ".
#include "core/command_guards.h"

#include <memory>
#include <utility>

#include "core/cluster_arrays.h"
#include "core/open_dialogs.h"
#include "numerics/number_to_text.h"
#include "core/program_state.h"
#include "platform/gui_thread.h"
#include "platform/platform.h"
#include "core/recording_model.h"

bool require_recording_data() {
  if (n_channels != 0 && n_samples != 0) return false;
  platform::message_box("No recording data in memory", "Error ", platform::mb_ok | platform::mb_icon_information);
  return true;
}

bool require_clusters() {
  if (n_clusters != 0) return false;
  platform::message_box("No clusters present", "Error ", platform::mb_ok | platform::mb_icon_information);
  return true;
}

void report_too_many_channels(int32_t limit) {
  platform::message_box("# of channels in file exceeds upper limit of " + int_text(limit, 4), "Can't read file",
                        platform::mb_ok);
}

bool cluster_limit_reached() {
  if (n_clusters < max_clusters) return false;
  platform::message_box("Cannot add new cluster as maximum number has been reached", "Create new cluster",
                        platform::mb_ok | platform::mb_icon_information);
  return true;
}

void refuse_while_state_busy(const std::string& what_to_do, const std::string& caption) {
  // A check box, a choice or a position refused shows the value in use
  // again before the box says why.
  platform::refuse_running_user_action();
  platform::message_box("Running work is changing the sorting state; " + what_to_do + " when it has finished", caption,
                        platform::mb_ok | platform::mb_icon_warning);
}

StateForCommand::StateForCommand(const std::string& what_to_do, const std::string& caption) {
  take(false, what_to_do, caption);
}

StateForCommand::StateForCommand(SortingStateReading, const std::string& what_to_do, const std::string& caption) {
  take(true, what_to_do, caption);
}

namespace {

// Whether the person's action running here is a key typed into a box or a
// move of an up-down, a trackbar or a scroll bar (not a press, a check box,
// a radio button or a choice of an entry, which are commands).
bool key_or_position(const platform::RunningUserAction* a) {
  if (!a || !a->dialog) return false;
  using K = platform::UserAction::Kind;
  if (a->action.kind == K::key) return true;
  if (a->action.kind != K::set_int || !a->dialog->tmpl()) return false;
  const platform::ControlTemplate* c = a->dialog->tmpl()->find(a->action.id);
  return c && (c->kind == platform::ControlKind::spin || c->kind == platform::ControlKind::trackbar ||
               c->kind == platform::ControlKind::scroll_bar);
}

}  // namespace

void StateForCommand::take(bool reading, const std::string& what_to_do, const std::string& caption) {
  // A key or a position: at once, or it waits in the dialog's queue.
  if (platform::on_gui_thread() && key_or_position(platform::user_action_running())) {
    if (reading)
      lock_.emplace(std::try_to_lock, for_reading);
    else
      lock_.emplace(std::try_to_lock);
    if (lock_->owns()) return;
    waits_ = wait_behind_running_work(what_to_do);
    if (waits_) return;
  }
  if (reading)
    lock_.emplace(command_lock_wait, for_reading);
  else
    lock_.emplace(command_lock_wait);
  if (!lock_->owns()) refuse_while_state_busy(what_to_do, caption);
}

StateForWorkOrCommand::StateForWorkOrCommand(const std::string& what_to_do, const std::string& caption) {
  if (!platform::on_gui_thread()) {
    lock_.emplace();
    return;
  }
  lock_.emplace(command_lock_wait);
  if (!lock_->owns()) refuse_while_state_busy(what_to_do, caption);
}

void close_holding_state(platform::Dialog& d, int id, int code, const std::string& what_to_do,
                         const std::string& caption, std::function<void()> closing) {
  d.set_callback(id, [code, what_to_do, caption, closing = std::move(closing)](platform::Dialog& dlg, int, int) {
    if (dlg.refuse_closing_while_busy()) return;
    {
      StateForCommand state(what_to_do, caption);
      if (state.refused()) return;
      if (closing) closing();
    }
    dlg.close(code);
  });
}

bool run_when_state_free_holding_back(const void* owner, int slot, std::function<void()> action,
                                      std::function<void(bool)> hold_back) {
  auto held = std::make_shared<bool>(false);
  if (run_when_state_free(owner, slot, [action = std::move(action), hold_back, held] {
        if (*held) hold_back(false);
        action();
      }))
    return true;
  // The waiting action runs later on the GUI thread (this one), never
  // before the controls are held back here.
  *held = true;
  hold_back(true);
  return false;
}

std::function<void(platform::Dialog&, int, int)> holding_state_for_command(
    const std::string& what_to_do, const std::string& caption, std::function<void(platform::Dialog&, int, int)> cb) {
  return [what_to_do, caption, cb = std::move(cb)](platform::Dialog& d, int id, int type) {
    StateForCommand state(what_to_do, caption);
    if (state.refused()) return;
    cb(d, id, type);
  };
}
