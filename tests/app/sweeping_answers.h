// A responder for tests that open dialogs through their commands and work
// in each: every question is answered with OK and kept ("caption: text"),
// a file dialog is answered with file_answer (cancelled while it is empty),
// no colour is chosen, and the Messages dialog of a recording being read is
// closed with its OK once the read has ended. DemoCommandsTest: a test
// that opens the demo recording and runs commands by name, each dialog
// answered by such a responder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "acf/acf_dialog.h"
#include "app/close_recording.h"
#include "app/command_table.h"
#include "app/default_settings.h"
#include "app/frame_menus.h"
#include "app/open_recording.h"
#include "app/reader_thread.h"
#include "app/settings_files.h"
#include "app/recent_files.h"
#include "autosort/status_lists.h"
#include "clustering/split_state.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/message_log.h"
#include "core/pair_lists.h"
#include "core/pair_settings.h"
#include "core/program_state.h"
#include "detection/detection_run.h"
#include "detection/event_detection_dialog.h"
#include "pairs/guided_merge_dialog.h"
#include "pairs/manual_split_dialog.h"
#include "pairs/merge_split_decision.h"
#include "persistence/demo_recording.h"
#include "persistence/demo_variants.h"
#include "platform/gui_thread.h"
#include "platform/headless/headless.h"
#include "platform/units.h"
#include "platform/workers.h"
#include "resources.h"
#include "review/cluster_view_dialog.h"
#include "scratch_program_folder.h"

class SweepingAnswers : public platform::headless::Responder {
 public:
  std::vector<std::string> boxes;  // the questions asked
  std::string file_answer;

  int on_message_box(const platform::MessageBoxRequest& r) override {
    boxes.push_back(r.caption + ": " + r.text);
    return platform::answer_ok;
  }
  platform::FileDialogAnswer on_file_dialog(const platform::FileDialogRequest&) override {
    platform::FileDialogAnswer a;
    a.ok = !file_answer.empty();
    a.path = file_answer;
    a.filter_index = 1;
    return a;
  }
  bool on_choose_colour(uint32_t&) override { return false; }

 protected:
  static constexpr int messages_dialog = 111;
  // Whether d is a read's Messages dialog; if so, it is closed with its OK
  // once the read has ended.
  static bool closed_as_messages(platform::Dialog& d) {
    if (d.template_id() != messages_dialog) return false;
    EXPECT_TRUE(platform::pump_until([&] { return d.is_enabled(id_messages_ok); }, std::chrono::seconds(60)));
    d.user_press(id_messages_ok);
    return true;
  }
};

// A responder that works in one dialog: the one a command opens (the
// target), or one that another dialog (`within`, which `opens` it) opens
// for its work. work() runs in it once it has opened; afterwards, and in
// every other dialog, what the dialog started is waited for and the dialog
// is closed by its close box (a read's Messages dialog with its OK).
class DialogSweep : public SweepingAnswers {
 public:
  int target = 0;
  int within = 0;
  std::function<void(platform::Dialog&)> opens;
  bool opened = false;

  // Ready for the dialog `id` (0: none).
  void aim_at(int id, int in = 0, std::function<void(platform::Dialog&)> opening = {}) {
    target = id;
    within = in;
    opens = std::move(opening);
    opened = false;
  }

  void on_modal_dialog(platform::Dialog& d) override {
    if (d.template_id() != target && d.template_id() != within && closed_as_messages(d)) return;
    const int depth = depth_++;
    if (d.template_id() == target && !opened && (depth == 0 || within != 0)) {
      opened = true;
      settle();
      work(d);
    } else if (depth == 0 && within != 0 && d.template_id() == within) {
      settle();
      opens(d);
    }
    --depth_;
    EXPECT_TRUE(platform::pump_until([&] { return !d.busy(); }, std::chrono::seconds(60)));
    if (d.template_id() != target || close_target_by_its_close_box) d.user_cancel();
    if (d.is_running()) d.close(2);
  }

 protected:
  // What the test does in the target, which has opened.
  virtual void work(platform::Dialog& d) = 0;
  // The target, once worked in, is closed by its close box (else as the
  // program closes a dialog, with 2).
  bool close_target_by_its_close_box = true;

  // What was started has ended, and the GUI thread has run what it posted.
  static void settle() {
    platform::wait_for_workers(10000);
    platform::pump_until([] { return false; }, std::chrono::milliseconds(20));
  }

 private:
  int depth_ = 0;
};

// The recent-file list and its menu as a test found them, put back at the
// end of its scope (a test that opens recordings adds them to the list).
class RecentFilesKept {
 public:
  RecentFilesKept() = default;
  ~RecentFilesKept() {
    recent_files = files_;
    n_recent_files = n_files_;
    n_recent_menu_items = n_items_;
  }
  RecentFilesKept(const RecentFilesKept&) = delete;
  RecentFilesKept& operator=(const RecentFilesKept&) = delete;

 private:
  const FixedTable<std::string, 1, 10> files_ = recent_files;
  const int32_t n_files_ = n_recent_files;
  const int32_t n_items_ = n_recent_menu_items;
};

// The settings of the parameter and preferences files as a test found them,
// put back at the end of its scope (a test that works from the defaults
// sets them itself).
class SettingsKept {
 public:
  SettingsKept() = default;
  ~SettingsKept() {
    decode_parameter_file(parameters_);
    decode_prefs_file(prefs_);
  }
  SettingsKept(const SettingsKept&) = delete;
  SettingsKept& operator=(const SettingsKept&) = delete;

 private:
  const std::vector<uint8_t> parameters_ = encode_parameter_file();
  const std::vector<uint8_t> prefs_ = encode_prefs_file();
};

// The manual split of clusters 1 and 2 as a merge and split that found
// three subclusters leaves it: three trials, the events of the pair in
// turn in subclusters 1, 2 and 3.
inline void open_manual_split() {
  n_template1 = 1;
  n_template2 = 2;
  const int32_t rows = count_pair_events(1, 2);
  sigma_trial_cluster_map.assign(size_t(rows) * size_t(max_split_trials), 0);
  sigma_trial_cluster_map_rows = rows;
  for (int32_t t = 0; t < 3; ++t)
    for (int32_t m = 0; m < rows; ++m)
      sigma_trial_cluster_map[size_t(t) * size_t(rows) + size_t(m)] = int8_t(1 + m % 3);
  split_trial = 1;
  ugm_message = 3;
  manual_split_dialog(3);
  sigma_trial_cluster_map.clear();
  sigma_trial_cluster_map_rows = 0;
}

// A dialog the sweeps over every dialog open: by its command's routine,
// after `prepare`; or, for a dialog another opens for its work, the
// routine opens that one (`within`) and `opens` opens this one in it; or
// `open` opens it as that work does.
struct DialogCommand {
  const char* routine;
  int dialog;
  std::function<void()> prepare = {};
  int within = 0;
  std::function<void(platform::Dialog&)> opens = {};
  std::function<void()> open = {};
};

// The demo recording opened in a scratch program folder (named
// `folder_name`), commands run by their routine's name, every dialog
// answered by the responder `answers_`.
template <class Answers>
class DemoCommandsTest : public ::testing::Test {
 protected:
  explicit DemoCommandsTest(const char* folder_name) : scratch_(folder_name), folder_(scratch_.path()) {}

  void SetUp() override {
    resources::register_dialog_templates();
    platform::set_front_end(&fe_);
    install_format_readers();
    close_recording();
    clear_message_log();
  }
  // The recording, the windows the dialogs opened and the menu layout the
  // test may have switched go back to what they were.
  void TearDown() override {
    platform::wait_for_workers(10000);
    close_recording();
    platform::set_front_end(nullptr);
    release_version = kept_release_version_;
    for (int unit : platform::open_units())
      if (unit != 0) platform::close_unit(unit);
  }
  // Opens the demo of 16 or 64 channels (its spikes as clusters).
  void open_demo(int32_t channels) {
    const std::string path = (folder_ / ("demo" + std::to_string(channels) + ".tsf")).string();
    ASSERT_TRUE(write_demo_recording(path, channels));
    bool exists = false;
    open_recording_file(path, exists);
    ASSERT_EQ(last_read_outcome.load(), ReadOutcome::completed);
    ASSERT_GT(n_clusters, 1);
  }
  // The demo of 16 channels opened afresh with the default parameters and
  // its events detected (as its Event detection's Start detects them).
  void open_demo_and_detect_its_events() {
    close_recording();
    set_default_parameters();
    open_demo(16);
    // Nothing asks the detection to stop (an exit made by another test may
    // have asked it).
    interrupt_requested.store(false);
    event_detection_thread(nullptr);
    ASSERT_GT(n_events, 100);
  }
  // Opens the sorting recording (its spikes as events, not yet sorted).
  void open_sorting_recording() {
    const std::string path = (folder_ / "sorting.tsf").string();
    ASSERT_TRUE(write_sorting_demo_recording(path));
    bool exists = false;
    open_recording_file(path, exists);
    ASSERT_EQ(last_read_outcome.load(), ReadOutcome::completed);
  }
  void run(const std::string& routine) {
    auto action = command_action(routine, routine);
    ASSERT_TRUE(action) << routine;
    action();
    platform::wait_for_workers(10000);
  }
  // Opens c's dialog as its work opens it: through c.open when it has one,
  // else by running its routine.
  void open_as_its_work_does(const DialogCommand& c) {
    if (c.open) {
      c.open();
      platform::wait_for_workers(10000);
    } else {
      run(c.routine);
    }
  }
  // The status lists made, with the first pair (1,2) to examine: its
  // clusters overlap and correlate, no one has called it distinct.
  static void make_first_pair_to_examine() {
    make_status_lists();
    pair_overlap[1] = 0.9f;
    pair_correlation[1] = 0.9f;
    pair_user_distinct[1] = false;
    pair_examined[1] = false;
    bw_templates_dont_overlap[1] = false;
  }
  // Every dialog template of the program, each opened as its work opens it
  // on the demo.
  std::vector<DialogCommand> every_dialog_command() {
    return {
        {"show_messages_dialog", 111},
        {"preferences_dialog", 164},
        {"acquisition_properties_dialog", 174},
        {"voltage_display_dialog", 101},
        {"hp_spectrum_dialog", 138},
        {"view_template_image", 212},
        {"sorted_waveforms_dialog", 144},
        {"sorting_summary_dialog", 151},
        {"transform_filter_dialog", 105},
        {"channel_check_dialog", 169},
        {"event_detection_dialog", 102},
        {"autosort_dialog", 136},
        {"guided_merge_dialog", 142, [] { make_first_pair_to_examine(); }},
        {"make_status_lists_dialog", 145},
        {"sorting_strategy_dialog", 172},
        {"view_clean_split_clusters", 108},
        {"compare_cluster_pairs_dialog", 109},
        {"cross_correlation_dialog", 158},
        {"realign_dialog", 119},
        {"spatiotemporal_view_dialog", 211},
        {"post_process_dialog", 141},
        {"manage_clusters", 122},
        {"isi_height_dialog", 163},
        {"acf_vs_time_dialog", 191},
        {"export_spike_files_dialog", 130},
        {"export_event_noise", 902, [this] { answers_.file_answer = (folder_ / "noise 1.bin").string(); }},
        {"make_test_waveform_dialog", 137},
        {"amplitude_distribution_dialog", 168},
        {"show_about_box", 155},
        // Opened by other dialogs for their work.
        {"view_clean_split_clusters", 186, nullptr, 108,
         [](platform::Dialog& d) { d.user_press(view_ids::annotate); }},
        {"acf_vs_time_dialog", 201, nullptr, acf_id::dialog,
         [](platform::Dialog& d) {
           // Every unit of the short demo is one to review.
           d.user_set_int(1133, 0);
           d.user_set_int(1194, 0);
           d.user_press(acf_id::review);
         }},
        {"manual split", 162, nullptr, 0, nullptr, open_manual_split},
        {"guided merge decision", 143, [] { make_first_pair_to_examine(); }, 0, nullptr,
         [] {
           n_template1 = 1;
           n_template2 = 2;
           ugm_decision_dialog();
         }},
    };
  }

  ScratchProgramFolder scratch_;
  const std::filesystem::path folder_;
  Answers answers_;
  platform::headless::HeadlessFrontEnd fe_{&answers_};
  const bool kept_release_version_ = release_version;
};
