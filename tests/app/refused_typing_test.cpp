// A refused text changes nothing, in every typed box of every dialog: with
// the 64-channel demo open (its spikes as clusters), each dialog is opened
// through its command, and into each box that takes what is typed a person
// types a prefix the box takes (its keys take effect at once) and then a
// continuation it refuses. The same is done in a second run with only the
// prefix typed; after each box, every dump the scenario runner writes
// (settings, events, clusters, templates, pairs, marks, recording,
// comments, summary), every open window's picture and title, the active
// window and every other control of the dialog are the same in both runs,
// and the refused box's reason names the value the prefix left in use.
// Both menu layouts, and every mode that changes what a key does: the
// event amplitude distribution's analysis types, Autosort idle, paused and
// running (its edits then wait for the run), and the sorting state held
// (the keys wait, and run in order once it is free).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "../core/lock_holder.h"
#include "scratch_program_folder.h"
#include "sweeping_answers.h"
#include "app/close_recording.h"
#include "app/command_table.h"
#include "app/open_recording.h"
#include "app/reader_thread.h"
#include "app/settings_files.h"
#include "analyses/ampdist_state.h"
#include "autosort/autosort_dialog.h"
#include "autosort/autosort_edits.h"
#include "autosort/autosort_state.h"
#include "core/autosort_settings.h"
#include "autosort/status_lists.h"
#include "core/cluster_arrays.h"
#include "core/display_settings.h"
#include "core/message_log.h"
#include "core/pair_lists.h"
#include "core/program_state.h"
#include "core/recording_model.h"
#include "detection/channel_noise.h"
#include "detection/detection_settings.h"
#include "numerics/sinc_interpolation.h"
#include "numerics/text_parsing.h"
#include "persistence/demo_recording.h"
#include "persistence/state_dump.h"
#include "platform/gui_thread.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "resources.h"

namespace fs = std::filesystem;
using platform::Dialog;

namespace {

std::string describe(const platform::ControlState& c) {
  std::ostringstream o;
  o << "value " << c.value << " range " << c.min << ".." << c.max << " step " << c.step << " text \"" << c.text
    << "\" items";
  for (const std::string& i : c.items) o << " |" << i;
  o << " enabled " << c.enabled << " visible " << c.visible << " colour " << c.colour_bgr << " top " << c.top_index
    << " refusal \"" << c.refusal << "\" refused " << c.refused;
  if (c.image) {
    o << " image " << c.image->width << "x" << c.image->height << " ";
    uint64_t h = 1469598103934665603ull;
    for (uint32_t px : c.image->pixels) h = (h ^ px) * 1099511628211ull;
    o << h;
  }
  return o.str();
}

struct Window {
  std::string title;
  platform::Canvas canvas;
};

// What a run leaves: every dump of the scenario runner, every window, the
// active one, the dialog's controls but the box typed into.
struct Snapshot {
  std::map<std::string, std::string> dumps;
  std::map<int, Window> windows;
  int active = -1;
  std::map<int, std::string> controls;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Snapshot snapshot(const fs::path& folder, const Dialog* d, int except) {
  Snapshot s;
  using Writer = bool (*)(const std::string&, std::string&);
  const std::pair<const char*, Writer> writers[] = {
      {"settings", write_settings_dump},   {"events", write_event_list_csv},   {"clusters", write_cluster_summary},
      {"templates", write_template_dump},  {"pairs", write_pair_dump},         {"marks", write_mark_dump},
      {"recording", write_recording_summary}, {"comments", write_comment_dump}, {"summary", write_summary_dump}};
  for (const auto& [name, write] : writers) {
    const fs::path p = folder / (std::string("dump_") + name + ".txt");
    std::string error;
    if (!write(p.string(), error)) {
      s.dumps[name] = "not written: " + error;
      continue;
    }
    s.dumps[name] = read_file(p);
  }
  for (int u : platform::open_units())
    if (u != 0) s.windows[u] = Window{platform::unit_title(u), platform::copy_unit_canvas(u)};
  s.active = platform::focused_unit();
  if (d)
    for (const platform::ControlTemplate& t : d->tmpl()->controls)
      if (t.id != -1 && t.id != except) s.controls[t.id] = describe(d->control(t.id));
  return s;
}

// Where the snapshot of the refused run differs from that of the prefix's.
// `whole`: all of it; else only the settings.
void expect_same(const Snapshot& prefix, const Snapshot& refused, bool whole = true) {
  for (const auto& [name, text] : prefix.dumps) {
    if (!whole && std::string(name) != "settings") continue;
    const auto other = refused.dumps.find(name);
    ASSERT_NE(other, refused.dumps.end());
    if (other->second == text) continue;
    size_t i = 0;
    while (i < std::min(text.size(), other->second.size()) && text[i] == other->second[i]) ++i;
    const size_t from = text.rfind('\n', i) == std::string::npos ? 0 : text.rfind('\n', i) + 1;
    ADD_FAILURE() << "the " << name << " dump differs, at \"" << text.substr(from, 120) << "\" against \""
                  << other->second.substr(from, 120) << "\"";
  }
  if (!whole) return;
  EXPECT_EQ(refused.active, prefix.active) << "the active window";
  std::set<int> units;
  for (const auto& [u, w] : prefix.windows) units.insert(u);
  for (const auto& [u, w] : refused.windows) units.insert(u);
  for (int u : units) {
    const auto a = prefix.windows.find(u), b = refused.windows.find(u);
    if (a == prefix.windows.end() || b == refused.windows.end()) {
      ADD_FAILURE() << "window " << u << " is open only in the " << (a == prefix.windows.end() ? "refused" : "prefix")
                    << " run";
      continue;
    }
    EXPECT_EQ(b->second.title, a->second.title) << "window " << u;
    const platform::Canvas &x = a->second.canvas, &y = b->second.canvas;
    EXPECT_EQ(std::make_pair(y.width, y.height), std::make_pair(x.width, x.height)) << "window " << u;
    if (x.pixels != y.pixels && x.pixels.size() == y.pixels.size()) {
      size_t differ = 0;
      for (size_t i = 0; i < x.pixels.size(); ++i) differ += x.pixels[i] != y.pixels[i];
      ADD_FAILURE() << "window " << u << ": " << differ << " pixels differ";
    }
  }
  for (const auto& [id, was] : prefix.controls) {
    const auto now = refused.controls.find(id);
    ASSERT_NE(now, refused.controls.end());
    EXPECT_EQ(now->second, was) << "control " << id;
  }
}

// The modes that change what a key does.
enum class Mode {
  free,             // the state free
  held,             // running work holds the state while the keys are typed
  autosort_paused,  // typed into Autosort while its run is paused
  autosort_running  // typed into Autosort while its run goes on
};

// Answers every question with OK and, in each dialog a command opens, types
// into every box that takes what is typed: in the prefix run, candidate
// keys till one is taken (the prefix); in the refused run, the same keys
// and then the prefix followed by "x". Keeps a snapshot after each box
// (after the run, in the Autosort run modes).
class Typist : public SweepingAnswers {
 public:
  struct Box {
    std::string where;
    std::vector<std::string> keys;  // typed one after the other
    bool taken = false;             // the last of them was taken
    std::string used;               // the value in use it left, as its box names it
    std::string before;             // what the box showed before
    std::string shown;              // what the box showed once left
    std::string note;               // and how it was taken otherwise than typed
    std::string reason;             // the refused run: the box's reason
    Snapshot after, refused_after;
  };
  bool refuse = false;
  Mode mode = Mode::free;
  fs::path folder;
  // The boxes of the prefix run (given to the refused run) and of this run.
  std::vector<Box> plan, boxes_done;
  // What a dialog's controls are given before its boxes are typed into.
  std::map<int, std::function<void(Dialog&)>> prepare;

  void on_modal_dialog(Dialog& d) override {
    if (closed_as_messages(d)) return;
    if (depth_ == 0 && prepare.count(d.template_id())) {
      prepare[d.template_id()](d);
      settle();
    }
    if (depth_++ == 0) {
      if (d.template_id() == autosort_dialog && during_run())
        sweep_during_run(d);
      else
        sweep(d);
    }
    --depth_;
    EXPECT_TRUE(platform::pump_until([&] { return !d.busy(); }, std::chrono::seconds(60)));
    d.user_cancel();
    if (d.is_running()) d.close(2);
  }

 private:
  static constexpr int autosort_dialog = 136;
  int depth_ = 0;

  static void settle() {
    platform::wait_for_workers(10000);
    platform::pump_until([] { return false; }, std::chrono::milliseconds(20));
  }
  bool during_run() const { return mode == Mode::autosort_paused || mode == Mode::autosort_running; }
  // After a key: during an Autosort run the run's worker is not waited for.
  void settle_key() const {
    if (during_run())
      platform::pump_until([] { return false; }, std::chrono::milliseconds(20));
    else
      settle();
  }

  static bool typed_into(const Dialog& d, const platform::ControlTemplate& c) {
    return c.kind == platform::ControlKind::edit && !c.read_only && !c.multiline && d.is_enabled(c.id) &&
           d.control(c.id).visible && d.has_callback(c.id);
  }

  void sweep(Dialog& d) {
    settle();
    for (const platform::ControlTemplate& c : d.tmpl()->controls)
      if (typed_into(d, c)) {
        type_into(d, c.id);
        // A box where nothing was taken shows what it showed.
        if (!boxes_done.back().taken) {
          d.set_text(c.id, boxes_done.back().before);
          d.set_refusal(c.id, "");
        }
      }
  }

  // Autosort paused at its first pair: typed into at the pause, or once it
  // runs on; the run then ends, and what it left is compared.
  void sweep_during_run(Dialog& d) {
    settle();
    d.user_set_int(id_autosort_pause_box, 1);
    ASSERT_TRUE(d.user_press(id_as_start));
    ASSERT_TRUE(platform::pump_until([] { return autosort_pause_gate.waiting(); }, std::chrono::seconds(120)));
    if (mode == Mode::autosort_running) {
      d.user_set_int(id_autosort_pause_box, 0);
      d.user_press(id_as_resume);
    }
    for (const platform::ControlTemplate& c : d.tmpl()->controls)
      if (typed_into(d, c)) {
        type_into(d, c.id);
        put_prefix_text(d, c.id);
      }
    if (mode == Mode::autosort_paused) {
      d.user_set_int(id_autosort_pause_box, 0);
      d.user_press(id_as_resume);
    }
    ASSERT_TRUE(platform::pump_until([] { return !autosort_running(); }, std::chrono::seconds(300)));
    settle();
    boxes_done.emplace_back();
    boxes_done.back().where = "after the run";
    boxes_done.back().after = snapshot(folder, &d, 0);
  }

  // Candidates for a first key that the box takes: a value other than the
  // one it shows.
  static std::vector<std::string> first_keys(const std::string& shown) {
    std::vector<std::string> keys;
    float now = 0.0f;
    const bool shows_number = parse_single_number(shown, now);
    for (const char* k : {"2", "3", "1", "5", "7", "9", "4", "6", "8", "0", "10", "20", "50", "60", "100", "200",
                          "500", "1000", "0.5", "0.2", "0.1", "0.05", "-1"}) {
      float v = 0.0f;
      parse_single_number(k, v);
      if (shows_number && v == now) continue;
      keys.push_back(k);
    }
    return keys;
  }

  // One key, typed with the state held in the held mode; the keys it
  // queued run once it is let go.
  void key(Dialog& d, int id, const std::vector<std::string>& texts, bool finish = true) {
    {
      std::unique_ptr<HeldSortingState> held;
      if (mode == Mode::held) held = std::make_unique<HeldSortingState>();
      for (const std::string& t : texts) d.user_type_text(id, t);
      if (finish) d.user_finish_text(id);
    }
    settle_key();
    if (mode == Mode::held) { EXPECT_TRUE(platform::pump_until([&] { return !d.busy(); }, std::chrono::seconds(60))); }
    // A key that waits (behind a report the dialog is to be given once
    // running work lets the state go) is judged when it runs, however slow
    // the machine: the person waits for it as for a busy box.
    EXPECT_TRUE(platform::pump_until([&] { return !d.control(id).key_waits; }, std::chrono::seconds(60)))
        << "the key still waits";
  }

  // Checks the refused text and its reason, which names the value the
  // prefix left in use.
  void check_refused(Dialog& d, int id, Box& b) const {
    const std::string typed = b.keys.back() + "x";
    b.reason = d.refusal(id);
    EXPECT_EQ(d.get_text(id), typed);
    EXPECT_TRUE(d.is_refused(id)) << b.reason;
    EXPECT_EQ(b.reason.rfind("Not taken: \"" + typed + "\"", 0), 0u) << b.reason;
    const bool waits = b.reason.find(" is taken when the run takes its edits, ") != std::string::npos;
    // At Autosort's pause the value the prefix gave waits for the run to
    // take it: the reason says so, and names the value in use till then.
    if (mode == Mode::autosort_paused) { EXPECT_TRUE(waits) << b.reason; }
    const std::string named = "; " + b.used + (waits ? " is taken when the run takes its edits, " : " stays in use");
    EXPECT_NE(b.reason.find(named), std::string::npos) << b.reason << " (the prefix's value: " << b.used << ")";
  }

  // Outside an Autosort run, the prefix and then the continuation are
  // typed in this run: what the program shows after the refused text is
  // compared with what it showed after the prefix alone. During a run, the
  // prefix run and the refused run are two runs, compared once each ends.
  void type_into(Dialog& d, int id) {
    Box b;
    b.where = "dialog " + std::to_string(d.template_id()) + " box " + std::to_string(id) + " (" + d.box_name(id) + ")";
    SCOPED_TRACE(b.where);
    const size_t at = boxes_done.size();
    b.before = d.get_text(id);
    if (during_run() && refuse) {
      ASSERT_LT(at, plan.size()) << "the refused run types into more boxes";
      const Box& p = plan[at];
      ASSERT_EQ(p.where, b.where) << "the runs type into other boxes";
      b = p;
      b.after = {};
      if (!p.taken) {
        for (const std::string& k : p.keys) key(d, id, {k}, false);
        d.user_finish_text(id);
      } else {
        for (const std::string& k : p.keys) key(d, id, {k}, false);
        key(d, id, {p.keys.back() + "x"});
        check_refused(d, id, b);
      }
      boxes_done.push_back(b);
      return;
    }
    for (const std::string& k : first_keys(d.get_text(id))) {
      b.keys.push_back(k);
      key(d, id, {k}, false);
      if (!d.is_refused(id)) {
        b.taken = true;
        break;
      }
    }
    // The value in use as the reason names it: without the padding of the
    // box's field.
    b.used = d.control(id).used;
    b.used.erase(0, std::min(b.used.size(), b.used.find_first_not_of(" \t")));
    b.used.erase(b.used.find_last_not_of(" \t\r\n") + 1);
    if (!b.taken || during_run()) {
      d.user_finish_text(id);
      b.shown = d.get_text(id);
      b.note = d.is_refused(id) ? std::string() : d.refusal(id);
      boxes_done.push_back(b);
      return;
    }
    b.after = snapshot(folder, &d, id);
    key(d, id, {b.keys.back() + "x"});
    check_refused(d, id, b);
    b.refused_after = snapshot(folder, &d, id);
    boxes_done.push_back(b);
  }

  // The box as the prefix run left it (the program's write: nothing runs).
  void put_prefix_text(Dialog& d, int id) {
    if (boxes_done.empty()) return;
    const Box& b = refuse && boxes_done.size() <= plan.size() ? plan[boxes_done.size() - 1] : boxes_done.back();
    if (!b.taken) {
      d.set_text(id, b.before);
      d.set_refusal(id, "");
      return;
    }
    if (!refuse) return;
    d.set_text(id, b.shown);
    if (!b.note.empty()) d.set_note(id, b.note);
  }
};

class RefusedTyping : public DemoCommandsTest<Typist> {
 protected:
  RefusedTyping() : DemoCommandsTest("bw_refused_typing") {}
  void SetUp() override {
    DemoCommandsTest::SetUp();
    answers_.folder = folder_;
  }
};

struct Command {
  const char* routine;
  int dialog;
  Mode mode = Mode::free;
  std::function<void()> prepare = {};
  int32_t analysis_type = 0;  // the event amplitude distribution's (0: as it opens)
};

TEST_F(RefusedTyping, ARefusedTextLeavesAllAsTheTakenPrefixLeftItInEveryBoxOfEveryDialog) {
  const auto none = std::function<void()>();
  std::vector<Command> commands = {
      {"preferences_dialog", 164},
      {"acquisition_properties_dialog", 174},
      {"voltage_display_dialog", 101},
      {"voltage_display_dialog", 101, Mode::held},
      {"sorted_waveforms_dialog", 144},
      {"sorted_waveforms_dialog", 144, Mode::held},
      {"transform_filter_dialog", 105},
      {"channel_check_dialog", 169},
      {"event_detection_dialog", 102},
      // Once more with a fixed threshold, whose box is in use only then.
      {"event_detection_dialog", 102, Mode::free, [] { threshold_mode = -1; }},
      {"autosort_dialog", 136},
      {"autosort_dialog", 136, Mode::autosort_paused},
      {"autosort_dialog", 136, Mode::autosort_running},
      {"sorting_strategy_dialog", 172},
      {"view_clean_split_clusters", 108},
      {"view_clean_split_clusters", 108, Mode::held},
      {"compare_cluster_pairs_dialog", 109},
      {"compare_cluster_pairs_dialog", 109, Mode::held},
      {"cross_correlation_dialog", 158},
      {"realign_dialog", 119},
      {"spatiotemporal_view_dialog", 211},
      {"post_process_dialog", 141},
      {"manage_clusters", 122},
      {"manage_clusters", 122, Mode::held},
      {"isi_height_dialog", 163},
      {"acf_vs_time_dialog", 191},
      {"acf_vs_time_dialog", 191, Mode::held},
      {"make_test_waveform_dialog", 137},
      {"hp_spectrum_dialog", 138},
      {"guided_merge_dialog", 142, Mode::free, [] { make_first_pair_to_examine(); }},
      {"export_event_noise", 902, Mode::free, [this] { answers_.file_answer = (folder_ / "noise 1.bin").string(); }},
      {"view_template_image", 212},
  };
  // The event amplitude distribution in each of its analysis types.
  for (int32_t type = 1; type <= n_ampdist_analysis_types; ++type)
    commands.push_back(
        {"amplitude_distribution_dialog", 168, Mode::free, [type] { ampdist_analysis_type = type; }, type});
  // View with cluster 3 shown, its template shifted (offset bar at 70) and
  // only labels 1 drawn; the voltage record at cluster 3's next event.
  answers_.prepare[108] = [](Dialog& d) {
    d.user_set_text(1004, "3");
    d.user_set_int(1061, 70);
    d.user_press(1196);
  };
  answers_.prepare[101] = [](Dialog& d) {
    d.user_set_text(1018, "3");
    d.user_set_int(1030, 40);
  };
  const int32_t mode = threshold_mode;
  const int32_t type = ampdist_analysis_type;
  // Each command's runs begin with the settings as they are now (the
  // values typed into one dialog stay in use after it).
  const std::vector<uint8_t> parameters = encode_parameter_file(), prefs = encode_prefs_file();
  std::vector<std::string> not_taken;
  for (const bool release : {true, false}) {
    SCOPED_TRACE(release ? "release layout" : "development layout");
    for (const Command& c : commands) {
      // The analysis types in the development layout, the release layout
      // with the one the dialog opens with.
      if (release && c.analysis_type != 0 && c.analysis_type != type) continue;
      SCOPED_TRACE(std::string(c.routine) + " mode " + std::to_string(int(c.mode)));
      std::vector<Typist::Box> plan;
      int typed = 0;
      const bool run_ends = c.mode == Mode::autosort_paused || c.mode == Mode::autosort_running;
      for (const bool refuse : {false, true}) {
        if (refuse && !run_ends) break;
        decode_parameter_file(parameters);
        decode_prefs_file(prefs);
        release_version = release;
        // The template image takes electrodes of at most 54 channels; the
        // Autosort runs sort the shorter demo.
        open_demo(c.dialog == 212 || run_ends ? 16 : 64);
        if (c.prepare) c.prepare();
        answers_.refuse = refuse;
        answers_.mode = c.mode;
        answers_.plan = plan;
        answers_.boxes_done.clear();
        run(c.routine);
        threshold_mode = mode;
        ampdist_analysis_type = type;
        if (!refuse) plan = answers_.boxes_done;
        if (!refuse && run_ends) continue;
        if (run_ends) { ASSERT_EQ(answers_.boxes_done.size(), plan.size()); }
        for (size_t i = 0; i < plan.size(); ++i) {
          SCOPED_TRACE(plan[i].where);
          // In the Autosort run modes, what the run left once it ended.
          if (run_ends && i + 1 == plan.size()) {
            // Keys typed while the run goes on reach it at the read point
            // that comes next, which depends on the run's timing: of what
            // the run leaves, the settings are compared (every edit is
            // taken by the end).
            expect_same(plan[i].after, answers_.boxes_done[i].after, c.mode != Mode::autosort_running);
            continue;
          }
          if (!plan[i].taken) {
            not_taken.push_back(plan[i].where);
            continue;
          }
          ++typed;
          if (!run_ends) expect_same(plan[i].after, plan[i].refused_after);
        }
      }
      EXPECT_GT(typed, 0) << "no box took a first key";
    }
  }
  std::string none_taken;
  for (const std::string& b : not_taken) none_taken += "\n" + b;
  std::cout << "boxes where no first key was taken:" << none_taken << "\n";
}

// In a dialog: something done first, then keys typed into a box, then a
// command pressed; what the program is left with is kept.
class CommandTypist : public SweepingAnswers {
 public:
  int dialog = 0, box = 0, command = 0;
  std::function<void(Dialog&)> before;
  std::vector<std::string> keys;
  fs::path folder;
  std::string reason;
  bool pressed = false;
  Snapshot after;

  void on_modal_dialog(Dialog& d) override {
    if (closed_as_messages(d)) return;
    if (d.template_id() == dialog) {
      settle();
      if (before) before(d);
      settle();
      for (const std::string& k : keys) d.user_type_text(box, k);
      d.user_finish_text(box);
      settle();
      reason = d.refusal(box);
      pressed = d.user_press(command);
      settle();
      after = snapshot(folder, &d, box);
    }
    EXPECT_TRUE(platform::pump_until([&] { return !d.busy(); }, std::chrono::seconds(60)));
    d.user_cancel();
    if (d.is_running()) d.close(2);
  }

 private:
  static void settle() {
    platform::wait_for_workers(10000);
    platform::pump_until([] { return false; }, std::chrono::milliseconds(20));
  }
};

class RefusedTypingThenCommand : public DemoCommandsTest<CommandTypist> {
 protected:
  RefusedTypingThenCommand() : DemoCommandsTest("bw_refused_typing_command") {}
};

// A command pressed after a refused text acts on what the taken prefix
// left, as after the prefix alone: in Compare cluster pairs, after a merge,
// a cluster typed into the first cluster's box withdraws Undo, which then
// undoes nothing; in Manage clusters, Delete current, and in View, Delete,
// delete the cluster the typed number made current.
TEST_F(RefusedTypingThenCommand, ACommandActsOnWhatThePrefixLeft) {
  struct Case {
    const char* routine;
    int dialog, box, command;
    std::function<void(Dialog&)> before;
    const char* prefix;
  };
  const Case cases[] = {
      {"compare_cluster_pairs_dialog", 109, 1004, 1099,
       [](Dialog& d) {
         d.user_set_text(1004, "1");
         d.user_set_text(1005, "2");
         ASSERT_TRUE(d.user_press(1067));  // Merge -|
         ASSERT_TRUE(d.is_enabled(1099));  // Undo
       },
       "4"},
      {"manage_clusters", 122, 1005, 1091, [](Dialog& d) { d.user_set_text(1005, "1"); }, "3"},
      {"view_clean_split_clusters", 108, 1004, 1077, [](Dialog& d) { d.user_set_text(1004, "1"); }, "3"},
  };
  release_version = false;
  // Both runs begin with the settings as they are now.
  const std::vector<uint8_t> parameters = encode_parameter_file(), prefs = encode_prefs_file();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.routine);
    Snapshot prefix_alone;
    bool pressed_alone = false;
    for (const bool refuse : {false, true}) {
      decode_parameter_file(parameters);
      decode_prefs_file(prefs);
      open_demo(64);
      answers_.pressed = false;
      answers_.reason.clear();
      answers_.after = {};
      answers_.folder = folder_;
      answers_.dialog = c.dialog;
      answers_.box = c.box;
      answers_.command = c.command;
      answers_.before = c.before;
      answers_.keys = {c.prefix};
      if (refuse) answers_.keys.push_back(std::string(c.prefix) + "x");
      run(c.routine);
      if (!refuse) {
        prefix_alone = answers_.after;
        pressed_alone = answers_.pressed;
        continue;
      }
      EXPECT_NE(answers_.reason.find(std::string("; ") + c.prefix + " stays in use"), std::string::npos)
          << answers_.reason;
      EXPECT_EQ(answers_.pressed, pressed_alone);
      expect_same(prefix_alone, answers_.after);
    }
  }
}

}  // namespace
