// What a dialog says of an action while running work keeps the sorting
// state comes true. With the short demo open (its units as clusters; the
// sorted demo for Compare cluster pairs, whose units share channels, so
// that its list has pairs), each dialog a menu command opens in the
// development layout (where every dialog has its menu item), and each that
// a dialog opens for its work, is opened and driven as a person drives it:
// running work takes the state; every box gets a key, every control a
// person sets is changed, every command button is pressed, and the dialog
// is closed by its close box; the state is let go, and what the dialog
// said meanwhile (run log and message boxes) is checked against what
// followed, promise by promise:
// - "X was not done: press it again then" and "... press X again": button
//   X is there and enabled; "the choice of X was not made: make it again
//   then": control X is;
// - "X was not done, and the list choice waiting before it ends ...":
//   control X is greyed (a text that names a condition, "... when ...",
//   is left to the dialog's own tests);
// - "A waits for running work to let the sorting state go; it is made
//   then" and "P waits for running work to let the sorting state go: ...
//   first": A is made (no line says it was not), P's callback runs once
//   the state was let go (or, P having asked at the press to close the
//   dialog, the dialog closes), a closing closes the dialog;
// - "... closes when it has finished": the dialog closes;
// - "... once running work lets the sorting state go", "... are carried
//   out when it has finished": nothing of it is left waiting, the dialog
//   is no longer held, and no line says it was not made.
// - "X was not done, and ... waiting before it ends ...: from then on X
//   leaves the clusters as they are": the dialog said that X would take
//   the changes made over it back too, and X is there;
// - "... cluster N is shown when it has finished": cluster N is current;
// - "X: ... made before it ended ..." and "not done, X: it was withdrawn as
//   the dialog was told what changed over it": X is greyed, or its dialog
//   said that X leaves the clusters as they are.
// A text that promises in any other words fails the test: each promise a
// dialog makes is one of these. Compare cluster pairs first merges a pair
// and Realign realigns its cluster (with the state free), so that their
// Undo buttons are in use.
//
// The same promises are checked in situations of their own, each a table
// row: a choice of the person's own waiting before an Undo (Realign's
// two), a report waiting before an Undo or a Cancel (Compare cluster
// pairs, Post-processing, Manage clusters), two choices of the same
// control waiting (View, clean and split clusters), a second press while a
// closing waits, and a press made within the wait for the state.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "../core/lock_holder.h"
#include "change_control.h"
#include "sweeping_answers.h"
#include "acf/acf_settings.h"
#include "app/open_recording.h"
#include "app/reader_thread.h"
#include "core/cluster_arrays.h"
#include "core/method_names.h"
#include "core/state_lock.h"
#include "persistence/demo_variants.h"
#include "platform/dialog.h"
#include "platform/gui_thread.h"
#include "platform/run_log.h"
#include "platform/units.h"
#include "platform/workers.h"

using platform::Dialog;

namespace {

// Running work that keeps the sorting state, until it is let go.
std::shared_ptr<void> held_state() { return std::make_shared<HeldSortingState>(); }
// Running work that keeps the sorting state until a press waits for it (a
// command's wait for running work), and lets it go then.
std::shared_ptr<void> released_when_wanted() {
  return std::make_shared<LockHolder<int>>([] { return 0; }, LetGo::when_wanted);
}

// The words that make a text a promise of what will happen.
const char* const promise_words[] = {"again then",
                                     "once running work",
                                     "waits for running work",
                                     "waiting before it",
                                     "carried out when it has finished",
                                     "closes when it has finished",
                                     "is shown when it has finished",
                                     "made before it ended",
                                     "withdrawn as the dialog was told"};

std::string without_marks(std::string label) {
  std::erase(label, '&');
  const size_t a = label.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return label.substr(a, label.find_last_not_of(' ') - a + 1);
}

// The control a text names: a button, check box or radio button by its
// label (or with its group box before it, "Realign Templates' Undo"), a box
// by its name; 0 when none is so named.
int named_control(const Dialog& d, const std::string& name, bool button) {
  for (const platform::ControlTemplate& c : d.tmpl()->controls) {
    if (c.id == -1) continue;
    if (button != (c.kind == platform::ControlKind::push_button)) continue;
    const std::string label = without_marks(c.label);
    if (label == name || (!button && d.box_name(c.id) == name)) return c.id;
    const platform::ControlTemplate* group = c.group != 0 ? d.tmpl()->find(c.group) : nullptr;
    if (group && !label.empty()) {
      const std::string g = without_marks(group->label);
      if (name == g + "' " + label || name == g + "'s " + label) return c.id;
    }
  }
  return 0;
}

// In the dialog a command opens (the target), the person's actions above;
// what was said and what followed.
class Promises : public DialogSweep {
 public:
  // Made in the dialog first, with the state free.
  std::function<void(Dialog&)> before;
  // In place of the sweep: what the person does in the dialog, in a
  // situation of its own; it holds the state (in `held`) as it likes.
  std::function<void(Dialog&)> script;
  // What the person does in a dialog the script opens over the target (by
  // its template), in place of closing it at once.
  std::map<int, std::function<void(Dialog&)>> over;
  // The state held by the script, let go before the promises are checked.
  std::shared_ptr<void> held;
  // The promises kept and broken (with why), by kind, and all that was
  // said (run-log lines, then boxes).
  std::map<std::string, size_t> kept;
  std::vector<std::string> broken, said;

  void aim_at(int id, int in = 0, std::function<void(Dialog&)> opening = {},
              std::function<void(Dialog&)> first = {}) {
    DialogSweep::aim_at(id, in, std::move(opening));
    before = std::move(first);
    script = {};
    over.clear();
    held.reset();
    kept.clear();
    broken.clear();
    said.clear();
  }

  // The guided review that Begin starts in Guided Merge and Split asks of
  // each pair in a dialog of its own (the table drives that one by
  // itself): asked there, the review is finished (its close box would ask
  // again).
  void on_modal_dialog(Dialog& d) override {
    if (opened && d.template_id() != target && over.count(d.template_id())) {
      settle();
      over[d.template_id()](d);
      if (d.is_running()) d.close(2);
      return;
    }
    if (d.template_id() == ugm_question && target != ugm_question) {
      EXPECT_TRUE(platform::pump_until([&] { return d.is_enabled(ugm_finish_button); }, std::chrono::seconds(60)));
      d.user_press(ugm_finish_button);
      if (d.is_running()) d.close(ugm_finish_button);
      return;
    }
    DialogSweep::on_modal_dialog(d);
  }

 private:
  static constexpr int ugm_question = 143, ugm_finish_button = 1081;
  std::map<int, int> reached_after_;
  bool let_go_ = false;

  // A key into box c as a person types it: another number than it shows.
  static bool type_into(Dialog& d, const platform::ControlTemplate& c) {
    if (c.read_only || c.multiline) return false;
    const std::string text = d.get_text(c.id) == "3" ? "2" : "3";
    if (!d.user_type_text(c.id, text)) return false;
    d.user_finish_text(c.id);
    return true;
  }

  void work(Dialog& d) override {
    if (before) {
      before(d);
      EXPECT_TRUE(platform::pump_until([&] { return !state_free_actions_waiting() && !d.busy(); },
                                       std::chrono::seconds(60)));
      settle();
    }
    // The presses that reach their callbacks once the state was let go
    // (recorded for as long as the dialog runs).
    reached_after_.clear();
    let_go_ = false;
    for (const platform::ControlTemplate& c : d.tmpl()->controls)
      if (c.kind == platform::ControlKind::push_button && c.id != -1 && d.has_callback(c.id)) {
        platform::DialogCallback cb = d.callback(c.id);
        d.set_callback(c.id, [this, cb](Dialog& dd, int id, int type) {
          if (let_go_) ++reached_after_[id];
          cb(dd, id, type);
        });
      }
    platform::run_log_clear();
    boxes.clear();
    if (script) {
      script(d);
    } else {
      held = held_state();
      sweep(d);
    }
    let_go_ = true;
    held.reset();
    // Everything that waited has been made, and the work it started has
    // ended (twice: a choice made last may start a worker whose end posts
    // more).
    for (int pass = 0; pass < 2; ++pass) {
      EXPECT_TRUE(platform::pump_until(
          [&] { return !state_free_actions_waiting() && (!d.is_running() || !d.busy()); }, std::chrono::seconds(60)));
      settle();
    }
    std::vector<std::string> texts = platform::run_log_lines();
    const size_t n_lines = texts.size();
    texts.insert(texts.end(), boxes.begin(), boxes.end());
    check(d, texts, n_lines, reached_after_);
    said = texts;
  }

  // While the state is held: every control in use changed, every command
  // pressed, and the dialog closed by its close box.
  void sweep(Dialog& d) {
    const auto usable = [&d](const platform::ControlTemplate& c) {
      return d.is_running() && c.id != -1 && d.is_enabled(c.id) && d.control(c.id).visible;
    };
    for (const platform::ControlTemplate& c : d.tmpl()->controls) {
      if (!usable(c)) continue;
      if (c.kind == platform::ControlKind::edit)
        type_into(d, c);
      else if (sets_a_value(c))
        change_control(d, c);
    }
    // The commands (not a closing button: the close box comes last).
    for (const platform::ControlTemplate& c : d.tmpl()->controls)
      if (c.kind == platform::ControlKind::push_button && c.id != 1 && c.id != 2 && usable(c) &&
          d.has_callback(c.id))
        d.user_press(c.id);
    if (d.is_running()) d.user_cancel();
  }

  // Whether a run-log line says that `what` of the dialog was not done (a
  // second press refused while the closing it asked for waits leaves the
  // first to its closing).
  static bool said_not_done(const std::vector<std::string>& texts, size_t n_lines, const std::string& what) {
    for (size_t i = 0; i < n_lines; ++i)
      if ((texts[i].find(": not done, " + what + ":") != std::string::npos &&
           texts[i].find("closes when it has finished") == std::string::npos) ||
          texts[i].find("were not made") != std::string::npos)
        return true;
    return false;
  }

  void keep(bool ok, const std::string& kind, const std::string& text, const std::string& why) {
    if (ok)
      ++kept[kind];
    else
      broken.push_back("\"" + text + "\": " + why);
  }

  // Whether the dialog said that X's undo leaves the clusters as they are
  // (the copy withdrawn as the report reached it), and X is there while
  // the dialog runs.
  static bool leaves_clusters(const Dialog& d, const std::vector<std::string>& texts, const std::string& x) {
    const bool told = std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
      return t.find(x + " would take those changes back too") != std::string::npos;
    });
    const int id = named_control(d, x, true);
    return told && id != 0 && (!d.is_running() || d.is_enabled(id));
  }

  void check(Dialog& d, const std::vector<std::string>& texts, size_t n_lines, const std::map<int, int>& reached) {
    static const std::regex press_again(R"(([^;:]+) was not done: press it again then)");
    static const std::regex press_named_again(R"(press (.+) again$)");
    static const std::regex make_again(R"(the choice of (.+) was not made: make it again then)");
    static const std::regex greyed(R"(([^;:]+) was not (?:done|made), and .* waiting before it ends .*)");
    static const std::regex made_then(R"(^[^:]+: (.+) waits for running work to let the sorting state go; it is made then)");
    static const std::regex waits_first(R"(^[^:]+: (.+) waits for running work to let the sorting state go: .*)");
    static const std::regex left_then(R"(from then on (.+) leaves the clusters as they are$)");
    static const std::regex shown_then(R"((?:cluster|unit) +(\d+) is shown when it has finished)");
    static const std::regex ended_before(R"((?:^|: )([^;:]+) was not done: .* made before it ended )");
    static const std::regex ended_line(R"(not done, ([^:]+): .* made before it ended )");
    static const std::regex withdrawn(R"(not done, ([^:]+): it was withdrawn as the dialog was told)");
    std::smatch m;
    for (const std::string& t : texts) {
      if (std::none_of(std::begin(promise_words), std::end(promise_words),
                       [&](const char* w) { return t.find(w) != std::string::npos; }) &&
          !std::regex_search(t, press_named_again))
        continue;
      bool known = false;
      if (std::regex_search(t, m, left_then)) {
        known = true;
        keep(leaves_clusters(d, texts, m[1]), "leaves the clusters", t,
             "no such withdrawal was said, or no such button");
      } else if (std::regex_search(t, m, greyed)) {
        known = true;
        // A greying under a condition is the dialog's own tests' to check.
        if (t.find(" when ", t.find("waiting before it ends")) == std::string::npos) {
          const std::string name = without_marks(m[1]);
          const bool choice = name.starts_with("the choice of ");
          const int id = named_control(d, choice ? name.substr(14) : name, !choice);
          keep(id != 0 && !d.is_enabled(id), "greyed", t, id == 0 ? "no such control" : "it is enabled");
        }
      } else if (std::regex_search(t, m, press_again)) {
        known = true;
        const int id = named_control(d, without_marks(m[1]), true);
        keep(id != 0 && d.is_running() && d.is_enabled(id) && d.control(id).visible, "press it again", t,
             id == 0 ? "no such button" : "it cannot be pressed");
      } else if (std::regex_search(t, m, make_again)) {
        known = true;
        const int id = named_control(d, m[1], false);
        keep(id != 0 && d.is_running() && d.is_enabled(id) && d.control(id).visible, "make it again", t,
             id == 0 ? "no such control" : "it cannot be changed");
      } else if (std::regex_search(t, m, press_named_again)) {
        known = true;
        const int id = named_control(d, without_marks(m[1]), true);
        keep(id != 0 && d.is_running() && d.is_enabled(id) && d.control(id).visible, "press it again", t,
             id == 0 ? "no such button" : "it cannot be pressed");
      }
      if (std::regex_search(t, m, made_then)) {
        known = true;
        keep(!said_not_done(texts, n_lines, m[1]), "made then", t, "a line says it was not made");
      } else if (std::regex_search(t, m, waits_first)) {
        known = true;
        const std::string what = m[1];
        if (what.starts_with("the closing")) {
          keep(!d.is_running(), "closes then", t, "the dialog stays open");
        } else {
          // Made then: its callback runs once the state was let go, or,
          // having asked at the press to close the dialog, it closes.
          const int id = named_control(d, what, true);
          const auto r = reached.find(id);
          const bool made = (r != reached.end() && r->second > 0) || !d.is_running();
          keep(id != 0 && made && !said_not_done(texts, n_lines, what), "pressed then", t, "the press was not made");
        }
      }
      if (std::regex_search(t, m, shown_then)) {
        known = true;
        keep(current_cluster == std::stoi(m[1]), "shown then", t,
             "cluster " + std::to_string(current_cluster) + " is current");
      }
      if (std::regex_search(t, m, ended_before) || std::regex_search(t, m, ended_line) ||
          std::regex_search(t, m, withdrawn)) {
        known = true;
        const std::string name = without_marks(m[1]);
        const int id = named_control(d, name, true);
        keep(id != 0 && ((d.is_running() && !d.is_enabled(id)) || leaves_clusters(d, texts, name)), "ended before",
             t, id == 0 ? "no such button" : "it is in use");
      }
      if (t.find("closes when it has finished") != std::string::npos) {
        known = true;
        keep(!d.is_running(), "closes then", t, "the dialog stays open");
      }
      if (t.find("once running work lets the sorting state go") != std::string::npos ||
          t.find("are carried out when it has finished") != std::string::npos) {
        known = true;
        keep(!state_free_actions_waiting() && !(d.is_running() && d.busy()) &&
                 std::none_of(texts.begin(), texts.begin() + long(n_lines),
                              [](const std::string& l) {
                                return l.find("were not made") != std::string::npos ||
                                       l.find("kept the sorting state while the dialog was open") !=
                                           std::string::npos;
                              }),
             "carried out", t, "it was left waiting or not made");
      }
      if (!known) broken.push_back("\"" + t + "\": a promise in words this test does not know");
    }
  }
};

class WaitingTexts : public DemoCommandsTest<Promises> {
 protected:
  WaitingTexts() : DemoCommandsTest("bw_waiting_texts") {}
  void SetUp() override {
    DemoCommandsTest::SetUp();
    fill_method_name_tables();
  }

  void open_sorted_demo() {
    const std::string path = (folder_ / "sorted.tsf").string();
    ASSERT_TRUE(write_sorted_demo_recording(path));
    bool exists = false;
    open_recording_file(path, exists);
    ASSERT_EQ(last_read_outcome.load(), ReadOutcome::completed);
    ASSERT_GT(n_clusters, 2);
  }
};

TEST_F(WaitingTexts, EveryPromiseADialogMakesWhileTheStateIsBusyComesTrue) {
  // The development layout: every dialog has its menu item.
  release_version = false;
  const SettingsKept settings;
  const bool limit_spikes = acf_limit_min_spikes, limit_snr = acf_limit_snr;
  std::map<std::string, size_t> kept;
  for (const DialogCommand& c : every_dialog_command()) {
    SCOPED_TRACE(std::string(c.routine) + ", dialog " + std::to_string(c.dialog));
    const auto began = std::chrono::steady_clock::now();
    answers_.aim_at(0);
    // Compare on the sorted demo, whose units share channels: its list
    // holds pairs to step through.
    if (c.dialog == 109)
      open_sorted_demo();
    else
      open_demo(16);
    if (c.prepare) c.prepare();
    // Compare merges the pair on show first: its Undo is in use, and the
    // steps through the list are there to grey it.
    std::function<void(Dialog&)> first;
    if (c.dialog == 109) {
      first = [](Dialog& d) {
        d.user_press(1071);
        EXPECT_TRUE(d.is_enabled(1099) && d.is_enabled(1137)) << "no Undo, or no list to step through";
      };
    }
    // Realign realigns the cluster shown both ways: both its Undo buttons
    // are in use, and the cluster chosen meanwhile is there to end them.
    if (c.dialog == 119) {
      first = [](Dialog& d) {
        d.user_press(1014);
        d.user_press(1067);
        EXPECT_TRUE(d.is_enabled(1093) && d.is_enabled(1091)) << "no Undo in use";
      };
    }
    answers_.aim_at(c.dialog, c.within, c.opens, first);
    open_as_its_work_does(c);
    ASSERT_TRUE(answers_.opened) << "the dialog did not open";
    for (const std::string& b : answers_.broken) ADD_FAILURE() << "promise broken: " << b;
    if (!answers_.broken.empty())
      for (const std::string& t : answers_.said) std::cout << "  said: " << t << "\n";
    size_t n = 0;
    for (const auto& [kind, count] : answers_.kept) {
      kept[kind] += count;
      n += count;
    }
    std::cout << c.dialog << ": " << n << " promises kept ("
              << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began).count()
              << " s)\n";
    acf_limit_min_spikes = limit_spikes;
    acf_limit_snr = limit_snr;
  }
  // Each kind of promise was made somewhere, and kept.
  for (const char* kind : {"greyed", "press it again", "make it again", "made then", "pressed then", "closes then",
                           "carried out"}) {
    std::cout << kind << ": " << kept[kind] << "\n";
    EXPECT_GT(kept[kind], 0u) << kind;
  }
}

// The situations of their own, each a row: the dialog a command opens (on
// the sorted demo; in the development layout where `development`), what is
// made in it first with the state free, then what the person does while
// running work keeps the state (the script holds it), and what the dialog
// said then: every promise is checked as in the sweep, each kind named is
// kept at least once, and the texts named are said (and those not, not).
TEST_F(WaitingTexts, PromisesInTheirOwnSituationsComeTrue) {
  namespace v = view_ids;
  enum : int { realign = 119, compare = 109, post_process = 141, manage = 122, test_waveform = 137 };
  enum : int { realign_spinner = 1007, template_realign = 1014, event_realign = 1067, template_undo = 1093,
               event_undo = 1091, compare_merge = 1071, compare_undo = 1099, compare_list = 1137 };
  Promises& p = answers_;
  // Cluster 1 shown and realigned both ways: both Undo buttons in use.
  const auto realigned = [](Dialog& d) {
    d.user_set_int(realign_spinner, 1);
    d.user_press(template_realign);
    d.user_press(event_realign);
    EXPECT_TRUE(d.is_enabled(template_undo) && d.is_enabled(event_undo)) << "no Undo in use";
  };
  // View opened over the target (as its window's double click opens it)
  // deletes cluster 1 with the state free and closes while running work
  // keeps the state: the report of it waits.
  const auto view_deletes = [&p] {
    p.over[108] = [&p](Dialog& view) {
      view.user_set_int(v::cluster_spin, 1);
      view.user_press(v::delete_cluster);
      EXPECT_TRUE(platform::pump_until([] { return !state_free_actions_waiting(); }, std::chrono::seconds(60)));
      p.held = held_state();
      view.user_press(v::done);
      EXPECT_FALSE(view.is_running()) << "View did not close";
    };
    view_clean_split_clusters();
  };
  // The running work let go and the state taken again at once, before
  // what waits can run, by work that ends as soon as a press waits for it
  // (within the press's wait).
  const auto free_within_the_next_wait = [&p] {
    p.held.reset();
    p.held = released_when_wanted();
  };
  const auto hold = [&p] { p.held = held_state(); };
  struct Situation {
    const char* what;
    int dialog;
    const char* routine;
    bool development;
    std::function<void(Dialog&)> first, script;
    std::vector<const char*> kinds, said, not_said;
  };
  const Situation situations[] = {
      {"Realign: a cluster chosen waits before both Undo buttons", realign, "realign_dialog", false, realigned,
       [&](Dialog& d) {
         hold();
         d.user_set_int(realign_spinner, 3);
         d.user_press(template_undo);
         d.user_press(event_undo);
       },
       {"greyed"},
       {"Realign Templates' Undo was not done, and the choice of cluster   3 waiting before it ends the undo",
        "Realign Events' Undo was not done, and the choice of cluster   3 waiting before it ends the undo"},
       {"it was withdrawn as the dialog was told"}},
      {"Realign: Undo pressed behind a chosen cluster, the state free within its wait", realign, "realign_dialog",
       false, realigned,
       [&](Dialog& d) {
         p.held = released_when_wanted();
         d.user_set_int(realign_spinner, 3);
         d.user_press(event_undo);
       },
       {"ended before"},
       {"Realign: not done, Realign Events' Undo: the choice of cluster   3 made before it ended the undo"},
       {"it was withdrawn as the dialog was told"}},
      {"Realign: a second press while the closing waits", realign, "realign_dialog", false,
       [](Dialog& d) { d.user_set_int(realign_spinner, 1); },
       [&](Dialog& d) {
         hold();
         d.user_set_int(realign_spinner, 3);
         d.user_press(1);
         d.user_press(1);
         d.user_press(template_realign);
       },
       {"closes then", "pressed then"},
       {"Realign closes when it has finished, once Template/cluster set to 3 is made"},
       {"once it shows the clusters as they are"}},
      {"Compare cluster pairs: the report of View waits before Undo", compare, "compare_cluster_pairs_dialog", false,
       [](Dialog& d) { d.user_press(compare_merge); },
       [&](Dialog& d) {
         view_deletes();
         d.user_press(compare_undo);
       },
       {"greyed"},
       {"Undo was not done, and the report of what changed over it waiting before it ends the undo"},
       {"undo the edit when it has finished"}},
      {"Compare cluster pairs: Undo behind the report of View, the state free within its wait", compare,
       "compare_cluster_pairs_dialog", false, [](Dialog& d) { d.user_press(compare_merge); },
       [&](Dialog& d) {
         view_deletes();
         free_within_the_next_wait();
         d.user_press(compare_undo);
       },
       {"ended before"},
       {"Compare cluster pairs: not done, Undo: it was withdrawn as the dialog was told what changed over it"},
       {"undo the edit when it has finished"}},
      {"Post-processing: the report of View waits before Undo", post_process, "post_process_dialog", false, {},
       [&](Dialog& d) {
         view_deletes();
         d.user_press(2);
       },
       {"leaves the clusters"},
       {"Undo was not done, and the report of what changed over it waiting before it ends the undo: from then on "
        "Undo leaves the clusters as they are"},
       {"undo the changes when it has finished"}},
      {"Manage clusters: the report of View waits before Cancel", manage, "manage_clusters", true, {},
       [&](Dialog& d) {
         view_deletes();
         d.user_press(2);
       },
       {"leaves the clusters"},
       {"Cancel was not done, and the report of what changed over it waiting before it ends the undo: from then on "
        "Cancel leaves the clusters as they are"},
       {"undo the changes when it has finished"}},
      {"View: two clusters chosen one after the other wait", 108, "view_clean_split_clusters", false,
       [](Dialog& d) { d.user_set_int(v::cluster_spin, 1); },
       [&](Dialog& d) {
         hold();
         d.user_set_int(v::cluster_spin, 3);
         d.user_set_int(v::cluster_spin, 4);
         d.user_cancel();
       },
       {"shown then"},
       {"View, clean and split clusters: not closed: Running work is changing the sorting state; cluster   4 is shown "
        "when it has finished"},
       {}},
      {"Compare cluster pairs: a step through the list waits, Merge |< behind it", compare,
       "compare_cluster_pairs_dialog", false, {},
       [&](Dialog& d) {
         hold();
         d.user_set_int(compare_list, 2);
         d.user_press(compare_merge);
       },
       {"press it again", "carried out"},
       {"Merge |< was not done: press it again then",
        "Merge -|, Merge |<, Re-split, Undo, the Match method and OK wait at most half a second for them and are "
        "dropped past it"},
       {"refused"}},
      {"Make test waveform: the up-down of Template 2 waits", test_waveform, "make_test_waveform_dialog", true, {},
       [&](Dialog& d) {
         hold();
         d.user_set_int(1017, 2);
       },
       {"made then"},
       {"Make test waveform: Template 2 set to 2 waits for running work to let the sorting state go; it is made then"},
       {"add template 2 set to"}},
  };
  const SettingsKept settings;
  for (const Situation& c : situations) {
    SCOPED_TRACE(c.what);
    release_version = !c.development;
    answers_.aim_at(0);
    open_sorted_demo();
    answers_.aim_at(c.dialog, 0, {}, c.first);
    answers_.script = c.script;
    run(c.routine);
    ASSERT_TRUE(answers_.opened) << "the dialog did not open";
    for (const std::string& b : answers_.broken) ADD_FAILURE() << "promise broken: " << b;
    for (const char* kind : c.kinds) EXPECT_GT(answers_.kept[kind], 0u) << "no promise of the kind " << kind;
    const auto said = [&](const char* text) {
      return std::any_of(answers_.said.begin(), answers_.said.end(),
                         [&](const std::string& t) { return t.find(text) != std::string::npos; });
    };
    for (const char* text : c.said) EXPECT_TRUE(said(text)) << "not said: " << text;
    for (const char* text : c.not_said) EXPECT_FALSE(said(text)) << "said: " << text;
    if (HasFailure())
      for (const std::string& t : answers_.said) std::cout << "  said: " << t << "\n";
  }
}

}  // namespace
