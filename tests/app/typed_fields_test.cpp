// Every number box of every dialog, typed into as a person would, headless:
// with the 64-channel demo open (its spikes as clusters), each dialog is
// opened through its menu command and each of its edit boxes that can be
// typed into is given "nan", "inf", "abc", "1e30", "-1", "0", an empty text
// and numbers too large for single precision ("1e39", "1e300", "1e308",
// "-1e39"), whole and then key by key. Text that is no finite number, and a
// number out of range, is never taken silently: the box says why, and the
// settings the program keeps are the same bytes as before (unless the box
// says which end of the range it used instead), even where a key typed on
// the way ("1" of "1e30") was a value the box takes; every setting stays
// within its range whatever is typed. A box that holds a value not taken
// says which value stays in use; it holds back no command. A number box that
// nothing reads as it is typed must be read by a button (listed here) that
// refuses what it cannot take, or by OK closing its dialog (listed too, and
// closed so with "abc" in it): no box ignores what is typed into it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "scratch_program_folder.h"
#include "sweeping_answers.h"
#include "app/command_table.h"
#include "app/close_recording.h"
#include "app/open_recording.h"
#include "app/reader_thread.h"
#include "app/settings_files.h"
#include "analyses/correlogram_settings.h"
#include "autosort/status_lists.h"
#include "conditioning/filter_settings.h"
#include "core/cluster_arrays.h"
#include "core/pair_lists.h"
#include "core/message_log.h"
#include "core/program_state.h"
#include "core/split_settings.h"
#include "core/recording_model.h"
#include "core/template_settings.h"
#include "core/display_settings.h"
#include "detection/detection_settings.h"
#include "persistence/demo_recording.h"
#include "persistence/test_spike_list.h"
#include "platform/gui_thread.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "resources.h"

namespace fs = std::filesystem;
using platform::Dialog;

namespace {

// The texts every box is given.
const char* const bad_texts[] = {"nan", "inf", "abc", "1e30", "-1", "0", "", "1e39", "1e300", "1e308", "-1e39"};

// Numbers larger in size than the largest single-precision number.
bool is_too_large(const std::string& t) { return t == "1e39" || t == "1e300" || t == "1e308" || t == "-1e39"; }

bool is_never_a_value(const std::string& t) { return t == "nan" || t == "inf" || t == "abc" || t.empty(); }

// Answers every question with OK and, in each dialog a command opens, types
// the texts above into every edit box with a callback, checking each.
class FieldSweeper : public SweepingAnswers {
 public:
  std::set<int> dialogs_seen;
  int dialogs_opened = 0;
  int fields_typed = 0;
  // Edit boxes that hold text rather than numbers (dialog, control).
  std::set<std::pair<int, int>> text_boxes;
  // Number boxes swept, by dialog, and the refusals that named the value
  // in use.
  std::map<int, int> boxes_swept;
  int values_in_use_named = 0;
  // Boxes that refused a number too large, with the size reason.
  int too_large_refused = 0;
  // The reason shown for a box and text, for the exact checks below.
  std::map<std::string, std::string> reasons;
  // Boxes read when a button is pressed rather than as they are typed in:
  // check sees the dialog, the text and the questions the press asked.
  struct PressCase {
    int dialog, edit, button;
    std::function<void(Dialog&, const std::string&, const std::vector<std::string>&)> check;
  };
  std::vector<PressCase> press_cases;
  // Boxes read when OK closes their dialog (dialog, control): the dialog is
  // closed with OK and "abc" in the box; the test checks what OK made of it.
  std::set<std::pair<int, int>> closing_reads;

  void on_modal_dialog(Dialog& d) override {
    const int t = d.template_id();
    if (closed_as_messages(d)) return;  // a recording being read
    dialogs_seen.insert(t);
    ++dialogs_opened;
    // What the opening started (Compare cluster pairs builds its list with
    // the sorting state held) ends first: a typing made meanwhile is a
    // choice that waits for the state, and is checked once it is free.
    EXPECT_TRUE(platform::pump_until([&] { return !d.busy(); }, std::chrono::seconds(60)));
    int closing_box = 0;
    if (depth_++ == 0) closing_box = sweep(d);
    --depth_;
    if (closing_box != 0) {
      d.user_set_text(closing_box, "abc");
      d.user_press(1);
      return;
    }
    // Closed as a person would: once its work has ended, by Escape.
    EXPECT_TRUE(platform::pump_until([&] { return !d.busy(); }, std::chrono::seconds(60)));
    d.user_cancel();
    if (d.is_running()) d.close(2);
  }

 private:
  int depth_ = 0;

  // Returns the box that OK reads, 0 when none.
  int sweep(Dialog& d) {
    const int t = d.template_id();
    int closing_box = 0;
    for (const auto& c : d.tmpl()->controls) {
      if (c.kind != platform::ControlKind::edit || c.read_only || c.multiline || !d.is_enabled(c.id) ||
          !d.control(c.id).visible)
        continue;
      if (text_boxes.count({t, c.id})) continue;
      if (closing_reads.count({t, c.id})) {
        closing_box = c.id;
        continue;
      }
      if (!d.has_callback(c.id)) {
        bool pressed = false;
        for (const PressCase& p : press_cases) pressed = pressed || (p.dialog == t && p.edit == c.id);
        EXPECT_TRUE(pressed) << "dialog " << t << " box " << c.id << " (" << d.box_name(c.id)
                             << "): nothing reads what is typed into it";
        continue;
      }
      ++boxes_swept[t];
      const std::string shown = d.get_text(c.id);
      for (const char* text : bad_texts) type_into(d, c.id, text);
      type_keys(d, c.id, "1e30");
      type_keys(d, c.id, "nan");
      expect_a_value_named(d, c.id);
      type_keys(d, c.id, "5 9");
      type_keys(d, c.id, "nan");
      expect_a_value_named(d, c.id);
      names_value_in_use(d, c.id, shown);
      d.set_text(c.id, shown);
    }
    for (const PressCase& p : press_cases) {
      if (p.dialog != t) continue;
      for (const char* text : bad_texts) {
        SCOPED_TRACE("dialog " + std::to_string(t) + " box " + std::to_string(p.edit) + " \"" + text + "\" read by " +
                     std::to_string(p.button));
        const std::vector<uint8_t> parameters = encode_parameter_file();
        const size_t before = boxes.size();
        d.user_set_text(p.edit, text);
        d.user_press(p.button);
        ++fields_typed;
        p.check(d, text, std::vector<std::string>(boxes.begin() + std::ptrdiff_t(before), boxes.end()));
        EXPECT_EQ(parameters, encode_parameter_file());
      }
    }
    return closing_box;
  }

  // The text typed key by key, then the box left: when it ends refused,
  // the settings are as the last key taken on the way left them (as before
  // the typing when none was taken).
  void type_keys(Dialog& d, int id, const std::string& text) {
    SCOPED_TRACE("dialog " + std::to_string(d.template_id()) + " box " + std::to_string(id) + " \"" + text +
                 "\" key by key");
    std::vector<uint8_t> parameters = encode_parameter_file(), prefs = encode_prefs_file();
    const size_t boxes_before = boxes.size();
    for (size_t k = 1; k <= text.size(); ++k) {
      d.user_type_text(id, text.substr(0, k));
      if (d.is_refused(id)) continue;
      parameters = encode_parameter_file();
      prefs = encode_prefs_file();
    }
    d.user_finish_text(id);
    ++fields_typed;
    // The autocorrelation tool's time window, once taken, shows its whole
    // part in 8 characters (asterisks where they cannot hold it).
    if (!(d.template_id() == 191 && id == 1005 && !d.is_refused(id))) {
      EXPECT_EQ(d.get_text(id), text) << "the box shows what was typed";
    }
    if (d.is_refused(id)) {
      EXPECT_EQ(parameters, encode_parameter_file()) << "refused, but it changed a sorting parameter";
      EXPECT_EQ(prefs, encode_prefs_file()) << "refused, but it changed a preference";
    } else {
      EXPECT_NE(text, "nan") << "nan taken";
    }
    EXPECT_EQ(boxes.size(), boxes_before) << "typing asked a question: " << boxes.back();
  }

  // A refusal that says which value stays in use names a value: not a
  // field of asterisks (a number too wide for the box shows so) and not
  // the whole of a text of several numbers of which only the first was
  // taken.
  void expect_a_value_named(Dialog& d, int id) {
    const std::string why = d.refusal(id), tail = " stays in use";
    if (!d.is_refused(id) || !why.ends_with(tail)) return;
    const size_t from = why.rfind("; ");
    ASSERT_NE(from, std::string::npos) << why;
    const std::string named = why.substr(from + 2, why.size() - tail.size() - from - 2);
    SCOPED_TRACE("dialog " + std::to_string(d.template_id()) + " box " + std::to_string(id));
    EXPECT_EQ(named.find('*'), std::string::npos) << why;
    EXPECT_NE(named, "5 9") << why;
    ++values_in_use_named;
  }

  // With the box holding a value not taken, its reason names the value
  // that stays in use (the one it showed before), which every command of
  // the dialog uses; pressing a button asks nothing about the box.
  void names_value_in_use(Dialog& d, int id, const std::string& shown) {
    d.user_set_text(id, shown);
    if (d.is_refused(id) || shown.find_first_not_of(" \t") == std::string::npos) return;
    d.user_set_text(id, "nan");
    ASSERT_TRUE(d.is_refused(id)) << d.refusal(id);
    SCOPED_TRACE("dialog " + std::to_string(d.template_id()) + " box " + std::to_string(id));
    EXPECT_EQ(d.refusal(id).rfind("Not taken: \"nan\" is not a number", 0), 0u) << d.refusal(id);
    EXPECT_TRUE(d.refusal(id).ends_with(" stays in use")) << d.refusal(id);
    ++values_in_use_named;
    EXPECT_TRUE(d.is_running()) << "the dialog closed";
  }

  void type_into(Dialog& d, int id, const std::string& text) {
    const std::string where = "dialog " + std::to_string(d.template_id()) + " box " + std::to_string(id) + " \"" +
                              text + "\"";
    SCOPED_TRACE(where);
    const std::vector<uint8_t> parameters = encode_parameter_file(), prefs = encode_prefs_file();
    // Window places follow the headless screen, not what is typed.
    const bool prefs_in_range = prefs_values_in_range();
    const size_t boxes_before = boxes.size();
    d.user_set_text(id, text);
    ++fields_typed;
    const std::string why = d.refusal(id);
    reasons[std::to_string(d.template_id()) + "/" + std::to_string(id) + "/" + text] = why;
    const bool refused = d.is_refused(id);
    EXPECT_EQ(refused, why.rfind("Not taken", 0) == 0) << why;
    // Nothing that is not a finite number is ever taken; 1e30 is beyond
    // every range but those without an upper end (the smoothing radius and
    // the phase correction's corner and shift, the marking thresholds of
    // the View and Post-process dialogs, the real settings of the
    // autocorrelation tool, the voltage record's scales, the detection's
    // multiple, spatial sigma, peak-to-peak limit, masking level, lockout
    // time and temporal sigma, the Autosort multiple and overlap, the Manage
    // clusters amplitude limit, the display scales and correlogram bin width
    // of the Preferences), so it is either refused or replaced by an end.
    if (is_never_a_value(text)) { EXPECT_TRUE(refused) << why; }
    // A number too large for the program is a number: refused with a size
    // reason (or brought to the end of a range that limits), never called
    // no number.
    if (is_too_large(text)) {
      EXPECT_FALSE(why.empty()) << "taken silently";
      EXPECT_EQ(why.find("is not a number"), std::string::npos) << why;
      if (refused) {
        EXPECT_NE(why.find("is larger in size than 3.40282347e+38, the largest number the program holds"),
                  std::string::npos)
            << why;
        ++too_large_refused;
      }
    }
    const std::set<int> acf_reals = {1005, 1037, 1012, 1019, 1022, 1056, 1057};
    const int t = d.template_id();
    const bool unbounded = (t == 105 && (id == 1004 || id == 1035 || id == 1047)) || (t == 108 && id == 1052) ||
                           (t == 141 && (id == 1056 || id == 1035)) || (t == 122 && id == 1037) ||
                           (t == 191 && acf_reals.count(id)) || (t == 101 && (id == 1020 || id == 1022)) ||
                           (t == 102 && (id == 1009 || id == 1030 || id == 1025 || id == 1148 || id == 1111 ||
                                         id == 1054 || id == 1027)) ||
                           (t == 164 && (id == 1009 || id == 1030 || id == 1004 || id == 1005 || id == 1006 ||
                                         id == 1057 || id == 1060)) ||
                           (t == 136 && (id == 1004 || id == 1054));
    if (text == "1e30" && !unbounded) { EXPECT_FALSE(why.empty()); }
    if (!why.empty() && !refused) { EXPECT_NE(why.find(" is used"), std::string::npos) << why; }
    if (refused) {
      EXPECT_EQ(parameters, encode_parameter_file()) << "refused, but a sorting parameter changed: " << why;
      EXPECT_EQ(prefs, encode_prefs_file()) << "refused, but a preference changed: " << why;
    }
    std::string which;
    EXPECT_TRUE(parameter_values_in_range(&which)) << which;
    if (prefs_in_range) { EXPECT_TRUE(prefs_values_in_range(&which)) << which; }
    EXPECT_EQ(boxes.size(), boxes_before) << "typing asked a question: " << boxes.back();
  }
};

class TypedFields : public DemoCommandsTest<FieldSweeper> {
 protected:
  TypedFields() : DemoCommandsTest("bw_typed_fields") {}
  void SetUp() override {
    DemoCommandsTest::SetUp();
    open_demo(64);
  }
};

TEST_F(TypedFields, EveryNumberBoxRefusesWhatIsNoNumberOrOutOfRange) {
  // Make test waveform: the spike count is read by Inject, which takes the
  // whole part of its first number (0 when it holds none), says so in the
  // box when that is not what it shows, and injects nothing for a count of
  // 0 or less or above 100000 (no second template is recorded either way).
  int32_t test_spikes = -1;  // as the first press leaves them: no press adds any
  answers_.press_cases.push_back(
      {137, 1009, 1081, [&test_spikes](Dialog& d, const std::string& text, const std::vector<std::string>& asked) {
         EXPECT_TRUE(asked.empty()) << asked[0];
         if (test_spikes < 0) test_spikes = n_fake_spikes;
         EXPECT_EQ(n_fake_spikes, test_spikes);
         const std::vector<std::string> lines = platform::run_log_lines();
         const std::string count = text == "1e30" ? "2147483647" : text == "-1" ? "-1" : "0";
         const auto last = std::find_if(lines.rbegin(), lines.rend(),
                                        [](const std::string& l) { return l.rfind("injecting ", 0) == 0; });
         ASSERT_NE(last, lines.rend()) << text;
         EXPECT_EQ(*last, "injecting " + count + " spikes") << text;
         EXPECT_FALSE(d.is_refused(1009)) << d.refusal(1009);
         if (text == "0" || text == "-1") {
           EXPECT_EQ(d.refusal(1009), "");
         } else {
           EXPECT_EQ(d.refusal(1009), "\"" + text + "\": " + count + " is used");
         }
       }});
  // The comment boxes of the View and Manage clusters dialogs hold text
  // (multi-line boxes, not swept).
  // The sorting strategy's recluster count is read by OK: "abc" there keeps
  // the count, and the run log says why.
  answers_.closing_reads.insert({172, 1019});
  const int32_t recluster = recluster_if_deleted;
  auto recluster_kept = [recluster] {
    EXPECT_EQ(recluster_if_deleted, recluster);
    const std::vector<std::string> lines = platform::run_log_lines();
    const std::string said = "Recluster count not taken: \"abc\" is not a number; the value must be a whole number "
                             "from 1 to 2147483647; " + std::to_string(recluster) + " stays in use";
    EXPECT_NE(std::find(lines.begin(), lines.end(), said), lines.end()) << said;
  };
  struct Command {
    const char* routine;
    int dialog;
    std::function<void()> prepare = {};
    std::function<void()> after = {};
  };
  int32_t mode = threshold_mode;
  const Command commands[] = {
      {"preferences_dialog", 0},          {"acquisition_properties_dialog", 0},
      {"voltage_display_dialog", 0},      {"sorted_waveforms_dialog", 0},
      {"transform_filter_dialog", 0},     {"channel_check_dialog", 0},
      {"event_detection_dialog", 0},      {"autosort_dialog", 136},
      // Event detection once more with a fixed threshold, whose box is in
      // use only then.
      {"event_detection_dialog", 102, [&mode] { mode = std::exchange(threshold_mode, -1); },
       [&mode] { threshold_mode = mode; }},
      {"sorting_strategy_dialog", 172, {}, recluster_kept}, {"view_clean_split_clusters", 108},
      {"compare_cluster_pairs_dialog", 0}, {"cross_correlation_dialog", 158},
      {"realign_dialog", 0},              {"spatiotemporal_view_dialog", 0},
      {"post_process_dialog", 0},         {"manage_clusters", 0},
      {"isi_height_dialog", 163},         {"acf_vs_time_dialog", 0},
      {"make_test_waveform_dialog", 137}, {"hp_spectrum_dialog", 138},
      // A pair to examine: the first, made to overlap.
      {"guided_merge_dialog", 142,
       make_first_pair_to_examine},
      {"amplitude_distribution_dialog", 168},
      {"export_event_noise", 902, [this] { answers_.file_answer = (folder_ / "noise 1.bin").string(); }},
      // The template image takes electrodes of at most 54 channels.
      {"view_template_image", 212, [this] { open_demo(16); }},
  };
  for (const Command& c : commands) {
    SCOPED_TRACE(c.routine);
    if (c.prepare) c.prepare();
    const int opened = answers_.dialogs_opened;
    const size_t typed = size_t(answers_.fields_typed);
    run(c.routine);
    EXPECT_GT(answers_.dialogs_opened, opened) << "no dialog opened";
    if (c.dialog) {
      EXPECT_TRUE(answers_.dialogs_seen.count(c.dialog));
    }
    EXPECT_GT(size_t(answers_.fields_typed), typed) << "no number box";
    if (c.after) c.after();
  }
  EXPECT_GT(answers_.values_in_use_named, 50);
  EXPECT_GT(answers_.too_large_refused, 200);
  // Numbers beyond the largest single-precision number were called no
  // number; they are refused for their size, in the boxes of every kind.
  for (const char* box : {"102/1009", "102/1030", "122/1037", "191/1022", "137/1056", "172/1060", "101/1020"})
    for (const char* big : {"1e39", "1e300", "1e308"}) {
      const std::string why = answers_.reasons[std::string(box) + "/" + big];
      EXPECT_EQ(why.rfind(std::string("Not taken: \"") + big +
                              "\" is larger in size than 3.40282347e+38, the largest number the program holds; "
                              "the value must be ",
                          0),
                0u)
          << box << " " << big << ": " << why;
    }
  std::ostringstream all;
  for (const auto& [key, why] : answers_.reasons) all << key << ": " << why << "\n";
  // The three values that went wrong: a clustering threshold of 1e30 became
  // -2147483648, a template window end of 1e30 and a high-pass corner far
  // above half the sampling rate (which cleared every channel) were taken.
  EXPECT_EQ(answers_.reasons["136/1015/1e30"],
            "Not taken: \"1e30\" is out of range; the value must be above 1 and below 2.14748e+09; 8 stays in use")
      << all.str();
  EXPECT_EQ(clustering_threshold, 8);
  EXPECT_EQ(answers_.reasons["136/1009/1e30"].rfind("Not taken: \"1e30\" is out of range", 0), 0u) << all.str();
  EXPECT_FLOAT_EQ(template_window_end_ms, 0.8f);
  EXPECT_EQ(answers_.reasons["105/1009/1e30"],
            "Not taken: \"1e30\" is out of range; the value must be from 0 to below 10 (half the sampling rate, kHz); "
            "0.5 stays in use")
      << all.str();
  EXPECT_LT(high_pass_f0, 10.0f);
  // The boxes that took or ignored what was typed without a word: the
  // correlogram bin width (1e30 became 130 ms), the autocorrelation tool's
  // bin width (typing in it changed nothing), the channel viewed in the
  // channel check and the point limit of the sorting strategy (each showed
  // what was typed while its up-down's value was in use).
  EXPECT_EQ(answers_.reasons["158/1035/1e30"],
            "Not taken: \"1e30\" is out of range; the value must be from 0.05 to below 232; 0.2 stays in use")
      << all.str();
  EXPECT_FLOAT_EQ(correlogram_binwidth, 0.2f);
  EXPECT_EQ(answers_.reasons["191/1060/1e30"],
            "Not taken: \"1e30\"; the bin width is set by the spin beside it; 4.3923 stays in use")
      << all.str();
  EXPECT_EQ(answers_.reasons["169/1004/abc"],
            "Not taken: \"abc\" is not a number; the value must be a whole number from 1 to 64; 1 stays in use")
      << all.str();
  EXPECT_EQ(answers_.reasons["172/1146/-1"],
            "Not taken: \"-1\" is out of range; the value must be a whole number from 1 to 100; 50 stays in use")
      << all.str();
}

}  // namespace
