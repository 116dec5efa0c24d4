// No action a person makes in a dialog reaches it before the report of a
// dialog closed over it that waits for the sorting state. With the demo
// open (its units as clusters), each dialog a menu command opens is
// opened through its command, and its controls' callbacks are replaced by
// recorders; View, clean and split clusters (Compare cluster pairs over
// View itself) opens over it, deletes cluster 1 and closes while running
// work keeps the state, so that the report of what changed waits. Every
// control a person can change is then changed (a key typed into each
// box, each up-down, trackbar and scroll bar moved, each check box and
// radio button pressed, another entry of each list chosen): none reaches
// its callback meanwhile. The state is let go and the dialog's first push
// button pressed: the report reaches the dialog first, and then every
// action, in the order made, the press last (or, out of use once the
// dialog was told, not made, with a run-log line). A box that names a
// cluster by its number gets a spelling of cluster 3 other than "3",
// key by key: every key of it reaches the dialog as a choice of the
// cluster's number after the report (2), with one run-log line for the
// box. The dialogs other dialogs open for their work (Annotate unit,
// the manual split, the guided merge's decision, Review Peaks) are
// opened so too and go through the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../core/lock_holder.h"
#include "sweeping_answers.h"
#include "acf/acf_dialog.h"
#include "acf/acf_settings.h"
#include "clustering/cluster_edits.h"
#include "clustering/split_state.h"
#include "core/cluster_events.h"
#include "core/open_dialogs.h"
#include "core/pair_settings.h"
#include "core/split_settings.h"
#include "core/state_lock.h"
#include "numerics/typed_numbers.h"
#include "pairs/guided_merge_dialog.h"
#include "pairs/manual_split_dialog.h"
#include "pairs/merge_split_decision.h"
#include "platform/dialog.h"
#include "platform/gui_thread.h"
#include "platform/run_log.h"
#include "platform/units.h"
#include "review/cluster_view_dialog.h"

using platform::Dialog;
using platform::UserAction;

namespace {

// An action as the test names it: its kind and its control.
using Made = std::pair<UserAction::Kind, int>;

std::string kind_name(UserAction::Kind k) {
  switch (k) {
    case UserAction::Kind::press: return "press";
    case UserAction::Kind::cancel: return "cancel";
    case UserAction::Kind::key: return "key";
    case UserAction::Kind::set_int: return "set";
    case UserAction::Kind::select: return "select";
    case UserAction::Kind::double_click: return "double click";
  }
  return "?";
}

// The boxes of each dialog that name a cluster by its number.
const std::map<int, std::vector<int>> cluster_boxes = {
    {101, {1018}},       {108, {1004}}, {109, {1004, 1005}}, {119, {1004}}, {122, {1005}},
    {137, {1035, 1046}}, {138, {1035}}, {158, {1009, 1030}}, {163, {1004, 1047}}, {168, {1060}},
    {191, {1004}},       {211, {1001}}, {212, {1001}},
};

// Spellings of cluster 3 that a cluster box takes as 3, one box after
// another ("0.3e1" passes through "0", "0.3": no cluster, or in Compare's
// box cluster 1, which the report deleted).
const char* const spellings_of_3[] = {"3.0", "+3", "3e0", " 3", "3.", "0.3e1"};

// In the dialog a command opens (the target), the actions above; what
// reached the recorders, and whether the report had reached the dialog
// then, is kept.
class BehindAReport : public DialogSweep {
 public:
  bool report_waited = false, told_at_the_end = false;
  std::vector<Made> made;
  struct Reached {
    Made action;
    bool told;         // the report had reached the dialog
    std::string text;  // a key's text
  };
  std::vector<Reached> reached;
  // The cluster boxes typed into, and the spelling typed.
  std::vector<std::pair<int, std::string>> typed_boxes;
  int pressed = 0;
  std::string pressed_label;
  std::vector<std::string> lines;

  // Ready for the dialog `id`.
  void aim_at(int id, int in = 0, std::function<void(Dialog&)> opening = {}) {
    DialogSweep::aim_at(id, in, std::move(opening));
    report_waited = told_at_the_end = false;
    made.clear();
    reached.clear();
    typed_boxes.clear();
    pressed = 0;
    pressed_label.clear();
    lines.clear();
  }

  // The target is closed as its last press left it.
  BehindAReport() { close_target_by_its_close_box = false; }

 private:
  // The next spelling, from dialog to dialog.
  size_t spelling_ = 0;

  static bool acted_on(const platform::ControlTemplate& c) {
    switch (c.kind) {
      case platform::ControlKind::static_text:
      case platform::ControlKind::group_box:
      case platform::ControlKind::progress_bar:
      case platform::ControlKind::picture: return false;
      default: return c.id != -1;
    }
  }

  void record(Dialog& d) {
    const platform::RunningUserAction* a = platform::user_action_running();
    // The program's own runs of a callback are none of the person's.
    if (!a || a->dialog != &d) return;
    const Made m{a->action.kind, a->action.id};
    // An up-down runs its box's callback and its own in one action.
    if (m.first != UserAction::Kind::key && !reached.empty() && reached.back().action == m) return;
    reached.push_back({m, last_told(d).has_value(), a->action.text});
  }

  // A change of control c as a person makes it; false when it has none.
  bool change(Dialog& d, const platform::ControlTemplate& c) {
    const int id = c.id;
    if (!d.is_enabled(id) || !d.control(id).visible) return false;
    switch (c.kind) {
      case platform::ControlKind::edit: {
        if (c.read_only || c.multiline) return false;
        const auto boxes = cluster_boxes.find(d.template_id());
        if (boxes != cluster_boxes.end() &&
            std::find(boxes->second.begin(), boxes->second.end(), id) != boxes->second.end()) {
          // Key by key, as a person types.
          const std::string text = spellings_of_3[spelling_++ % std::size(spellings_of_3)];
          for (size_t n = 1; n <= text.size(); ++n) {
            d.user_type_text(id, text.substr(0, n));
            made.push_back({UserAction::Kind::key, id});
          }
          d.user_finish_text(id);
          typed_boxes.push_back({id, text});
          return true;
        }
        const std::string text = d.get_text(id) == "2" ? "3" : "2";
        d.user_type_text(id, text);
        d.user_finish_text(id);
        made.push_back({UserAction::Kind::key, id});
        return true;
      }
      case platform::ControlKind::spin:
      case platform::ControlKind::trackbar:
      case platform::ControlKind::scroll_bar: {
        int lo = 0, hi = 0;
        d.get_range(id, lo, hi);
        if (lo > hi) std::swap(lo, hi);
        const int now = d.get_int(id), to = now != lo ? lo : std::min(lo + 1, hi);
        if (to == now) return false;
        d.user_set_int(id, to);
        made.push_back({UserAction::Kind::set_int, id});
        return true;
      }
      case platform::ControlKind::check_box:
        d.user_press(id);
        made.push_back({UserAction::Kind::set_int, id});
        return true;
      case platform::ControlKind::radio_button:
        if (d.get_logical(id)) return false;
        d.user_press(id);
        made.push_back({UserAction::Kind::set_int, id});
        return true;
      case platform::ControlKind::combo_box:
      case platform::ControlKind::list_box: {
        if (d.get_items(id).size() < 2) return false;
        d.user_select(id, d.get_int(id) == 1 ? 2 : 1);
        made.push_back({UserAction::Kind::select, id});
        return true;
      }
      default: return false;
    }
  }

  void work(Dialog& d) override {
    EXPECT_FALSE(last_told(d).has_value()) << "no dialog was over it yet";
    // Recorders in place of every callback.
    for (const platform::ControlTemplate& c : d.tmpl()->controls)
      if (acted_on(c)) d.set_callback(c.id, [this](Dialog& dd, int, int) { record(dd); });
    platform::run_log_clear();
    std::unique_ptr<HeldSortingState> held;
    {
      // View, or Compare when View is open already (under the dialog).
      const bool view = dialog_is_open(108);
      OpenDialog over(view ? 109 : 108, view ? "Compare cluster pairs" : "View, clean and split clusters");
      {
        SortingStateLock state;
        delete_cluster(1);
      }
      held = std::make_unique<HeldSortingState>();
    }
    report_waited = state_free_actions_waiting() && !last_told(d).has_value();
    for (const platform::ControlTemplate& c : d.tmpl()->controls)
      if (c.kind != platform::ControlKind::push_button) change(d, c);
    EXPECT_TRUE(reached.empty()) << "an action reached the dialog before the report: "
                                 << kind_name(reached.front().action.first) << " " << reached.front().action.second;
    // The state comes free; the report still waits for its turn when the
    // command is pressed.
    held->release();
    for (const platform::ControlTemplate& c : d.tmpl()->controls)
      if (c.kind == platform::ControlKind::push_button && c.id != -1 && d.is_enabled(c.id) &&
          d.control(c.id).visible) {
        pressed = c.id;
        pressed_label = c.label;
        break;
      }
    if (pressed != 0) {
      d.user_press(pressed);
      made.push_back({UserAction::Kind::press, pressed});
    }
    // Everything that waited has been made, and the work it started has
    // ended: a dialog that shows its report later (Compare's list build)
    // makes the choices it held only then, behind the work waiting. Twice,
    // as a choice made last may start a worker whose end posts more.
    for (int pass = 0; pass < 2; ++pass) {
      EXPECT_TRUE(platform::pump_until([&] { return !state_free_actions_waiting() && !d.busy(); },
                                       std::chrono::seconds(60)));
      settle();
    }
    told_at_the_end = last_told(d).has_value();
    lines = platform::run_log_lines();
  }
};

class ActionsBehindAReport : public DemoCommandsTest<BehindAReport> {
 protected:
  ActionsBehindAReport() : DemoCommandsTest("bw_actions_behind_a_report") {}
};

using Command = DialogCommand;

TEST_F(ActionsBehindAReport, NoActionOfAnyDialogReachesItBeforeTheReportOfADialogClosedOverIt) {
  const std::vector<Command> commands = every_dialog_command();
  // The development layout: every dialog has its menu item.
  release_version = false;
  const bool limit_spikes = acf_limit_min_spikes, limit_snr = acf_limit_snr;  // the ACF dialog's boxes
  for (const Command& c : commands) {
    SCOPED_TRACE(std::string(c.routine) + ", dialog " + std::to_string(c.dialog));
    answers_.aim_at(0);
    open_demo(16);
    if (c.prepare) c.prepare();
    answers_.aim_at(c.dialog, c.within, c.opens);
    open_as_its_work_does(c);
    ASSERT_TRUE(answers_.opened) << "the dialog did not open";
    EXPECT_TRUE(answers_.report_waited) << "the report of the dialog over it waited for the state";
    EXPECT_TRUE(answers_.told_at_the_end) << "the report reached the dialog";
    EXPECT_GT(answers_.made.size(), 0u);
    std::cout << c.dialog << ": " << answers_.made.size() << " actions made, " << answers_.reached.size()
              << " reached the dialog\n";
    // Each action reached the dialog after the report, in the order made.
    // Compare cluster pairs shows the report once the pair list it builds
    // again is shown, and the choices made before wait for that; a press
    // keeps its own rule (it is made as the report reaches the dialog, a
    // command then finding itself out of use while the list is built):
    // the press is left out of the order there.
    const bool shows_report_later = c.dialog == 109;
    const Made the_press{UserAction::Kind::press, answers_.pressed};
    size_t at = 0;
    for (const BehindAReport::Reached& r : answers_.reached) {
      if (shows_report_later && r.action == the_press) {
        EXPECT_TRUE(r.told) << "the press reached the dialog before the report";
        continue;
      }
      const std::string what = kind_name(r.action.first) + " " + std::to_string(r.action.second);
      EXPECT_TRUE(r.told) << what << " reached the dialog before the report";
      while (at < answers_.made.size() && answers_.made[at] != r.action) ++at;
      EXPECT_LT(at, answers_.made.size()) << what << " reached the dialog out of the order made";
      if (at < answers_.made.size()) ++at;
    }
    // The keys typed into a cluster box reached it as one choice of 2, the
    // number cluster 3 has after the report (the later keys of that choice
    // are not made again), and as text that names no cluster. One line
    // says so for each box.
    for (const auto& [box, spelling] : answers_.typed_boxes) {
      SCOPED_TRACE("box " + std::to_string(box) + ", \"" + spelling + "\" typed");
      std::vector<int32_t> chosen;
      TypedWhole whole;
      whole.lo = 1, whole.hi = 5;
      for (const BehindAReport::Reached& r : answers_.reached)
        if (r.action == Made{UserAction::Kind::key, box})
          if (const std::optional<int32_t> k = typed_whole_value(r.text, whole)) chosen.push_back(*k);
      EXPECT_EQ(chosen, std::vector<int32_t>{2});
    }
    const auto renumbered = std::count_if(answers_.lines.begin(), answers_.lines.end(), [](const std::string& l) {
      return l.find("   3 chosen while the clusters changed over") != std::string::npos && l.ends_with("   2 now");
    });
    EXPECT_EQ(size_t(renumbered), answers_.typed_boxes.size());
    const auto of_3 = std::count_if(answers_.lines.begin(), answers_.lines.end(), [](const std::string& l) {
      return l.find("   3 chosen while the clusters changed over") != std::string::npos;
    });
    EXPECT_EQ(of_3, renumbered) << "one line for each box typed, and none else";
    if (answers_.pressed == 0) continue;
    // The press came last, or was not made, saying so.
    const Made press{UserAction::Kind::press, answers_.pressed};
    const bool press_reached =
        !answers_.reached.empty() &&
        (answers_.reached.back().action == press ||
         (shows_report_later && std::any_of(answers_.reached.begin(), answers_.reached.end(),
                                            [&](const BehindAReport::Reached& r) { return r.action == press; })));
    std::string label = answers_.pressed_label;
    std::erase(label, '&');
    const bool said = std::any_of(answers_.lines.begin(), answers_.lines.end(), [&](const std::string& l) {
      return l.find(": not done, " + label) != std::string::npos;
    });
    EXPECT_TRUE(press_reached || said) << "the press of " << answers_.pressed << " (" << label
                                       << ") neither came last nor was said not done";
  }
  acf_limit_min_spikes = limit_spikes;
  acf_limit_snr = limit_snr;
}

}  // namespace
