// File > Preferences driven as a person would: typed and spun number
// fields, the window and bin-width lists, the autorecover list, Cancel,
// Apply, Default, the .log file switch, the colour buttons and the
// correlogram search limits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "../core/lock_holder.h"
#include "analyses/correlogram_settings.h"
#include "app/default_settings.h"
#include "app/preferences_dialog.h"
#include "app/settings_files.h"
#include "core/cluster_arrays.h"
#include "core/display_settings.h"
#include "core/event_list.h"
#include "core/followed_values.h"
#include "core/message_log.h"
#include "core/preferences.h"
#include "core/program_state.h"
#include "core/recording_model.h"
#include "core/stage_hooks.h"
#include "core/template_settings.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "numerics/fixed_text.h"
#include "platform/gui_thread.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "resources.h"

namespace fs = std::filesystem;
using platform::Dialog;

namespace {

enum : int {
  id_pc_scale = 1004, id_msec = 1005, id_uv = 1006, id_micron_x_spin = 1007, id_micron_x = 1009,
  id_autosave = 1018, id_window_list = 1023, id_width = 1035, id_pc_scale_spin = 1036, id_height = 1056,
  id_axis = 1057, id_msec_spin = 1058, id_binwidth = 1060, id_binwidth_list = 1088, id_width_spin = 1113,
  id_binwidth_spin = 1129, id_sticky = 1069, id_multi_threaded = 1072, id_save_log = 1108,
  id_autoscale_voltage = 1135, id_tell_new_cluster = 1194, id_verbose = 1196, id_uv_spin = 1187,
};

class PreferencesDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resources::register_dialog_templates();
    platform::set_front_end(&fe_);
    saved_window_hooks_ = window_hooks;
    saved_reader_steps_ = reader_thread_steps;
    saved_folder_ = program_folder;
    folder_ = fs::temp_directory_path() / ("bw_prefs_dialog_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    program_folder = folder_.string();
    reset();
  }
  // The settings and counters every case starts from.
  void reset() {
    set_default_display_prefs();
    correlogram_binwidths = {0.0f, 1.0f, 5.0f, 50.0f};
    preferences_window_choice = 1;
    n_samples = 0;
    n_events = 0;
    recording_file_path.clear();
    close_log_file();
    clear_message_log();
    redraws_.clear();
    search_limit_runs_ = 0;

    window_hooks.redraw_voltage_record = [this] { ++redraws_["voltage"]; };
    window_hooks.redraw_cluster_waveforms = [this] { ++redraws_["cluster"]; };
    window_hooks.redraw_pair_display = [this] { ++redraws_["pair"]; };
    window_hooks.redraw_pc_window_if_open = [this](int32_t, int32_t) { ++redraws_["pc"]; };
    reader_thread_steps.get_search_limits_for_cc = [this] { ++search_limit_runs_; };
  }
  void TearDown() override {
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    close_log_file();
    platform::set_front_end(nullptr);
    window_hooks = saved_window_hooks_;
    reader_thread_steps = saved_reader_steps_;
    program_folder = saved_folder_;
    n_samples = 0;
    n_events = 0;
    recording_file_path.clear();
    fs::remove_all(folder_);
  }

  // Opens the dialog, runs the script inside it and closes it with OK (1)
  // or Cancel (anything else) unless the script closed it.
  void run(const std::function<void(Dialog&)>& script, bool ok = true) {
    responder_.expect_dialog(164, [&](Dialog& d) {
      script(d);
      if (d.is_running()) {
        if (ok) d.user_press(1);
        else d.user_cancel();
      }
    });
    preferences_dialog();
  }

  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
  WindowHooks saved_window_hooks_;
  ReaderThreadSteps saved_reader_steps_;
  std::string saved_folder_;
  fs::path folder_;
  std::map<std::string, int> redraws_;
  int search_limit_runs_ = 0;
};

// The number fields: what a typed text stores, where the spin goes, which
// windows are redrawn and the run-log lines written; the field keeps what
// was typed. Any number above 0 is stored, however far beyond the spins'
// ranges (the spins stop at their ends), except in the size fields, which
// bring it to 150..1200 pixels. Redrawn: "waveforms" the cluster waveform
// and pair windows, "pc" the PC window, "voltage" the voltage record.
TEST_F(PreferencesDialogTest, TypedNumbersStoreTheirSettingAndPlaceTheSpin) {
  struct Case {
    const char* what;
    int window_choice, bin_choice;  // selections of lists 1023 and 1088 before typing
    int edit, spin;
    const char* typed;
    std::function<float()> setting;
    float expected;
    int expected_spin;
    const char* redrawn;
    std::vector<std::string> lines = {};  // run-log lines of the typing
  };
  auto voltage_width = [] { return float(window_layout.voltage_win_width); };
  auto micron_x = [] { return pixels_per_micron_x; };
  auto micron_y = [] { return pixels_per_micron_y; };
  auto pc_scale = [] { return pc_display_scale; };
  auto msec = [] { return pixels_per_msec; };
  auto uv = [] { return pixels_per_uv; };
  auto axis = [] { return vertical_axis_length_uv; };
  const std::vector<Case> cases = {
      {"width 150 of the voltage record", 6, 1, id_width, id_width_spin, "150", voltage_width, 150.0f, 150, "voltage"},
      {"width 100 is raised to 150", 6, 1, id_width, id_width_spin, "100", voltage_width, 150.0f, 150, "voltage"},
      {"width 5000 is lowered to 1200", 6, 1, id_width, id_width_spin, "5000", voltage_width, 1200.0f, 1200,
       "voltage"},
      {"width 1e30 is lowered to 1200", 6, 1, id_width, id_width_spin, "1e30", voltage_width, 1200.0f, 1200,
       "voltage"},
      {"height 333.9 of the PC window is truncated", 3, 1, id_height, 1119, "333.9",
       [] { return float(window_layout.pc_win_height); }, 333.0f, 333, "pc"},
      {"2.54 pixels per micron x", 1, 1, id_micron_x, id_micron_x_spin, "2.54", micron_x, 2.54f, 25, "waveforms"},
      {"1e30 pixels per micron x", 1, 1, id_micron_x, id_micron_x_spin, "1e30", micron_x, 1e30f, 100, "waveforms"},
      {"60 pixels per micron y", 1, 1, 1030, 1011, "60", micron_y, 60.0f, 100, "waveforms"},
      {"0.01 PC display scale puts the spin at its lower bound", 1, 1, id_pc_scale, id_pc_scale_spin, "0.01",
       pc_scale, 0.01f, 1, "pc"},
      {"2000 PC display scale", 1, 1, id_pc_scale, id_pc_scale_spin, "2000", pc_scale, 2000.0f, 32000, "pc"},
      {"3e38 PC display scale", 1, 1, id_pc_scale, id_pc_scale_spin, "3e38", pc_scale, 3e38f, 32000, "pc"},
      {"7 ms lower bin width", 1, 3, id_binwidth, id_binwidth_spin, "7", [] { return correlogram_binwidths[3]; },
       7.0f, 1, ""},
      {"20000 ms lower bin width", 1, 3, id_binwidth, id_binwidth_spin, "20000",
       [] { return correlogram_binwidths[3]; }, 20000.0f, 20, ""},
      {"7 ms middle bin width", 1, 2, id_binwidth, id_binwidth_spin, "7", [] { return correlogram_binwidths[2]; },
       7.0f, 14, ""},
      {"0.35 ms top bin width", 1, 1, id_binwidth, id_binwidth_spin, "0.35",
       [] { return correlogram_binwidths[1]; }, 0.35f, 4, ""},
      {"1e30 ms top bin width", 1, 1, id_binwidth, id_binwidth_spin, "1e30",
       [] { return correlogram_binwidths[1]; }, 1e30f, 20, ""},
      {"pixels per msec 212", 1, 1, id_msec, id_msec_spin, "212", msec, 212.0f, 42, "waveforms"},
      {"pixels per msec 20000", 1, 1, id_msec, id_msec_spin, "20000", msec, 20000.0f, 200, "waveforms"},
      {"pixels per uV 0.456", 1, 1, id_uv, id_uv_spin, "0.456", uv, 0.456f, 46, "waveforms"},
      {"pixels per uV 5000", 1, 1, id_uv, id_uv_spin, "5000", uv, 5000.0f, 500, "waveforms"},
      {"vertical axis 60 uV", 1, 1, id_axis, 1137, "60", axis, 60.0f, 2, "waveforms"},
      {"vertical axis 1e6 uV", 1, 1, id_axis, 1137, "1e6", axis, 1e6f, 80, "waveforms"},
      {"first of two numbers", 1, 1, id_uv, id_uv_spin, "0.8 3", uv, 0.8f, 80, "waveforms"},
      {"an illegal character changes nothing", 1, 1, id_micron_x, id_micron_x_spin, "2x", micron_x, 2.5f, 25, "",
       {"Illegal character 120 x 2"}},
      {"1e39 is no single-precision number", 1, 1, id_uv, id_uv_spin, "1e39", uv, 0.5f, 50, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    run([&](Dialog& d) {
      d.user_select(id_window_list, c.window_choice);
      d.user_select(id_binwidth_list, c.bin_choice);
      redraws_.clear();
      platform::run_log_clear();
      EXPECT_TRUE(d.user_set_text(c.edit, c.typed));
      EXPECT_EQ(d.get_int(c.spin), c.expected_spin);
      EXPECT_EQ(d.get_text(c.edit), c.typed);
      std::map<std::string, int> want;
      if (std::string(c.redrawn) == "waveforms")
        want = {{"cluster", 1}, {"pair", 1}};
      else if (*c.redrawn)
        want = {{c.redrawn, 1}};
      EXPECT_EQ(redraws_, want);
      EXPECT_EQ(platform::run_log_lines(), c.lines);
    });
    EXPECT_FLOAT_EQ(c.setting(), c.expected);
  }
}

TEST_F(PreferencesDialogTest, TextThatIsNotAPositiveNumberChangesNothing) {
  for (const char* typed : {"abc", "0", "-3", "", "2x"}) {
    SCOPED_TRACE(typed);
    reset();
    run([&](Dialog& d) {
      d.user_select(id_window_list, 6);
      const int spin = d.get_int(id_micron_x_spin);
      redraws_.clear();
      for (int id : {id_micron_x, id_pc_scale, id_msec, id_uv, id_axis, id_binwidth, id_width, id_height})
        d.user_set_text(id, typed);
      EXPECT_EQ(d.get_int(id_micron_x_spin), spin);
      EXPECT_TRUE(redraws_.empty());
    });
    EXPECT_FLOAT_EQ(pixels_per_micron_x, 2.5f);
    EXPECT_FLOAT_EQ(pc_display_scale, 2.5f);
    EXPECT_FLOAT_EQ(pixels_per_msec, 150.0f);
    EXPECT_FLOAT_EQ(correlogram_binwidths[1], 1.0f);
    EXPECT_EQ(window_layout.voltage_win_width, 790);
    EXPECT_EQ(window_layout.voltage_win_height, 600);
  }
}

// 1e39 typed key by key into "Pixels per micron x" (no single-precision
// number is that large): its "1", "1e" and "1e3" are each taken at once,
// and the refused whole changes nothing, so 1000 stays in use and the box
// says so, its up-down where "1e3" put it. Apply and OK read no box (every
// setting is in effect as it is typed); Apply keeps 1000 in the
// preferences file, and the dialog reopens on it.
TEST_F(PreferencesDialogTest, ARefusedValueTypedKeyByKeyLeavesTheValueOfTheLastTakenKey) {
  // Without autoscaling, Apply keeps the scales as they are.
  autoscale_voltage_and_positions = false;
  run([&](Dialog& d) {
    int spin = -1;
    for (const char* keys : {"1", "1e", "1e3", "1e39"}) {
      d.user_type_text(id_micron_x, keys);
      if (std::string(keys) == "1e3") {
        EXPECT_FLOAT_EQ(pixels_per_micron_x, 1000.0f);
        spin = d.get_int(id_micron_x_spin);
      }
    }
    d.user_finish_text(id_micron_x);
    EXPECT_FLOAT_EQ(pixels_per_micron_x, 1000.0f);
    EXPECT_EQ(d.get_int(id_micron_x_spin), spin);
    EXPECT_EQ(d.get_text(id_micron_x), "1e39");
    EXPECT_EQ(d.refusal(id_micron_x),
              "Not taken: \"1e39\" is larger in size than 3.40282347e+38, the largest number the program holds; the "
              "value must be above 0; 1000 stays in use");
    EXPECT_TRUE(d.user_press(1067));  // Apply
  });
  EXPECT_FLOAT_EQ(pixels_per_micron_x, 1000.0f);
  pixels_per_micron_x = 7.0f;
  bool missing = true;
  read_prefs_file(missing);
  EXPECT_FALSE(missing);
  EXPECT_FLOAT_EQ(pixels_per_micron_x, 1000.0f);
  run([&](Dialog& d) { EXPECT_FLOAT_EQ(std::stof(d.get_text(id_micron_x)), 1000.0f); }, false);
}

// What the fields store, however large, Apply writes to the preferences
// file and the next run reads back as it was; the next opening places the
// spins at their ends (the PC display scale keeps what its spin can hold,
// 32000 / 20).
TEST_F(PreferencesDialogTest, TypedValuesComeBackFromThePreferencesFile) {
  autoscale_voltage_and_positions = false;
  struct Typed {
    int edit;
    const char* text;
    float* setting;
    float value;
  };
  const Typed typed[] = {
      {id_micron_x, "1e30", &pixels_per_micron_x, 1e30f}, {1030, "3e38", &pixels_per_micron_y, 3e38f},
      {id_msec, "1e7", &pixels_per_msec, 1e7f},            {id_uv, "5000", &pixels_per_uv, 5000.0f},
      {id_axis, "1e6", &vertical_axis_length_uv, 1e6f},    {id_pc_scale, "2000", &pc_display_scale, 2000.0f},
      {id_binwidth, "20000", &correlogram_binwidths[1], 20000.0f},
  };
  run([&](Dialog& d) {
    for (const Typed& t : typed) EXPECT_TRUE(d.user_set_text(t.edit, t.text));
    EXPECT_TRUE(d.user_press(1067));  // Apply
  });
  reset();
  platform::run_log_clear();
  bool missing = true;
  read_prefs_file(missing);
  EXPECT_FALSE(missing);
  for (const std::string& l : platform::run_log_lines()) ADD_FAILURE() << l;
  for (const Typed& t : typed) EXPECT_EQ(*t.setting, t.value) << t.text;
  run([&](Dialog& d) {
    EXPECT_EQ(d.get_int(id_micron_x_spin), 100);
    EXPECT_EQ(d.get_int(id_msec_spin), 200);
    EXPECT_EQ(d.get_int(id_pc_scale_spin), 32000);
  });
  EXPECT_EQ(pixels_per_micron_x, 1e30f);
  EXPECT_EQ(pc_display_scale, 1600.0f);
  reset();
}

TEST_F(PreferencesDialogTest, SpinsStoreTheirValueShowItAndRedraw) {
  run([&](Dialog& d) {
    d.user_set_text(id_micron_x, "2.54");
    redraws_.clear();
    d.user_set_int(id_micron_x_spin, d.get_int(id_micron_x_spin) + 1);
    EXPECT_FLOAT_EQ(pixels_per_micron_x, 2.6f);
    EXPECT_EQ(d.get_text(id_micron_x), " 2.6");
    EXPECT_EQ(redraws_["cluster"], 1);
    EXPECT_EQ(redraws_["pair"], 1);

    d.user_set_int(id_msec_spin, 41);
    EXPECT_FLOAT_EQ(pixels_per_msec, 205.0f);
    EXPECT_EQ(d.get_text(id_msec), " 205");
    d.user_set_int(id_uv_spin, 37);
    EXPECT_FLOAT_EQ(pixels_per_uv, 0.37f);
    EXPECT_EQ(d.get_text(id_uv), " 0.37");

    d.user_select(id_binwidth_list, 3);
    EXPECT_EQ(d.get_text(id_binwidth), "  50");
    EXPECT_EQ(d.get_int(id_binwidth_spin), 10);
    d.user_set_int(id_binwidth_spin, 4);
    EXPECT_FLOAT_EQ(correlogram_binwidths[3], 20.0f);
  });
}

TEST_F(PreferencesDialogTest, ScalesChangedWhileTheStateIsBusyAreDrawnOnceItIsFree) {
  // While a worker (here another thread) holds the sorting state the scale
  // changes at once and the windows are drawn, once each, when it is free.
  run([&](Dialog& d) {
    redraws_.clear();
    {
      HeldSortingState held;
      d.user_set_int(id_micron_x_spin, d.get_int(id_micron_x_spin) + 1);
      d.user_set_int(id_micron_x_spin, d.get_int(id_micron_x_spin) + 1);
      platform::pump_until([] { return false; }, std::chrono::milliseconds(100));
      EXPECT_TRUE(redraws_.empty()) << "drawn while the state was busy";
    }
    EXPECT_TRUE(platform::pump_until([&] { return redraws_["cluster"] == 1 && redraws_["pair"] == 1; },
                                     std::chrono::seconds(60)))
        << "not drawn once the state was free";
  });
}

// Which window a size change redraws: the chosen one, except that the
// sorted-waveform window redraws nothing and the height vs time plots only
// after a spin.
TEST_F(PreferencesDialogTest, SizeChangesRedrawTheChosenWindow) {
  struct Case {
    int choice;
    const char* typed_redraw;  // "" = nothing
    const char* spun_redraw;
  };
  for (const Case& c : std::vector<Case>{{1, "cluster", "cluster"}, {2, "pair", "pair"}, {3, "pc", "pc"},
                                         {4, "", ""}, {5, "", ""}, {6, "voltage", "voltage"}}) {
    SCOPED_TRACE(c.choice);
    reset();
    run([&](Dialog& d) {
      d.user_select(id_window_list, c.choice);
      redraws_.clear();
      d.user_set_text(id_width, "400");
      if (*c.typed_redraw) EXPECT_EQ(redraws_[c.typed_redraw], 1);
      else EXPECT_TRUE(redraws_.empty());
      redraws_.clear();
      d.user_set_int(id_width_spin, 410);
      if (*c.spun_redraw) EXPECT_EQ(redraws_[c.spun_redraw], 1);
      else EXPECT_TRUE(redraws_.empty());
    });
  }
  EXPECT_EQ(window_layout.voltage_win_width, 410);
  EXPECT_EQ(preferences_window_choice, 6);
}

TEST_F(PreferencesDialogTest, AutosaveListOpensOnTheIntervalAndOkKeepsAnUnlistedOne) {
  struct Case {
    float interval;
    int selection;  // 0 = none shown
  };
  for (const Case& c : std::vector<Case>{{5.0f, 4}, {1.0e27f, 1}, {1000.0f, 1}, {60.0f, 8}, {1.0f, 2}, {3.0f, 0}}) {
    SCOPED_TRACE(c.interval);
    reset();
    autosave_interval = c.interval;
    run([&](Dialog& d) {
      EXPECT_EQ(d.get_items(id_autosave).size(), 8u);
      EXPECT_EQ(d.get_int(id_autosave), c.selection);
    });
    EXPECT_FLOAT_EQ(autosave_interval, c.interval == 1000.0f ? 1.0e27f : c.interval);
  }
  int32_t choice = 7;
  autosave_choice_index(3.0f, choice);
  EXPECT_EQ(choice, 7);
}

TEST_F(PreferencesDialogTest, OkTakesCheckBoxesAndAutosaveChoice) {
  run([&](Dialog& d) {
    d.user_press(id_multi_threaded);
    d.user_press(id_tell_new_cluster);
    d.user_press(id_verbose);
    d.user_select(id_autosave, 8);
  });
  EXPECT_FALSE(multi_threaded);
  EXPECT_FALSE(inner_threads_allowed);
  EXPECT_FALSE(tell_new_cluster);
  EXPECT_TRUE(verbose_run_log);
  EXPECT_FLOAT_EQ(autosave_interval, 60.0f);
}

// Cancel puts back every value the dialog opened with, turns the autoscale
// switch off, and leaves what only Apply or OK change.
TEST_F(PreferencesDialogTest, CancelRestoresTheOpeningValues) {
  autoscale_voltage_and_positions = true;
  responder_.expect_colour(0x00123456u);
  run(
      [&](Dialog& d) {
        d.user_set_int(id_micron_x_spin, 40);
        d.user_set_int(id_pc_scale_spin, 100);
        d.user_set_int(id_msec_spin, 10);
        d.user_set_int(id_width_spin, 700);
        d.user_set_text(id_binwidth, "3");
        d.user_press(1075);
        EXPECT_EQ(subcluster_colours[1], 0x00123456u);
        d.user_press(id_autoscale_voltage);
        d.user_press(id_multi_threaded);
      },
      false);
  EXPECT_FLOAT_EQ(pixels_per_micron_x, 2.5f);
  EXPECT_FLOAT_EQ(pc_display_scale, 2.5f);
  EXPECT_FLOAT_EQ(pixels_per_msec, 150.0f);
  EXPECT_EQ(window_layout.cluster_win_width, 400);
  EXPECT_FLOAT_EQ(correlogram_binwidths[1], 1.0f);
  EXPECT_EQ(subcluster_colours[1], rgb_colour(205, 34, 42));
  EXPECT_FALSE(autoscale_voltage_and_positions);
  EXPECT_TRUE(multi_threaded);
  EXPECT_EQ(redraws_["voltage"], 1);
  // Off whatever it was: on at opening and untouched, or switched on.
  for (bool press : {false, true}) {
    autoscale_voltage_and_positions = !press;
    run([&](Dialog& d) { if (press) d.user_press(id_autoscale_voltage); }, false);
    EXPECT_FALSE(autoscale_voltage_and_positions) << press;
  }
}

TEST_F(PreferencesDialogTest, ApplyThenCancelKeepsWhatApplyGaveTheSwitchesAndTheFile) {
  run(
      [&](Dialog& d) {
        d.user_press(id_multi_threaded);
        d.user_press(id_tell_new_cluster);
        d.user_press(id_sticky);
        d.user_press(id_autoscale_voltage);
        d.user_select(id_autosave, 6);
        d.user_set_int(id_micron_x_spin, 40);
        d.user_press(1067);
      },
      false);
  EXPECT_FALSE(multi_threaded);
  EXPECT_FALSE(inner_threads_allowed);
  EXPECT_FALSE(tell_new_cluster);
  EXPECT_FLOAT_EQ(autosave_interval, 20.0f);
  EXPECT_TRUE(sticky_parameters);                 // back to its opening value
  EXPECT_FALSE(autoscale_voltage_and_positions);  // off after Cancel
  EXPECT_FLOAT_EQ(pixels_per_micron_x, 2.5f);
  // The file keeps what Apply wrote.
  ASSERT_TRUE(fs::exists(folder_ / prefs_file_name));
  set_default_display_prefs();
  bool missing = true;
  read_prefs_file(missing);
  EXPECT_FALSE(missing);
  EXPECT_FALSE(multi_threaded);
  EXPECT_FLOAT_EQ(autosave_interval, 20.0f);
  EXPECT_FLOAT_EQ(pixels_per_micron_x, 4.0f);
  EXPECT_FALSE(sticky_parameters);
}

// Apply with autoscale on rescales by the waveform displays' own scale rule
// and shows the new scales. With no cluster the voltage scale becomes 0.5
// pixel per uV whatever was typed; a spike window of 1.5 ms shown 450
// pixels wide is brought to 150 pixels, 100 pixels per ms.
TEST_F(PreferencesDialogTest, ApplyWithAutoscaleRescalesAndShowsTheNewScales) {
  autoscale_voltage_and_positions = true;
  const int32_t saved_clusters = n_clusters, saved_channels = n_channels;
  const float saved_start = template_window_start_ms, saved_end = template_window_end_ms;
  n_clusters = 0;
  n_channels = 1;  // one channel: the pixels per micron stay as they are
  template_window_start_ms = -0.5f;
  template_window_end_ms = 1.0f;
  pixels_per_msec = 300.0f;
  run([&](Dialog& d) {
    d.user_set_text(id_uv, "9.9");
    d.user_press(1067);
    EXPECT_EQ(d.get_text(id_uv), "  0.5");
    EXPECT_EQ(d.get_int(id_uv_spin), 50);
    EXPECT_EQ(d.get_text(id_msec), " 100");
    EXPECT_EQ(d.get_int(id_msec_spin), 20);
  });
  EXPECT_FLOAT_EQ(pixels_per_uv, 0.5f);
  EXPECT_FLOAT_EQ(pixels_per_msec, 100.0f);
  EXPECT_FLOAT_EQ(vertical_axis_length_uv, 150.0f);
  n_clusters = saved_clusters;
  n_channels = saved_channels;
  template_window_start_ms = saved_start;
  template_window_end_ms = saved_end;
}

// Default: every control shows the defaults, so OK takes the defaults of
// the check boxes too; the list keeps its eight choices.
TEST_F(PreferencesDialogTest, DefaultShowsTheDefaultsInEveryControl) {
  verbose_run_log = true;
  tell_new_cluster = false;
  autosave_interval = 30.0f;
  pixels_per_msec = 300.0f;
  vertical_axis_length_uv = 500.0f;
  subcluster_colours[2] = 0x00ABCDEFu;
  n_samples = 1000;
  recording_format = format_nsx;
  run([&](Dialog& d) {
    d.user_press(1014);
    EXPECT_EQ(d.get_items(id_autosave).size(), 8u);
    EXPECT_EQ(d.get_int(id_autosave), 4);
    EXPECT_EQ(d.get_logical(id_verbose), false);
    EXPECT_EQ(d.get_logical(id_tell_new_cluster), true);
    EXPECT_EQ(d.get_text(id_msec), " 150");
    EXPECT_EQ(d.get_text(id_axis), " 100");
    EXPECT_EQ(d.get_int(1137), 4);
    EXPECT_EQ(d.control(1235).colour_bgr, rgb_colour(0, 255, 0));
    int lo = 0, hi = 0;
    d.get_range(id_micron_x_spin, lo, hi);
    EXPECT_EQ(hi, 500);
  });
  EXPECT_FALSE(verbose_run_log);
  EXPECT_TRUE(tell_new_cluster);
  EXPECT_FLOAT_EQ(autosave_interval, 5.0f);
  EXPECT_EQ(subcluster_colours[2], rgb_colour(0, 255, 0));
  EXPECT_EQ(recording_format, format_nsx);  // the loaded recording keeps its format
}

TEST_F(PreferencesDialogTest, DefaultThenCancelKeepsTheDefaultsCancelDoesNotRestore) {
  tell_new_cluster = false;
  autosave_interval = 20.0f;
  run([&](Dialog& d) { d.user_press(1014); }, false);
  EXPECT_TRUE(tell_new_cluster);
  EXPECT_FLOAT_EQ(autosave_interval, 5.0f);
}

TEST_F(PreferencesDialogTest, BinWidthChangeRecomputesSearchLimitsOnlyWithEvents) {
  struct Case {
    const char* what;
    const char* typed;  // nullptr: no change
    int32_t events;
    int runs;
  };
  for (const Case& c : std::vector<Case>{{"changed, events", "2", 10, 1},
                                         {"changed, no events", "2", 0, 0},
                                         {"unchanged, events", nullptr, 10, 0},
                                         {"typed the same value", "1", 10, 0}}) {
    SCOPED_TRACE(c.what);
    reset();
    n_events = c.events;
    run([&](Dialog& d) {
      if (c.typed) d.user_set_text(id_binwidth, c.typed);
    });
    EXPECT_EQ(search_limit_runs_, c.runs);
  }
}

TEST_F(PreferencesDialogTest, ColourButtonsOpenOnTheFixedColourWithTheSubclusterColours) {
  responder_.expect_colour(0x00010203u);
  responder_.expect_colour(0, false);
  run([&](Dialog& d) {
    redraws_.clear();
    d.user_press(1204);
    EXPECT_EQ(redraws_["pair"], 1);
    EXPECT_EQ(d.control(1235).colour_bgr, 0x00010203u);
    EXPECT_TRUE(d.is_enabled(1));
    d.user_press(1085);  // cancelled: the delete colour stays
  });
  EXPECT_EQ(subcluster_colours[2], 0x00010203u);
  EXPECT_EQ(delete_colour(), rgb_colour(213, 213, 0));
  int colour_dialogs = 0;
  for (auto& s : responder_.seen())
    if (s.kind == "colour") {
      ++colour_dialogs;
      EXPECT_EQ(uint32_t(s.answer), 0x00A0BE40u);  // red 64, green 190, blue 160
    }
  EXPECT_EQ(colour_dialogs, 2);
  // Custom colours 1..6 were the sub-cluster colours at the second opening.
  EXPECT_EQ(swatch_custom_colours[0], rgb_colour(205, 34, 42));
  EXPECT_EQ(swatch_custom_colours[1], 0x00010203u);
  EXPECT_EQ(swatch_custom_colours[5], rgb_colour(237, 141, 21));
}

// OK with the switch on opens the recording's .log file of this minute
// (numbered when an earlier log of the minute is there, which is kept) and
// names it; a second OK opens nothing new and names the same file, the one
// that is open and written to.
TEST_F(PreferencesDialogTest, LogFileSwitchOpensNamesAndClosesTheLog) {
  recording_file_path = (folder_ / "a.rhd").string();
  n_samples = 1000;
  const std::string opening = "Opening logfile: ";
  auto files_in_folder = [&] {
    return int(std::distance(fs::directory_iterator(folder_), fs::directory_iterator{}));
  };
  for (bool earlier_log : {false, true}) {
    SCOPED_TRACE(earlier_log ? "an earlier log of this minute" : "no earlier log");
    // Both OKs within one minute: tried again should the clock turn.
    bool done = false;
    for (int attempt = 0; attempt < 3 && !done; ++attempt) {
      close_log_file();
      save_log_file = false;
      for (const auto& e : fs::directory_iterator(folder_))
        if (e.path().extension() == ".log") fs::remove(e.path());
      char stamp[16];
      date_time_stamp(stamp);
      const std::string base = recording_file_path + "_" + std::string(stamp, 16);
      if (earlier_log) std::ofstream(base + ".log") << "earlier";
      run([&](Dialog& d) { d.user_press(id_save_log); });
      ASSERT_TRUE(log_file_open.load());
      const std::string first = message_line_trimmed(n_message_lines);
      const int files = files_in_folder();
      run([](Dialog&) {});
      const std::string second = message_line_trimmed(n_message_lines);
      char now[16];
      date_time_stamp(now);
      if (std::string(now, 16) != std::string(stamp, 16)) continue;
      done = true;
      const std::string opened = base + (earlier_log ? "_2" : "") + ".log";
      EXPECT_EQ(first, opening + opened);
      EXPECT_EQ(second, opening + opened);
      EXPECT_TRUE(log_file_open.load());
      EXPECT_EQ(files_in_folder(), files);
      add_message("a line after the second OK");
      std::ifstream in(opened, std::ios::binary);
      const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_NE(written.find("a line after the second OK"), std::string::npos);
      if (earlier_log) {
        std::ifstream kept(base + ".log", std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()), "earlier");
      }
    }
    EXPECT_TRUE(done);
  }
  // In a later minute the line names the file an OK would open then,
  // although nothing new is opened while the log is open.
  ASSERT_TRUE(open_log_file(recording_file_path + "_2022-02-03_09-05.log"));
  EXPECT_EQ(new_log_file_name(recording_file_path, "2022-02-03_09-05"), recording_file_path + "_2022-02-03_09-05.log");
  EXPECT_EQ(new_log_file_name(recording_file_path, "2022-02-03_09-06"), recording_file_path + "_2022-02-03_09-06.log");
  close_log_file();
  // Closed, the earlier log is not written over: a new one is numbered.
  EXPECT_EQ(new_log_file_name(recording_file_path, "2022-02-03_09-05"),
            recording_file_path + "_2022-02-03_09-05_2.log");

  // Without a recording the switch closes the file; so does the switch off.
  n_samples = 0;
  run([](Dialog&) {});
  EXPECT_FALSE(log_file_open.load());
  n_samples = 1000;
  run([](Dialog&) {});
  EXPECT_TRUE(log_file_open.load());
  run([&](Dialog& d) { d.user_press(id_save_log); });
  EXPECT_FALSE(log_file_open.load());
  EXPECT_FALSE(save_log_file);
}

TEST_F(PreferencesDialogTest, LogFileThatCannotBeOpenedTurnsTheSwitchOff) {
  recording_file_path = (folder_ / "no such folder" / "a.rhd").string();
  n_samples = 1000;
  responder_.expect_message_box(platform::answer_ok, "Error opening logfile");
  run([&](Dialog& d) { d.user_press(id_save_log); });
  EXPECT_FALSE(save_log_file);
  EXPECT_FALSE(log_file_open.load());
  EXPECT_EQ(message_line_trimmed(n_message_lines), "Failed to open logfile");
}

TEST_F(PreferencesDialogTest, WindowChoiceIsKeptOnlyByOkAndCurrentClusterIsPutBack) {
  const int32_t clusters = n_clusters;
  n_clusters = 10;
  current_cluster = 3;
  run([&](Dialog& d) {
    d.user_select(id_window_list, 4);
    current_cluster = 9;
  }, false);
  EXPECT_EQ(preferences_window_choice, 1);
  EXPECT_EQ(current_cluster, 3);
  run([&](Dialog& d) {
    EXPECT_EQ(d.get_int(id_window_list), 1);
    d.user_select(id_window_list, 5);
    EXPECT_EQ(d.get_text(id_width), " 400");
  });
  EXPECT_EQ(preferences_window_choice, 5);
  n_clusters = clusters;
}

// What a window's event changes while the dialog is open (the wheel over a
// waveform window, a dialog opened over this one by a double-click) the
// dialog shows at once, and does not take back at its close: a scale
// (Cancel keeps it), the current cluster (put back instead of the one of
// the opening; never one that no longer exists, but the last there is).
TEST_F(PreferencesDialogTest, WhatAWindowsEventChangesIsShownAndKept) {
  const int32_t clusters = n_clusters;
  struct Case {
    const char* what;
    std::function<void()> event;
    int32_t current_after;
  } cases[] = {
      {"cluster 7 made current", [] { current_cluster = 7; }, 7},
      {"cluster 3 deleted, cluster 2 made current", [] { n_clusters = 9, current_cluster = 2; }, 2},
      {"clusters 3 to 10 deleted, the current number left as it was", [] { n_clusters = 2; }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    n_clusters = 10;
    current_cluster = 3;
    pixels_per_uv = 0.5f;
    run(
        [&](Dialog& d) {
          EXPECT_EQ(d.get_text(id_uv), "  0.5");
          run_window_event([&] {
            pixels_per_uv = 3.0f;
            c.event();
          });
          EXPECT_EQ(d.get_text(id_uv), "    3");
          EXPECT_EQ(d.get_int(id_uv_spin), 300);
          current_cluster = 5;  // the dialog's own change: put back
        },
        false);
    EXPECT_EQ(pixels_per_uv, 3.0f) << "taken back by Cancel";
    EXPECT_EQ(current_cluster, c.current_after);
  }
  n_clusters = clusters;
}

TEST_F(PreferencesDialogTest, OpeningShowsTheSettingsAndKeepsThePcScaleTheSpinCanHold) {
  pc_display_scale = 2.53f;
  pixels_per_uv = 0.12345f;
  run([&](Dialog& d) {
    EXPECT_EQ(d.get_text(id_pc_scale), " 2.5");
    EXPECT_EQ(d.get_int(id_pc_scale_spin), 50);
    EXPECT_EQ(d.get_text(id_uv), "0.123");
    EXPECT_EQ(d.get_text(id_msec), " 150");
    EXPECT_EQ(d.get_text(id_width), " 400");
    EXPECT_EQ(d.get_text(id_height), " 500");
    EXPECT_EQ(d.get_int(id_binwidth_list), 1);
    EXPECT_EQ(d.get_text(id_binwidth), "   1");
    EXPECT_EQ(d.control(1234).colour_bgr, rgb_colour(205, 34, 42));
    EXPECT_EQ(d.control(1238).colour_bgr, rgb_colour(213, 213, 0));
  });
  EXPECT_FLOAT_EQ(pc_display_scale, 2.5f);
}

// The swatches painted from the GUI queue once it runs (the modal loop):
// nothing before, the colours after.
TEST_F(PreferencesDialogTest, SwatchPaintingWaitsForTheGuiQueue) {
  Dialog d;
  ASSERT_TRUE(d.init(164));
  subcluster_colours[1] = 0x00112233u;
  d.set_colour(1234, 0);
  start_swatch_thread(d);
  EXPECT_EQ(d.control(1234).colour_bgr, 0u);
  ASSERT_TRUE(platform::pump_until([&] { return d.control(1234).colour_bgr == 0x00112233u; },
                                   std::chrono::seconds(60)));
  EXPECT_EQ(d.control(1238).colour_bgr, delete_colour());
}

}  // namespace
