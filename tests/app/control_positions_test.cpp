// Nothing a dialog shows moves unless the user moves it. Every spin,
// up-down, trackbar and scroll bar of every dialog that a menu command of
// either menu layout opens (the development layout's commands are in the
// command table of every build) is walked through its range, on the sorted
// demo recording (with its pairs left to review) and on the demo recording.
// After each step the dialog is closed as a person closes it after work
// (Done where it has one, else button 1: OK, Exit, Finish) and opened
// again; after the walk it is opened three times more. Every opening must
// show every control where the dialog was closed, and the settings the two
// settings files keep must be the same bytes.
//
// The dialogs and their controls come from the menus and the dialog
// templates, so a dialog or control added later is walked without a change
// here. One walk step moves every control of the dialog to its next
// position; a range longer than 100 positions is sampled (its first and
// last 33 positions and 34 spread evenly between), so that no dialog takes
// more than about 100 openings per recording. The rules of what is not
// compared, and why:
// - a control disabled at the first opening is not moved (the user cannot
//   move it), and one whose range holds a single position is not walked;
// - a control disabled at the closing or at the opening shows no position
//   the user set (the pair list's spinner while the list is empty);
// - dialogs opened from inside the walked one (help, decisions, "Please
//   wait") are closed with their OK;
// - a control that the opening places whatever it was moved to (moved to
//   one end of its range and then to the other, it opens at one place both
//   times) is a step or a navigation control: the voltage record's coarse
//   and fine arrows, the detection dialog's channel and time sliders, the
//   display position the View dialog takes afresh from the cluster. Such
//   controls are walked apart from the others, and only the settings are
//   compared after them;
// - a control whose box shows its own position (a cluster or a channel
//   number, a count) stands for that number alone: no rule loses a step of
//   it, and where the opening puts it is the dialog's choice (a pair of two
//   different clusters);
// - two positions that stand for one setting (the time scale's steps
//   beyond single precision, a scroll of 1000 steps over a narrower
//   electrode in whole µm): where it was closed and where it opened, the
//   control leaves every setting, box and window picture alike, while at
//   the far end of its range something of them differs;
// - the display scales are set by hand (Preferences' autoscaling off: with
//   it on, every opening sets them afresh, as the user asked).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "scratch_program_folder.h"
#include "app/close_recording.h"
#include "app/command_table.h"
#include "app/frame_menus.h"
#include "app/open_recording.h"
#include "app/reader_thread.h"
#include "app/settings_files.h"
#include "autosort/autosort_dialog.h"
#include "autosort/status_lists.h"
#include "graphics/dialog_windows.h"
#include "conditioning/spectrum_settings.h"
#include "core/autosort_settings.h"
#include "core/cluster_arrays.h"
#include "core/display_settings.h"
#include "core/preferences.h"
#include "core/program_state.h"
#include "core/recording_model.h"
#include "core/review_settings.h"
#include "core/settings_guard.h"
#include "core/split_settings.h"
#include "core/template_settings.h"
#include "detection/detection_settings.h"
#include "numerics/sinc_interpolation.h"
#include "persistence/demo_recording.h"
#include "persistence/demo_variants.h"
#include "persistence/work_file_items.h"
#include "platform/gui_thread.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "platform/workers.h"
#include "resources.h"

namespace fs = std::filesystem;
using platform::ControlKind;
using platform::Dialog;

namespace {

constexpr int messages_dialog = 111;

bool is_position_control(ControlKind k) {
  return k == ControlKind::spin || k == ControlKind::trackbar || k == ControlKind::scroll_bar;
}

// The button a person closes the dialog with after work: Done where there
// is one, else button 1.
int closing_button(const Dialog& d) {
  for (const auto& c : d.tmpl()->controls)
    if (c.kind == ControlKind::push_button && c.label == "Done") return c.id;
  return 1;
}

// What the test compares between one closing and the next opening.
struct Snapshot {
  std::map<int, int> positions;
  std::vector<uint8_t> parameters, prefs;
  std::map<int, std::string> boxes;  // the texts of the dialog's boxes
  std::map<int, bool> enabled;       // the controls' enabled states
};

std::map<int, int> positions_of(const Dialog& d) {
  std::map<int, int> p;
  for (const auto& c : d.tmpl()->controls)
    if (is_position_control(c.kind)) p[c.id] = d.get_int(c.id);
  return p;
}

// The texts of the dialog's boxes.
std::map<int, std::string> boxes_of(const Dialog& d) {
  std::map<int, std::string> boxes;
  for (const auto& c : d.tmpl()->controls)
    if (c.kind == ControlKind::edit) boxes[c.id] = d.get_text(c.id);
  return boxes;
}
std::string trimmed(const std::string& t) {
  const size_t a = t.find_first_not_of(' '), b = t.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
}

// What a person sees of the program's state: the settings, the dialog's
// boxes and the pictures of the open windows.
struct Seen {
  std::vector<uint8_t> parameters, prefs;
  std::map<int, std::string> boxes;
  std::map<int, std::vector<uint32_t>> pictures;
  bool operator==(const Seen&) const = default;
};
Seen seen(const Dialog& d) {
  Seen s{encode_parameter_file(), encode_prefs_file(), boxes_of(d), {}};
  for (int unit : platform::open_units()) s.pictures[unit] = platform::copy_unit_canvas(unit).pixels;
  return s;
}

// The box that shows a control's setting: its buddy, or else an edit box
// just before it on its row of the template (0 when it has none).
int box_of(const Dialog& d, int id) {
  const platform::ControlTemplate* c = d.tmpl()->find(id);
  if (!c) return 0;
  if (c->buddy) return c->buddy;
  const platform::ControlTemplate* before = nullptr;
  for (const auto& e : d.tmpl()->controls)
    if (e.row == c->row && e.col < c->col && (!before || e.col > before->col)) before = &e;
  return before && before->kind == ControlKind::edit ? before->id : 0;
}

// The settings-file items whose bytes differ, by name.
std::string changed_items(const std::vector<uint8_t>& was, const std::vector<uint8_t>& now,
                          const std::vector<SettingsItemInfo>& layout) {
  std::string names;
  for (size_t k = 0; k < layout.size() && 4 * k + 4 <= std::min(was.size(), now.size()); ++k)
    if (!std::equal(was.begin() + std::ptrdiff_t(4 * k), was.begin() + std::ptrdiff_t(4 * k + 4),
                    now.begin() + std::ptrdiff_t(4 * k)))
      names += " " + layout[k].name;
  return names;
}

// The preferences `now` with the window places and sizes of `layout_from`:
// a dialog that lays out the windows it works with holds that arrangement
// in the window layout while it is open and gives it back when it closes,
// so an opening is compared by the layout it found.
std::vector<uint8_t> with_window_layout_of(std::vector<uint8_t> now, const std::vector<uint8_t>& layout_from) {
  const std::vector<SettingsItemInfo> layout = prefs_file_layout();
  for (size_t k = 0; k < layout.size() && 4 * k + 4 <= std::min(now.size(), layout_from.size()); ++k)
    if (layout[k].name.find("_win_") != std::string::npos)
      std::copy(layout_from.begin() + std::ptrdiff_t(4 * k), layout_from.begin() + std::ptrdiff_t(4 * k + 4),
                now.begin() + std::ptrdiff_t(4 * k));
  return now;
}

// The positions a walk visits of lo..hi: all of them, or (for a longer
// range) the first and last third of walk_steps and the rest spread evenly
// between.
constexpr int64_t walk_steps = 100;
std::vector<int> walk_positions(int lo, int hi) {
  std::vector<int> v;
  const int64_t n = int64_t(hi) - lo + 1;
  if (n <= walk_steps) {
    for (int p = lo; p <= hi; ++p) v.push_back(p);
    return v;
  }
  const int64_t ends = walk_steps / 3, between = walk_steps - 2 * ends;
  for (int p = lo; p < lo + ends; ++p) v.push_back(p);
  for (int64_t k = 1; k <= between; ++k) v.push_back(int(lo + ends + (n - 2 * ends) * k / (between + 1)));
  for (int p = int(hi - ends + 1); p <= hi; ++p) v.push_back(p);
  return v;
}

// Answers every question with its most cautious answer (Cancel, No, OK),
// cancels file dialogs, and hands the first dialog a command opens to the
// script of the opening.
class Walker : public platform::headless::Responder {
 public:
  std::function<void(Dialog&)> script;
  int walked_dialog = 0;  // template id of the dialog the command opened
  std::vector<std::string> questions;

  int on_message_box(const platform::MessageBoxRequest& r) override {
    questions.push_back(r.caption + ": " + r.text);
    const int buttons = r.flags & 0xF;
    if (buttons == platform::mb_ok_cancel || buttons == platform::mb_yes_no_cancel) return platform::answer_cancel;
    if (buttons == platform::mb_yes_no) return platform::answer_no;
    return platform::answer_ok;
  }
  platform::FileDialogAnswer on_file_dialog(const platform::FileDialogRequest&) override { return {}; }
  bool on_choose_colour(uint32_t&) override { return false; }

  bool walked_one = false;  // the command has opened its dialog

  void on_modal_dialog(Dialog& d) override {
    const int t = d.template_id();
    if (t == messages_dialog || depth_ > 0 || walked_one) {
      // A recording being read, or a dialog opened from inside the one
      // walked: closed with its OK once its work is done.
      EXPECT_TRUE(platform::pump_until([&] { return !d.busy() && d.is_enabled(1); }, std::chrono::seconds(120)))
          << "dialog " << t;
      if (d.has_control(1))
        d.user_press(1);
      else
        d.user_cancel();
      if (d.is_running()) d.close(1);
      return;
    }
    ++depth_;
    walked_one = true;
    walked_dialog = t;
    // The work the opening started (the pair list of Compare cluster
    // pairs) ends first, as a person waits for it: its worker, then its
    // end on the GUI thread, which gives the controls back.
    EXPECT_TRUE(platform::wait_for_workers(120000)) << "dialog " << t;
    EXPECT_TRUE(platform::pump_until([&] { return !d.busy(); }, std::chrono::seconds(120))) << "dialog " << t;
    if (script) script(d);
    EXPECT_TRUE(platform::wait_for_workers(120000)) << "dialog " << t;
    EXPECT_TRUE(platform::pump_until([&] { return !d.busy(); }, std::chrono::seconds(120))) << "dialog " << t;
    if (d.is_running()) d.user_press(closing_button(d));
    if (d.is_running()) d.user_cancel();
    if (d.is_running()) d.close(1);
    --depth_;
  }

 private:
  int depth_ = 0;
};

// Every command routine of the menus and toolbar of both layouts.
std::vector<std::string> all_routines() {
  std::set<std::string> routines;
  auto add = [&](const std::vector<platform::Menu>& menus) {
    for (const platform::Menu& m : menus)
      for (const platform::MenuItem& it : m.items)
        if (!it.separator && !it.routine.empty() && command_available(it.routine)) routines.insert(it.routine);
  };
  add({build_file_menu({})});
  add(build_other_menus(true));
  add(build_other_menus(false));
  for (const platform::ToolButton& b : build_toolbar())
    if (!b.routine.empty() && command_available(b.routine)) routines.insert(b.routine);
  return {routines.begin(), routines.end()};
}

// The commands that open no dialog with a control to walk, with what they
// open instead (the dialog's template; 0 for none that waits for the user:
// a file dialog, a question, or nothing at all). The walk leaves them out;
// CommandsWithoutAWalk checks each.
struct Unwalked {
  const char* routine;
  int dialog;
  const char* what;
};
const Unwalked commands_without_a_walk[] = {
    {"auto_arrange_windows", 0, "arranges the open windows"},
    {"cascade_windows", 0, "arranges the open windows"},
    {"close_file_menu", 0, "closes the recording"},
    {"convert_channels_to_clusters", 0, "makes the clusters at once"},
    {"copy_selection_to_clipboard", 0, "copies the selected region"},
    {"exit_program", 0, "asks whether to save the state"},
    {"export_event_noise", 0, "a file dialog"},
    {"export_feature_matrices", 0, "a file dialog"},
    {"export_lfp_tsf", 0, "a file dialog"},
    {"export_spike_files_dialog", 130, "formats and options: lists, check boxes and buttons"},
    {"import_ptcs_events", 0, "a file dialog"},
    {"make_status_lists_dialog", 145, "counts and a progress bar"},
    {"open_recording_menu", 0, "a file dialog"},
    {"open_work_file_menu", 0, "a file dialog"},
    {"print_window", 0, "prints the active window"},
    {"recalculate_templates", 0, "makes the templates at once"},
    {"save_bitmap", 0, "a file dialog"},
    {"save_work_file_menu", 0, "a file dialog"},
    {"select_window_region", 0, "starts the selection of a region"},
    {"show_about_box", 155, "texts and buttons"},
    {"show_getting_started", 0, "opens the page"},
    {"show_messages_dialog", 0, "the Messages dialog, which the walk closes as that of a reading"},
    {"sorting_summary_dialog", 151, "read-only boxes, a table and the buttons that sort it"},
    {"test_decisions", 0, "writes its two files"},
};
void PrintTo(const Unwalked& u, std::ostream* os) { *os << u.routine; }

// The commands the walk takes: every command but those of the table.
std::vector<std::string> walked_routines() {
  std::vector<std::string> walked;
  for (const std::string& r : all_routines()) {
    bool listed = false;
    for (const Unwalked& u : commands_without_a_walk) listed = listed || r == u.routine;
    if (!listed) walked.push_back(r);
  }
  return walked;
}

// The program with the demo recordings, as the tests below open them.
class DialogsOnTheDemo : public ::testing::Test {
 protected:
  ScratchProgramFolder scratch_{"bw_control_positions"};
  const fs::path folder_ = scratch_.path();

  void SetUp() override {
    saved_parameters_ = encode_parameter_file();
    saved_prefs_ = encode_prefs_file();
    // One thread: the loops of the dialogs' redraws are short, and idle
    // threads of a team would only spin between them.
    saved_thread_limit_ = platform::openmp_thread_limit();
    platform::set_openmp_thread_limit(1);
    resources::register_dialog_templates();
    platform::set_front_end(&fe_);
    install_format_readers();
    // The windows laid out as the program lays them out; the preferences
    // each opening found, before its dialog laid them out.
    saved_watcher_ = platform::set_dialog_watcher({[this](Dialog& d) {
                                                     if (prefs_when_shown_.empty())
                                                       prefs_when_shown_ = encode_prefs_file();
                                                     arrange_dialog_windows(d);
                                                   },
                                                   dialog_windows_closed});
    // A command that writes into the current folder (Review > Test
    // decisions) writes into the scratch folder, which goes at the end.
    saved_current_ = fs::current_path();
    fs::current_path(folder_);
  }
  void TearDown() override {
    platform::wait_for_workers(30000);
    close_recording();
    platform::set_front_end(nullptr);
    platform::set_dialog_watcher(saved_watcher_);
    fs::current_path(saved_current_);
    restore_settings();
    platform::set_openmp_thread_limit(platform::processor_count());
    platform::set_openmp_thread_limit(saved_thread_limit_);
  }

  // The settings as the test found them, with the interpolation kernel
  // made from them: a walk of the Sorting strategy dialog leaves the
  // kernel of the last depth and width it set, and the templates and pair
  // measures of the next test would be made with it.
  void restore_settings() {
    decode_parameter_file(saved_parameters_);
    decode_prefs_file(saved_prefs_);
    make_sinc_kernel();
  }

  // The demo recording, or the sorted demo recording, in memory (and the
  // settings as the test found them).
  void open_demo(bool sorted) {
    close_recording();
    restore_settings();
    const std::string path = (folder_ / (sorted ? "sorted_demo.tsf" : "demo.tsf")).string();
    ASSERT_TRUE(sorted ? write_sorted_demo_recording(path) : write_demo_recording(path));
    bool exists = false;
    open_recording_file(path, exists);
    ASSERT_EQ(last_read_outcome.load(), ReadOutcome::completed);
    ASSERT_GE(n_clusters, 2);
    // Scales set by hand: with autoscaling on, every opening sets the
    // display scales afresh, as the user asked.
    autoscale_voltage_and_positions = false;
    autoscale_pc_display = false;
    // The sorted recording's pairs, for the dialogs that review them: the
    // distinctness thresholds as low as the Strategy dialog sets them, so
    // that the pairs sharing channels are left to review.
    if (sorted) {
      distinct_overlap_threshold = 0.001f;
      distinct_correlation_threshold = -1.0f;
      ASSERT_TRUE(make_status_lists());
      ASSERT_GT(count_pairs_to_examine(), 0);
    }
  }

  // Opens the dialog of the command once with the script, and returns once
  // the command has finished.
  void open_with(const std::function<void(Dialog&)>& script) {
    walker_.script = script;
    walker_.walked_dialog = 0;
    walker_.walked_one = false;
    prefs_when_shown_.clear();
    command_action(routine_, routine_)();
    platform::wait_for_workers(30000);
    walker_.script = nullptr;
  }

  // The first opening of the command: the template of the dialog it opens
  // for the user (0 for none: a file dialog, a question or nothing), and
  // the controls of it that a walk moves (enabled and shown, with a range
  // of more than one position).
  struct Control {
    int id, lo, hi;
  };
  struct FirstOpening {
    int dialog = 0;
    std::vector<Control> controls;
  };
  FirstOpening first_opening() {
    FirstOpening o;
    open_with([&](Dialog& d) {
      for (const auto& c : d.tmpl()->controls) {
        if (!is_position_control(c.kind) || !d.is_enabled(c.id) || !d.control(c.id).visible) continue;
        int lo = 0, hi = 0;
        d.get_range(c.id, lo, hi);
        if (lo != hi) o.controls.push_back({c.id, std::min(lo, hi), std::max(lo, hi)});
      }
    });
    o.dialog = walker_.walked_dialog;
    return o;
  }

  std::string routine_;  // the command open_with runs

  std::vector<uint8_t> saved_parameters_, saved_prefs_;
  int saved_thread_limit_ = 0;
  fs::path saved_current_;
  platform::DialogWatcher saved_watcher_;
  std::vector<uint8_t> prefs_when_shown_;  // at the first dialog of the opening on the screen
  Walker walker_;
  platform::headless::HeadlessFrontEnd fe_{&walker_};
};

class ControlPositions : public DialogsOnTheDemo, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    DialogsOnTheDemo::SetUp();
    routine_ = GetParam();
  }
  // Walks the dialog of the command; false when it opens none with a
  // control to walk.
  bool walk(const std::string& recording);
};

bool ControlPositions::walk(const std::string& recording) {
  SCOPED_TRACE(recording);
  // The first opening: which controls the dialog has.
  const FirstOpening first = first_opening();
  const int dialog = first.dialog;
  const std::vector<Control>& controls = first.controls;
  if (dialog == 0 || controls.empty()) return false;

  // Which controls the opening puts back: each is moved to one end of its
  // range and then to the other, and when the next openings show it at the
  // same place both times, the opening places it whatever it was moved to
  // (from other state, as the unit after the one chosen).
  std::set<int> steps_only;
  {
    std::vector<std::pair<size_t, int>> moves;  // control index, position
    for (size_t i = 0; i < controls.size(); ++i) {
      moves.push_back({i, controls[i].lo});
      moves.push_back({i, controls[i].hi});
    }
    std::map<size_t, std::vector<int>> opened_at;
    for (size_t m = 0; m <= moves.size(); ++m) {
      open_with([&](Dialog& d) {
        if (m > 0) opened_at[moves[m - 1].first].push_back(d.get_int(controls[moves[m - 1].first].id));
        if (m < moves.size()) d.user_set_int(controls[moves[m].first].id, moves[m].second);
      });
    }
    for (const auto& [i, at] : opened_at)
      if (at.size() == 2 && at[0] == at[1]) steps_only.insert(controls[i].id);
  }

  struct Moved {
    size_t step;
    int control, closed, opened;
  };
  std::vector<Moved> moved;
  std::vector<std::string> setting_faults;
  // One phase of the walk: opening k moves every control of the phase to
  // the k-th position of its walk (in the order of the template), and the
  // opening after it must show the settings (and, in the first phase, the
  // positions of the controls that are not steps) as they were closed.
  auto phase = [&](bool settings_phase) {
    std::vector<Control> walked;
    for (const Control& c : controls)
      if (steps_only.count(c.id) == settings_phase) walked.push_back(c);
    if (walked.empty()) return;
    std::map<int, std::vector<int>> walks;
    size_t steps = 0;
    for (const Control& c : walked) {
      walks[c.id] = walk_positions(c.lo, c.hi);
      steps = std::max(steps, walks[c.id].size());
    }
    Snapshot expected;
    bool have_expected = false;
    for (size_t k = 0; k < steps + 3; ++k) {
      open_with([&](Dialog& d) {
        if (have_expected) {
          const std::vector<uint8_t> parameters = encode_parameter_file();
          const std::vector<uint8_t> prefs = prefs_when_shown_.empty()
                                                 ? encode_prefs_file()
                                                 : with_window_layout_of(encode_prefs_file(), prefs_when_shown_);
          if (parameters != expected.parameters || prefs != expected.prefs)
            setting_faults.push_back("after walk step " + std::to_string(k - 1) + " the next opening changed" +
                                     changed_items(expected.parameters, parameters, parameter_file_layout()) +
                                     changed_items(expected.prefs, prefs, prefs_file_layout()));
          for (const auto& [id, p] : expected.positions) {
            if (settings_phase || steps_only.count(id) || d.get_int(id) == p) continue;
            // A control disabled then or now (an empty list's spinner) shows
            // no position the user could have set.
            if (!expected.enabled.at(id) || !d.is_enabled(id)) continue;
            const int opened = d.get_int(id), box = box_of(d, id);
            // A control whose box showed its own position (a cluster or
            // channel number, a count) stands for that number alone: no
            // rule can lose a step of it, and where the opening puts it is
            // the dialog's choice (a pair of two different clusters).
            if (box != 0 && trimmed(expected.boxes.at(box)) == std::to_string(p)) continue;
            // Two positions that stand for one setting (the steps of the
            // voltage record's time scale beyond single precision, the
            // sorted waveforms' scroll over an electrode narrower than its
            // 1000 steps): where it was closed and where it opened, the
            // control leaves every setting, box and window alike, and it
            // is seen to work at all: at the far end of its range
            // something of them differs.
            int lo = 0, hi = 0;
            d.get_range(id, lo, hi);
            d.user_set_int(id, opened);
            const Seen at_opened = seen(d);
            d.user_set_int(id, p);
            const Seen at_closed = seen(d);
            d.user_set_int(id, p - lo > hi - p ? lo : hi);
            if (!(at_opened == at_closed) || seen(d) == at_closed) moved.push_back({k - 1, id, p, opened});
            d.user_set_int(id, p);  // as it was closed, for the openings still to come
          }
        }
        if (k >= steps) return;
        for (const Control& c : walked) {
          const std::vector<int>& w = walks[c.id];
          d.user_set_int(c.id, w[std::min(k, w.size() - 1)]);
        }
        expected.positions = positions_of(d);
        expected.boxes = boxes_of(d);
        for (const auto& [id, p] : expected.positions) expected.enabled[id] = d.is_enabled(id);
      });
      expected.parameters = encode_parameter_file();
      expected.prefs = encode_prefs_file();
      have_expected = true;
    }
  };
  phase(false);
  phase(true);

  std::ostringstream report;
  std::map<int, int> per_control;
  for (const Moved& m : moved) {
    if (++per_control[m.control] > 12) continue;
    report << "dialog " << dialog << ", walk step " << m.step << ": control " << m.control << " closed at "
           << m.closed << " and opened at " << m.opened << "\n";
  }
  EXPECT_TRUE(moved.empty()) << moved.size() << " positions moved\n" << report.str();
  std::ostringstream settings;
  for (size_t i = 0; i < std::min<size_t>(setting_faults.size(), 20); ++i) settings << setting_faults[i] << "\n";
  EXPECT_TRUE(setting_faults.empty()) << setting_faults.size() << " openings changed a setting\n" << settings.str();
  return true;
}

TEST_P(ControlPositions, OpenWhereTheyWereLeft) {
  // The sorted recording first: its pairs to review are made while every
  // setting is as the test found it.
  open_demo(true);
  if (HasFatalFailure()) return;
  const bool on_sorted = walk("on the sorted demo recording");
  open_demo(false);
  if (HasFatalFailure()) return;
  const bool on_demo = walk("on the demo recording");
  EXPECT_TRUE(on_demo || on_sorted) << "the command opens no dialog with a control to walk: list it in "
                                       "commands_without_a_walk with what it opens";
}

// Each command left out of the walk opens what the table says, on the
// sorted demo recording and on the demo recording, and nothing of it is a
// control the walk would move. A command that comes to open a dialog with
// such a control fails here, and is walked once it leaves the table.
class CommandsWithoutAWalk : public DialogsOnTheDemo, public ::testing::WithParamInterface<Unwalked> {
 protected:
  void SetUp() override {
    DialogsOnTheDemo::SetUp();
    routine_ = GetParam().routine;
  }
};

TEST_P(CommandsWithoutAWalk, OpenNoDialogWithAControlToWalk) {
  const Unwalked& u = GetParam();
  const std::vector<std::string> routines = all_routines();
  ASSERT_TRUE(std::find(routines.begin(), routines.end(), u.routine) != routines.end())
      << u.routine << " is no command of the menus or the toolbar";
  for (bool sorted : {true, false}) {
    SCOPED_TRACE(sorted ? "on the sorted demo recording" : "on the demo recording");
    open_demo(sorted);
    if (HasFatalFailure()) return;
    const FirstOpening o = first_opening();
    EXPECT_EQ(o.dialog, u.dialog) << u.what;
    for (const Control& c : o.controls)
      ADD_FAILURE() << "dialog " << o.dialog << " has control " << c.id << " to walk (" << c.lo << ".." << c.hi
                    << "): walk it (take " << u.routine << " out of commands_without_a_walk)";
  }
}

// The cases the walk meets only by chance, with the positions worked by
// hand. Each routine's dialog is opened on the sorted demo recording (20
// kHz), with a setting or a typed number the old double-precision or
// truncating rules put a step low.
class PositionCases : public DialogsOnTheDemo {
 protected:
  // The values the cases set that no settings file keeps.
  void SetUp() override {
    DialogsOnTheDemo::SetUp();
    saved_gammas_ = {spectrum_gamma, template_image_gamma};
    saved_start_ = spectrum_start_sample;
  }
  void TearDown() override {
    DialogsOnTheDemo::TearDown();
    spectrum_gamma = saved_gammas_[0];
    template_image_gamma = saved_gammas_[1];
    spectrum_start_sample = saved_start_;
  }
  std::array<float, 2> saved_gammas_{};
  int32_t saved_start_ = 1;

  // Opens the dialog of routine, runs the script in it.
  void in_dialog(const std::string& routine, const std::function<void(Dialog&)>& script) {
    routine_ = routine;
    bool ran = false;
    open_with([&](Dialog& d) {
      ran = true;
      script(d);
    });
    EXPECT_TRUE(ran) << routine << " opened no dialog";
  }
};

// A number typed into a box moves its control to the position the box's
// rule gives in single precision: 0.7 is 0.69999999 there, and 10 times it
// is 7.0 (in double precision 6.99999988, cut to 6); 0.35 x 20 is 7.0, 0.35
// x 10 + 0.5 is 4.0, 0.35 ms at 20 kHz is 7000 / 1000 = 7 samples, 0.175 ms
// is 3500 / 1000 + 0.5 = 4 samples, 0.04 x 100 is 4.0.
TEST_F(PositionCases, TypedNumbersGiveTheirPositionsInSinglePrecision) {
  open_demo(true);
  if (HasFatalFailure()) return;
  struct Case {
    const char* routine;
    std::function<void(Dialog&)> prepare;  // what a person does first
    int box;
    const char* typed;
    int control, position;
  };
  const Case cases[] = {
      // Post-process: the score threshold, trunc(10 x).
      {"post_process_dialog", nullptr, 1056, "0.7", 1011, 7},
      // Autosort: the overlap, trunc(100 x); the variable threshold with
      // detection not skipped, trunc(10 x + 0.5).
      {"autosort_dialog", nullptr, 1054, "0.04", 1043, 4},
      {"autosort_dialog",
       [](Dialog& d) {
         d.user_press(1209);  // detection not skipped
         d.user_select(1018, 2);  // Variable
       },
       1004, "0.35", 1007, 4},
      // Event detection: the multiple and the masking level, trunc(10 x);
      // the lockout time, trunc(x fs / 1000); with proto-event clustering
      // the temporal sigma, the same; with method 3 the window width,
      // trunc(x fs / 1000 + 0.5).
      {"event_detection_dialog", [](Dialog& d) { d.user_set_int(1042, 1); }, 1030, "0.7", 1011, 7},
      {"event_detection_dialog", nullptr, 1111, "0.7", 1119, 7},
      {"event_detection_dialog", [](Dialog& d) { d.user_set_int(1211, 1); }, 1054, "0.35", 1217, 7},
      {"event_detection_dialog", [](Dialog& d) { d.user_set_int(1233, 1); }, 1027, "0.35", 1218, 7},
      {"event_detection_dialog", [](Dialog& d) { d.user_select(1018, 3); }, 1057, "0.175", 1058, 4},
      // Manage clusters: the S/N limit, trunc(20 x).
      {"manage_clusters", nullptr, 1037, "0.35", 1119, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.routine) + ": \"" + c.typed + "\" into " + std::to_string(c.box));
    in_dialog(c.routine, [&c](Dialog& d) {
      if (c.prepare) c.prepare(d);
      ASSERT_TRUE(d.is_enabled(c.box));
      ASSERT_TRUE(d.user_set_text(c.box, c.typed));
      EXPECT_FALSE(d.is_refused(c.box)) << d.refusal(c.box);
      EXPECT_EQ(d.get_int(c.control), c.position);
    });
  }
  EXPECT_EQ(detection_window_width, 4);
}

// A setting that a position stands for opens at that position and keeps
// its value, at every opening, where the rule's own position falls a step
// short (the rule worked by hand in single precision after each case).
TEST_F(PositionCases, OpeningKeepsThePositionThatStandsForTheSetting) {
  open_demo(true);
  if (HasFatalFailure()) return;
  struct Case {
    const char* routine;
    float* setting;
    float value;  // the value of the position
    int control, position;
  };
  const Case cases[] = {
      // Guided merge (while the recording has pairs to review): 0.2 x
      // 1.1040895^12 = 0.656268 gives trunc(50 + 7 log2(3.28134)) =
      // trunc(61.99999) = 61.
      {"guided_merge_dialog", &pixels_per_uv, 0.2f * std::pow(1.1040895f, 12.0f), 1036, 62},
      // View: the threshold 7 x 0.1 gives trunc(10 x 0.7) = 7 in single
      // precision (6 in double); the sigma 1.75 of position 9 gives
      // trunc(ln(0.35) / 0.0953102 + 20.001) = trunc(8.986) = 8; the scale
      // 0.53 gives trunc(52.99999) = 52; the PC scale 0.29875 of position
      // 1 gives trunc(0.99999) = 0.
      {"view_clean_split_clusters", &mark_threshold, 7 * 0.1f, 1011, 7},
      {"view_clean_split_clusters", &fixed_split_sigma, 1.75f, 1036, 9},
      {"view_clean_split_clusters", &pixels_per_uv, 0.53f, 1058, 53},
      {"view_clean_split_clusters", &pc_display_scale, 9.75f / 200.0f + 0.25f, 1063, 1},
      // Strategy: the thresholds 0.53 and 0.59 give 52 and 58, the
      // correlation -0.53 gives -52, the realignment window 1.05 gives 104,
      // the overlaps 0.251 and 0.506 give 250 and 505.
      {"sorting_strategy_dialog", &template_channel_threshold1, 0.53f, 1036, 53},
      {"sorting_strategy_dialog", &template_channel_threshold1, 0.59f, 1036, 59},
      {"sorting_strategy_dialog", &distinct_correlation_threshold, -0.53f, 1113, -53},
      {"sorting_strategy_dialog", &realignment_window_ms, 1.05f, 1007, 105},
      {"sorting_strategy_dialog", &distinct_overlap_threshold, 0.251f, 1119, 251},
      {"sorting_strategy_dialog", &distinct_overlap_threshold, 0.506f, 1119, 506},
      // Autosort: the variable multiple 4.1 gives trunc(41.0) = 41 in single
      // precision (40 in double), the overlap 0.04 gives 4 (3 in double),
      // the PC scale of position 1 gives 0.
      {"autosort_dialog", &threshold_noise_multiple, 4.1f, 1007, 41},
      {"autosort_dialog", &distinct_overlap_threshold, 0.04f, 1043, 4},
      {"autosort_dialog", &pc_display_scale, 9.75f / 200.0f + 0.25f, 1061, 1},
      // Preferences, Compare cluster pairs: the µV scale 0.53 gives 52; the
      // PC scale of position 1 gives 0.
      {"preferences_dialog", &pixels_per_uv, 0.53f, 1187, 53},
      {"compare_cluster_pairs_dialog", &pixels_per_uv, 0.53f, 1119, 53},
      {"compare_cluster_pairs_dialog", &pc_display_scale, 9.75f / 200.0f + 0.25f, 1201, 1},
      // HP spectrum: the gamma 6 - 2 / 20 = 5.9000001 gives trunc(1.99999)
      // = 1. Template image: the gamma 1 / 20 + 1 = 1.04999995 gives 1.
      {"hp_spectrum_dialog", &spectrum_gamma, 6.0f - 2.0f / 20.0f, 1061, 2},
      {"view_template_image", &template_image_gamma, 1.0f / 20.0f + 1.0f, 1005, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.routine) + " " + std::to_string(c.control) + " at " + std::to_string(c.position));
    threshold_mode = 0;
    *c.setting = c.value;
    for (int opening = 1; opening <= 3; ++opening)
      in_dialog(c.routine, [&c](Dialog& d) { EXPECT_EQ(d.get_int(c.control), c.position); });
    EXPECT_EQ(*c.setting, c.value);
  }
}

// The template window's spinners on whole samples at 25, 24.414, 30 and
// 44.1 kHz: every position from -100 to 100 comes back with its window
// (the rule trunc(rate x (p x 1000 / rate) / 1000) loses 6, 26, 2 and 14 of
// them: at 30 kHz 63 gives 62 and -63 gives -62).
TEST_F(PositionCases, TemplateWindowKeepsItsSamples) {
  const int32_t saved_rate = sampling_frequency;
  const float saved_start = template_window_start_ms, saved_end = template_window_end_ms;
  struct Rate {
    int32_t hz;
    int short_of_a_step;
  };
  for (const Rate r : {Rate{25000, 6}, Rate{24414, 26}, Rate{30000, 2}, Rate{44100, 14}}) {
    SCOPED_TRACE(r.hz);
    sampling_frequency = r.hz;
    int short_of_a_step = 0;
    for (int32_t p = 1; p <= 100; ++p) {
      const float start = float(-p) * 1000.0f / float(r.hz), end = float(p) * 1000.0f / float(r.hz);
      short_of_a_step += int(std::trunc(float(r.hz) * start / 1000.0f)) != -p;
      short_of_a_step += int(std::trunc(float(r.hz) * end / 1000.0f)) != p;
      template_window_start_ms = start;
      template_window_end_ms = end;
      Dialog d;
      ASSERT_TRUE(d.init(136));
      fill_autosort_dialog(d);
      EXPECT_EQ(d.get_int(1011), -p);
      EXPECT_EQ(d.get_int(1216), p);
      EXPECT_EQ(template_window_start_ms, start);
      EXPECT_EQ(template_window_end_ms, end);
    }
    EXPECT_EQ(short_of_a_step, r.short_of_a_step);
  }
  sampling_frequency = saved_rate;
  template_window_start_ms = saved_start;
  template_window_end_ms = saved_end;
  set_template_length();
}

// The HP spectrum's time trackbar on a record of 6,000,000 samples, where
// p x 6,000,000 / 500 passes 2^24: position 359 stands for the start
// trunc(4308000 + 1) computed in single precision, 4308000, and the rule
// trunc((4308000 - 1) x 500 / 6000000) = trunc(358.99992) gives 358; the
// dialog opens at 359 with the start kept.
TEST_F(PositionCases, SpectrumTimeOnALongRecording) {
  SyntheticProbeRecording r;
  r.seconds = 300;
  r.sites = {{0.0, 0.0}, {0.0, 50.0}};
  const std::string path = (folder_ / "long.tsf").string();
  ASSERT_TRUE(write_synthetic_probe_recording(path, r));
  bool exists = false;
  open_recording_file(path, exists);
  ASSERT_EQ(last_read_outcome.load(), ReadOutcome::completed);
  ASSERT_EQ(n_samples, 6000000);
  spectrum_start_sample = 4308000;
  for (int opening = 1; opening <= 3; ++opening)
    in_dialog("hp_spectrum_dialog", [](Dialog& d) { EXPECT_EQ(d.get_int(1000), 359); });
  EXPECT_EQ(spectrum_start_sample, 4308000);
}

// The settings as the autosave copies them (the work file's settings) and
// as the two settings files keep them.
struct SettingsCopy {
  std::vector<uint32_t> work_file;
  std::vector<uint8_t> parameters, prefs;
  bool operator==(const SettingsCopy&) const = default;
};

SettingsCopy copy_settings() {
  work_file::ScalarImage image;
  image.capture();
  return {image.words, encode_parameter_file(), encode_prefs_file()};
}

// A person moves a control of a dialog while the autosave copies the
// settings (holding the settings guard, as the work-file writer does). The
// change waits for the copy: the copy reads the same settings at its start
// and at its end, never a change made half way through it, and the change
// is made once the copy is done. One control per dialog whose change the
// work file or a settings file keeps.
TEST_F(PositionCases, AControlMovedWhileTheSettingsAreCopiedWaitsForTheCopy) {
  open_demo(true);
  if (HasFatalFailure()) return;
  struct Case {
    const char* routine;
    int control;
    bool typed;  // a cluster number typed into the box, else the control moved
  };
  const Case cases[] = {
      {"view_clean_split_clusters", 1011, false},      // the marking threshold
      {"view_clean_split_clusters", 1036, false},      // the split sigma
      {"view_clean_split_clusters", 1058, false},      // pixels per µV
      {"post_process_dialog", 1011, false},            // the marking threshold
      {"compare_cluster_pairs_dialog", 1007, false},   // the current cluster
      {"compare_cluster_pairs_dialog", 1119, false},   // the display scale
      {"manage_clusters", 1011, false},                // the current cluster
      {"acquisition_properties_dialog", 1007, false},  // the current channel
      {"voltage_display_dialog", 1018, true},          // the current cluster
      {"spatiotemporal_view_dialog", 1002, false},     // the current cluster
      {"sorted_waveforms_dialog", 1009, false},        // the µV scale
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.routine) + ", control " + std::to_string(c.control);
    in_dialog(c.routine, [&](Dialog& d) {
      // Another position, or another cluster, than the one shown.
      int lo = 0, hi = 0, p = 0;
      std::string text;
      if (c.typed) {
        text = std::to_string(current_cluster == 2 ? 3 : 2);
      } else {
        d.get_range(c.control, lo, hi);
        const int step = std::max(1, std::min(5, (hi - lo) / 2));
        p = d.get_int(c.control) + step <= hi ? d.get_int(c.control) + step : d.get_int(c.control) - step;
      }
      const SettingsCopy before = copy_settings();
      std::atomic<bool> copying{false}, moved{false};
      bool held_back = false;
      SettingsCopy at_start, at_end;
      std::thread autosave([&] {
        SettingsEdit guard;
        at_start = copy_settings();
        copying.store(true);
        // The copy ends once the change waits for it, or once the change is
        // made (it did not wait).
        while (settings_guard_waiters() == 0 && !moved.load()) std::this_thread::yield();
        held_back = settings_guard_waiters() > 0;
        at_end = copy_settings();
      });
      while (!copying.load()) std::this_thread::yield();
      if (c.typed)
        d.user_set_text(c.control, text);
      else
        d.user_set_int(c.control, p);
      moved.store(true);
      autosave.join();
      EXPECT_TRUE(held_back) << what << ": the change did not wait for the copy";
      EXPECT_TRUE(at_start == at_end) << what << ": the copy saw the change made half way through it";
      EXPECT_FALSE(copy_settings() == before) << what << ": the change changed no setting the files keep";
    });
  }
}

INSTANTIATE_TEST_SUITE_P(EveryDialog, ControlPositions, ::testing::ValuesIn(walked_routines()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });
INSTANTIATE_TEST_SUITE_P(EveryCommand, CommandsWithoutAWalk, ::testing::ValuesIn(commands_without_a_walk),
                         [](const ::testing::TestParamInfo<Unwalked>& info) { return std::string(info.param.routine); });

}  // namespace
