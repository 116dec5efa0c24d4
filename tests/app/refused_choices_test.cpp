// A refused change of a control leaves it showing the value in use, in
// every dialog of both menu layouts. With the short demo open (its units as
// clusters), each dialog a menu command opens (and each that a dialog opens
// for its work) is opened through its command, and every check box, radio
// button, list, combo box, up-down, trackbar and scroll bar in use is
// changed as a person changes it, twice over:
// - with the dialog's own callbacks, while running work holds the sorting
//   state: no change alters the sorting state (events, clusters,
//   templates, pairs, marks, channel masks and noise) under the running
//   work, and one the dialog refuses (its box says "Running work is
//   changing the sorting state") leaves every control of the dialog
//   showing what it showed before. The Match method of Compare cluster
//   pairs (its choices waiting then), the Event detection dialog's noise
//   measure, Static/Dynamic and Mask are refused so;
// - with every callback of the dialog replaced by one that refuses as a
//   command refused while running work holds the state: the control, its
//   radio group and an up-down's box show the value in use already as the
//   refusal is said, and after it; taken instead, the change shows.
// Of the other templates, the help text and "Please wait ..." have no such
// control, and the HDF browser's lists are answered by a recording's
// reader (tests/formats).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../core/lock_holder.h"
#include "change_control.h"
#include "sweeping_answers.h"
#include "acf/acf_dialog.h"
#include "acf/acf_settings.h"
#include "app/settings_files.h"
#include "clustering/split_state.h"
#include "core/cluster_events.h"
#include "core/command_guards.h"
#include "core/method_names.h"
#include "core/open_dialogs.h"
#include "core/pair_settings.h"
#include "core/recording_model.h"
#include "core/split_settings.h"
#include "core/state_lock.h"
#include "detection/channel_noise.h"
#include "pairs/guided_merge_dialog.h"
#include "pairs/manual_split_dialog.h"
#include "pairs/merge_split_decision.h"
#include "persistence/state_dump.h"
#include "platform/dialog.h"
#include "platform/gui_thread.h"
#include "platform/units.h"
#include "review/cluster_view_dialog.h"

namespace fs = std::filesystem;
using platform::Dialog;

namespace {

constexpr const char* busy_refusal = "Running work is changing the sorting state";

// What every control a person sets shows: its value, or a box's text.
using Shown = std::map<int, std::string>;
Shown shown(const Dialog& d) {
  Shown s;
  for (const platform::ControlTemplate& c : d.tmpl()->controls)
    if (sets_a_value(c))
      s[c.id] = std::to_string(d.get_int(c.id));
    else if (c.kind == platform::ControlKind::edit && c.id != -1)
      s[c.id] = "\"" + d.get_text(c.id) + "\"";
  return s;
}

// The controls whose shown value differs.
std::string differences(const Shown& was, const Shown& now) {
  if (now.empty()) return " nothing read";
  std::string out;
  for (const auto& [id, v] : was) {
    const auto n = now.find(id);
    if (n == now.end()) {
      out += " control " + std::to_string(id) + " not read;";
      continue;
    }
    if (n->second == v) continue;
    out += " control " + std::to_string(id) + ": " + v + " -> " + n->second + ";";
  }
  return out;
}

// Puts `to` back as the program writes it (radio buttons cleared before
// the one that is set).
void write_back(Dialog& d, const Shown& to) {
  const Shown now = shown(d);
  for (const bool set : {false, true})
    for (const auto& [id, v] : to) {
      if (now.at(id) == v) continue;
      const platform::ControlTemplate* c = d.tmpl()->find(id);
      if (c->kind == platform::ControlKind::edit) {
        if (set) d.set_text(id, v.substr(1, v.size() - 2));
        continue;
      }
      if ((v != "0") == set) d.set_int(id, std::stoi(v));
    }
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The sorting state that only a holder of its lock changes.
std::string sorting_state(const fs::path& folder) {
  std::string s;
  using Writer = bool (*)(const std::string&, std::string&);
  for (const Writer write : {Writer(write_event_list_csv), Writer(write_cluster_summary), Writer(write_template_dump),
                             Writer(write_pair_dump), Writer(write_mark_dump)}) {
    const fs::path p = folder / "refused_choices_dump.txt";
    std::string error;
    s += write(p.string(), error) ? read_file(p) : "not written: " + error;
  }
  std::ostringstream channels;
  for (int32_t c = 1; c <= n_channels && c <= max_channels; ++c)
    channels << "channel " << c << " masked " << channel_masked[c] << " noise " << channel_noise[c] << "\n";
  return s + channels.str();
}

// The first line where two texts differ.
std::string first_difference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  const size_t from = a.rfind('\n', i) == std::string::npos ? 0 : a.rfind('\n', i) + 1;
  const auto line = [from](const std::string& t) { return t.substr(from, t.find('\n', from) - from); };
  return "\"" + line(a) + "\" became \"" + line(b) + "\"";
}

// In the dialog a command opens (the target), the two sweeps above.
class Refusals : public DialogSweep {
 public:
  fs::path folder;
  // The controls changed in each sweep, and those refused with the state
  // held.
  std::vector<int> changed_held, changed_refusing;
  std::set<int> refused_held;

  void aim_at(int id, int in = 0, std::function<void(Dialog&)> opening = {}) {
    DialogSweep::aim_at(id, in, std::move(opening));
    changed_held.clear();
    changed_refusing.clear();
    refused_held.clear();
  }

 private:
  bool refusing_ = false;
  Shown at_refusal_;

  // A change of control c as a person makes it; false when it has none
  // (c greyed or hidden among them).
  static bool change(Dialog& d, const platform::ControlTemplate& c) {
    if (!d.is_enabled(c.id) || !d.control(c.id).visible) return false;
    return change_control(d, c);
  }

  size_t busy_refusals() const {
    return size_t(std::count_if(boxes.begin(), boxes.end(),
                                [](const std::string& b) { return b.find(busy_refusal) != std::string::npos; }));
  }

  void work(Dialog& d) override {
    sweep_held(d);
    sweep_refusing(d);
  }

  // The dialog's own callbacks, with the state held by running work.
  void sweep_held(Dialog& d) {
    {
      HeldSortingState held;
      for (const platform::ControlTemplate& c : d.tmpl()->controls) {
        if (!sets_a_value(c)) continue;
        SCOPED_TRACE("held, control " + std::to_string(c.id) + " \"" + c.label + "\"");
        const Shown before = shown(d);
        const std::string state = sorting_state(folder);
        const size_t said = busy_refusals();
        if (!change(d, c)) continue;
        changed_held.push_back(c.id);
        const std::string now = sorting_state(folder);
        EXPECT_TRUE(now == state) << "changed the sorting state under the running work: "
                                  << first_difference(state, now);
        if (busy_refusals() == said) continue;
        refused_held.insert(c.id);
        const Shown after = shown(d);
        EXPECT_TRUE(after == before) << "refused, it shows what is not in use:" << differences(before, after);
      }
    }
    // What waited is made once the state is free.
    EXPECT_TRUE(platform::pump_until([&] { return !state_free_actions_waiting() && !d.busy(); },
                                     std::chrono::seconds(60)));
    settle();
  }

  // Every callback refuses, or (to see that the change shows) takes it.
  void sweep_refusing(Dialog& d) {
    for (const platform::ControlTemplate& c : d.tmpl()->controls)
      if (c.id != -1 && d.has_callback(c.id))
        d.set_callback(c.id, [this](Dialog& dd, int, int) {
          if (!refusing_) return;
          refuse_while_state_busy("make the change", "Refused choices");
          at_refusal_ = shown(dd);
        });
    for (const platform::ControlTemplate& c : d.tmpl()->controls) {
      if (!sets_a_value(c) || !d.has_callback(c.id)) continue;
      SCOPED_TRACE("refusing, control " + std::to_string(c.id) + " \"" + c.label + "\"");
      const Shown before = shown(d);
      refusing_ = false;
      if (!change(d, c)) continue;
      changed_refusing.push_back(c.id);
      EXPECT_FALSE(shown(d) == before) << "taken, the change does not show";
      write_back(d, before);
      ASSERT_TRUE(shown(d) == before) << "not written back:" << differences(before, shown(d));
      refusing_ = true;
      at_refusal_.clear();
      const size_t said = busy_refusals();
      EXPECT_TRUE(change(d, c));
      refusing_ = false;
      EXPECT_EQ(busy_refusals(), said + 1) << "the refusal was not said";
      EXPECT_TRUE(at_refusal_ == before) << "not put back before the refusal was said:"
                                         << differences(before, at_refusal_);
      const Shown after = shown(d);
      EXPECT_TRUE(after == before) << "refused, it shows what is not in use:" << differences(before, after);
      write_back(d, before);
    }
  }
};

class RefusedChoices : public DemoCommandsTest<Refusals> {
 protected:
  RefusedChoices() : DemoCommandsTest("bw_refused_choices") {}
  void SetUp() override {
    DemoCommandsTest::SetUp();
    fill_method_name_tables();
    answers_.folder = folder_;
  }
};

struct Command : DialogCommand {
  // Controls refused while running work holds the state, when changed,
  // and how many of them at least are changed.
  std::vector<int> refused = {};
  size_t least_refused = 0;
};

TEST_F(RefusedChoices, EveryRefusedChangeOfAnyDialogLeavesItsControlShowingTheValueInUse) {
  std::vector<Command> commands;
  for (const DialogCommand& c : every_dialog_command()) {
    Command with{c};
    if (c.dialog == 102) {
      // The noise measure, Static/Dynamic (the one of each not set) and
      // Mask.
      with.refused = {1001, 1003, 1031, 1033, 1069};
      with.least_refused = 3;
    } else if (c.dialog == 109) {
      // The method, chosen while the choices made before it wait.
      with.refused = {1018};
      with.least_refused = 1;
    }
    commands.push_back(with);
  }
  const bool limit_spikes = acf_limit_min_spikes, limit_snr = acf_limit_snr;
  // Each dialog begins with the settings as they are now, and they are
  // put back at the end.
  const std::vector<uint8_t> parameters = encode_parameter_file(), prefs = encode_prefs_file();
  size_t refused = 0, changed = 0;
  for (const bool release : {true, false}) {
    SCOPED_TRACE(release ? "release layout" : "development layout");
    for (const Command& c : commands) {
      SCOPED_TRACE(std::string(c.routine) + ", dialog " + std::to_string(c.dialog));
      release_version = release;
      decode_parameter_file(parameters);
      decode_prefs_file(prefs);
      answers_.aim_at(0);
      open_demo(16);
      if (c.prepare) c.prepare();
      answers_.aim_at(c.dialog, c.within, c.opens);
      open_as_its_work_does(c);
      ASSERT_TRUE(answers_.opened) << "the dialog did not open";
      // Each of those named that was changed was refused, and they were.
      size_t named = 0;
      for (int id : c.refused) {
        const auto& held = answers_.changed_held;
        if (std::find(held.begin(), held.end(), id) == held.end()) continue;
        ++named;
        EXPECT_TRUE(answers_.refused_held.count(id)) << "control " << id << " was not refused";
      }
      EXPECT_GE(named, c.least_refused);
      refused += answers_.refused_held.size();
      changed += answers_.changed_refusing.size();
      acf_limit_min_spikes = limit_spikes;
      acf_limit_snr = limit_snr;
    }
  }
  decode_parameter_file(parameters);
  decode_prefs_file(prefs);
  std::cout << changed << " changes refused by every callback, " << refused
            << " refused by the dialogs with the state held\n";
  EXPECT_GT(changed, 100u);
}

}  // namespace
