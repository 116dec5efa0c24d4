// Menu bar layouts, the toolbar and its select/copy state, and the mouse
// wheel's zoom steps.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "../core/lock_holder.h"
#include "core/display_settings.h"
#include "core/event_list.h"
#include "core/program_state.h"
#include "core/setting_ranges.h"
#include "graphics/window_layout.h"
#include "platform/gui_thread.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "app/command_table.h"
#include "app/frame_menus.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> labels(const platform::Menu& m) {
  std::vector<std::string> v;
  for (const auto& it : m.items) v.push_back(it.separator ? "-" : it.label);
  return v;
}

TEST(FrameMenus, FileMenuWithoutRecentFiles) {
  auto m = build_file_menu({});
  EXPECT_EQ(m.title, "&File");
  const std::vector<std::string> expected = {"&Open a recording file", "Open &work file", "&Close",
                                             "&Save work file", "Save &bitmap", "-", "&Print", "-",
                                             "Pre&ferences", "-", "E&xit"};
  EXPECT_EQ(labels(m), expected);
  EXPECT_EQ(m.items[10].routine, "exit_program");
}

TEST(FrameMenus, FileMenuWithTenRecentFiles) {
  std::vector<std::string> recent;
  for (int k = 1; k <= 10; ++k) recent.push_back("/data/rec" + std::to_string(k) + ".ns6" + std::string(20, '\0'));
  auto m = build_file_menu(recent);
  ASSERT_EQ(m.items.size(), 22u);
  EXPECT_TRUE(m.items[9].separator);               // item 10
  EXPECT_EQ(m.items[10].label, "&1: /data/rec1.ns6");  // item 11
  EXPECT_EQ(m.items[18].label, "&9: /data/rec9.ns6");
  EXPECT_EQ(m.items[19].label, "1&0: /data/rec10.ns6");  // item 20
  EXPECT_EQ(m.items[19].routine, "open_recent_file");
  EXPECT_TRUE(m.items[20].separator);              // item 21
  EXPECT_EQ(m.items[21].label, "E&xit");           // item 22
}

TEST(FrameMenus, ReleaseAndDevelopmentLayouts) {
  auto release = build_other_menus(true);
  auto dev = build_other_menus(false);
  ASSERT_EQ(release.size(), 7u);
  ASSERT_EQ(dev.size(), 7u);
  const char* titles[] = {"&View", "&Pre-process", "&Sort", "&Review", "&Export", "&Windows", "&Help"};
  const size_t release_counts[] = {5, 3, 5, 7, 1, 2, 2};
  const size_t dev_counts[] = {7, 3, 6, 11, 6, 2, 2};
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(release[i].title, titles[i]);
    EXPECT_EQ(release[i].items.size(), release_counts[i]) << titles[i];
    EXPECT_EQ(dev[i].items.size(), dev_counts[i]) << titles[i];
  }
  EXPECT_EQ(labels(release[0]), (std::vector<std::string>{"&Messages", "&Acquisition properties", "&Voltage record",
                                                          "Sorted &waveforms", "&Sorting statistics"}));
  EXPECT_EQ(dev[0].items[3].label, "&HP spectrum");
  EXPECT_EQ(dev[3].items[10].routine, "acf_vs_time_dialog");
  EXPECT_EQ(dev[4].items[5].label, "Export LFP values as .tsf file");
}

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_front_end(&fe_);
    platform::run_log_clear();
  }
  void TearDown() override {
    for (int u : platform::open_units()) platform::close_unit(u);
    platform::set_wheel_handler(nullptr);
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    platform::set_front_end(nullptr);
  }
  platform::ToolButton button(int id) {
    for (const auto& b : platform::toolbar())
      if (b.command_id == id) return b;
    ADD_FAILURE() << "no button " << id;
    return {};
  }
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(FrameTest, MenuBarAndToolbarAfterSetup) {
  setup_menus();
  EXPECT_TRUE(release_version);
  auto bar = platform::menu_bar();
  ASSERT_EQ(bar.size(), 8u);
  EXPECT_EQ(bar[0].items.back().label, "E&xit");
  EXPECT_EQ(n_recent_menu_items, 0);
  auto tb = platform::toolbar();
  ASSERT_EQ(tb.size(), 14u);
  for (size_t i = 0; i < tb.size(); ++i) EXPECT_EQ(tb[i].image, int(i));
  EXPECT_EQ(tb[0].command_id, 40006);
  EXPECT_EQ(tb[0].tooltip, "Open a data file");
  EXPECT_EQ(tb[10].tooltip, "View sorted waveforms, clean and split clusters");
  EXPECT_EQ(tb[13].command_id, 40022);
  // The cluster view's button and Review > Post-processing run their
  // commands, which need a recording.
  responder_.expect_message_box(platform::answer_ok, "No recording data in memory");
  EXPECT_TRUE(platform::press_tool_button(tb[10].command_id));
  EXPECT_TRUE(platform::pump_until([&] { return responder_.all_used(); }, std::chrono::seconds(60)));
  responder_.expect_message_box(platform::answer_ok, "No recording data in memory");
  EXPECT_TRUE(platform::choose_menu_item("Review", "Post-processing"));
  EXPECT_TRUE(platform::pump_until([&] { return responder_.all_used(); }, std::chrono::seconds(60)));
}

TEST_F(FrameTest, SelectAndCopyButtons) {
  setup_menus();
  EXPECT_TRUE(button(40004).enabled);
  EXPECT_FALSE(button(40004).checked);
  EXPECT_TRUE(button(40004).check_button);
  EXPECT_FALSE(button(40007).enabled);
  EXPECT_FALSE(platform::press_tool_button(40007));  // disabled: nothing runs
  EXPECT_TRUE(platform::press_tool_button(40004));
  platform::pump_until([&] { return button(40004).checked; }, std::chrono::seconds(60));
  EXPECT_TRUE(button(40004).checked);
  platform::set_tool_state(40007, true, false);  // the selection has been made
  EXPECT_TRUE(platform::press_tool_button(40007));
  platform::pump_until([&] { return !button(40007).enabled; }, std::chrono::seconds(60));
  EXPECT_TRUE(button(40004).enabled);
  EXPECT_FALSE(button(40004).checked);
  EXPECT_FALSE(button(40007).enabled);
}

TEST(WheelZoom, ChannelSpacingSteps) {
  struct Case {
    int32_t s;
    int delta;
    int32_t expected;
  };
  // Up to 100000 pixels, the largest spacing the settings files read back
  // (beyond it the traces' offsets would not fit a 32-bit integer).
  const Case cases[] = {{11, -120, 11},        {12, -120, 10},          {20, 120, 24},
                        {20, 0, 20},           {5, 120, 7},             {50, -120, 40},
                        {90000, 120, 100000},  {100000, 120, 100000},   {100000, -120, 80000}};
  for (const auto& c : cases) EXPECT_EQ(wheel_channel_spacing(c.s, c.delta), c.expected) << c.s << " " << c.delta;
}

TEST_F(FrameTest, WheelOnTheVoltageRecord) {
  platform::UnitConfig cfg;
  cfg.x = 100;
  cfg.y = 50;
  cfg.width = 800;
  cfg.height = 600;
  ASSERT_TRUE(platform::open_unit(30, cfg));
  platform::focus_unit(30);
  auto r = platform::unit_screen_rect(30);
  ASSERT_EQ(platform::focused_unit(), 30) << r.x << " " << r.y << " " << r.width << " " << r.height;
  voltage_channel_spacing = 20;
  voltage_display_scale = 0.1f;
  voltage_time_scale = 1.0f;
  voltage_display_start = 1000;
  voltage_trace_offset = 40;
  // Forward at the left trace origin: spacing 24, both scales x 1.2.
  mouse_wheel_handler(120, r.x + 22, r.y + 27 + 40);
  EXPECT_EQ(voltage_channel_spacing, 24);
  EXPECT_FLOAT_EQ(voltage_display_scale, 0.12f);
  EXPECT_FLOAT_EQ(voltage_time_scale, 1.2f);
  EXPECT_EQ(voltage_display_start, 1000);
  EXPECT_EQ(voltage_trace_offset, 39);  // truncation after subtracting 0.5
  // Back at spacing 11 or less: no change of spacing or scales.
  voltage_channel_spacing = 11;
  voltage_trace_offset = -5;
  float scale = voltage_display_scale;
  mouse_wheel_handler(-120, r.x + 22, r.y + 27 - 5);
  EXPECT_EQ(voltage_channel_spacing, 11);
  EXPECT_EQ(voltage_display_scale, scale);
  EXPECT_EQ(voltage_trace_offset, -5);  // a negative offset keeps its value
  // Outside the window: nothing.
  voltage_channel_spacing = 20;
  mouse_wheel_handler(120, r.x + r.width + 1, r.y + 10);
  EXPECT_EQ(voltage_channel_spacing, 20);
  // The sample under the cursor stays under it: 100 pixels right of the origin.
  voltage_time_scale = 1.0f;
  voltage_display_start = 1000;
  mouse_wheel_handler(120, r.x + 22 + 100, r.y + 27 + 39);
  EXPECT_EQ(voltage_display_start, 1017);  // 1000 + 0.5 + 100 x 0.2 / 1.2
}

TEST_F(FrameTest, WheelOnWaveformWindowsAndOthers) {
  platform::UnitConfig cfg;
  cfg.x = 0;
  cfg.y = 0;
  ASSERT_TRUE(platform::open_unit(47, cfg));
  // The cluster window at its layout size: the wheel's redraw keeps it.
  cfg.width = window_layout.cluster_win_width;
  cfg.height = window_layout.cluster_win_height;
  ASSERT_TRUE(platform::open_unit(34, cfg));
  pixels_per_uv = 0.5f;
  platform::focus_unit(34);
  mouse_wheel_handler(-120, 10, 10);
  EXPECT_FLOAT_EQ(pixels_per_uv, 0.5f / 1.1040895f);
  mouse_wheel_handler(120, 10, 10);
  EXPECT_FLOAT_EQ(pixels_per_uv, 0.5f);
  // A scale typed near the largest number stays as it is rather than
  // become infinite; the others zoom.
  const float msec = pixels_per_msec;
  pixels_per_uv = 3.3e38f;  // x 1.104 lies beyond the largest number
  mouse_wheel_handler(120, 10, 10);
  EXPECT_EQ(pixels_per_uv, 3.3e38f);
  EXPECT_FLOAT_EQ(pixels_per_msec, msec * 1.1040895f);
  pixels_per_uv = 0.5f;
  pixels_per_msec = msec;
  platform::focus_unit(47);  // the cross-correlogram window has no zoom
  mouse_wheel_handler(120, 10, 10);
  EXPECT_FLOAT_EQ(pixels_per_uv, 0.5f);
  sorted_display_uv_scale = 0.5f;
  ASSERT_TRUE(platform::open_unit(46, cfg));
  platform::focus_unit(46);
  mouse_wheel_handler(120, 10, 10);
  EXPECT_FLOAT_EQ(sorted_display_uv_scale, 0.5f * 1.1040895f);
}

// The wheel keeps every scale it changes where the settings files read it
// back: one that a notch would carry beyond the largest real (infinity) or
// below the smallest normal one (a denormal, then 0, from which no notch
// comes back) stays as it is, the others zoom. Over the sorted waveforms
// the scales are then set by hand: Autoscale goes off.
TEST_F(FrameTest, WheelKeepsEveryScaleWhereTheSettingsFilesReadItBack) {
  // Each window at its layout size, which its redraw keeps.
  const WindowLayout& L = window_layout;
  for (auto [u, w, h] : {std::tuple{30, L.voltage_win_width, L.voltage_win_height},
                         std::tuple{34, L.cluster_win_width, L.cluster_win_height},
                         std::tuple{46, L.sorted_win_width, L.sorted_win_height}}) {
    platform::UnitConfig cfg;
    cfg.x = 0;
    cfg.y = 0;
    cfg.width = w;
    cfg.height = h;
    ASSERT_TRUE(platform::open_unit(u, cfg));
  }
  // The wheel over a point of the window.
  const auto wheel = [](int unit, int delta) {
    platform::focus_unit(unit);
    const platform::UnitRect r = platform::unit_screen_rect(unit);
    ASSERT_GT(r.width, 20) << unit;
    mouse_wheel_handler(delta, r.x + 10, r.y + 10);
  };
  struct Kept {
    float* scale;
    float value;
  };
  std::vector<Kept> kept;
  for (float* s : {&sorted_display_ms_scale, &sorted_display_uv_scale, &sorted_display_channel_spacing,
                   &voltage_display_scale, &voltage_time_scale, &pixels_per_micron_x, &pixels_per_uv})
    kept.push_back({s, *s});
  const int32_t spacing = voltage_channel_spacing;
  const bool autoscale = sorted_display_autoscale;
  constexpr float f = 1.1040895f, largest = 3.3e38f, smallest = 1.2e-38f;  // 1.1755e-38 is the smallest normal
  struct Case {
    int unit;
    float* scale;
    const char* name;
    float value;
    int delta;
    float expected;
  } cases[] = {
      {46, &sorted_display_ms_scale, "sorted_display_ms_scale", largest, 120, largest},
      {46, &sorted_display_uv_scale, "sorted_display_uv_scale", smallest, -120, smallest},
      {46, &sorted_display_channel_spacing, "sorted_display_channel_spacing", 0.5f, 120, 0.5f * f},
      {46, &sorted_display_channel_spacing, "sorted_display_channel_spacing", 0.5f, -120, 0.5f / f},
      // Spacing 12 to 10: both scales x 10 / 12.
      {30, &voltage_display_scale, "voltage_display_scale", smallest, -120, smallest},
      {30, &voltage_time_scale, "voltage_time_scale", smallest, -120, smallest},
      {30, &voltage_time_scale, "voltage_time_scale", 1.2f, -120, 1.2f * 10.0f / 12.0f},
      // Spacing 12 to 14: x 14 / 12.
      {30, &voltage_display_scale, "voltage_display_scale", largest, 120, largest},
      {34, &pixels_per_micron_x, "pixels_per_micron_x", smallest, -120, smallest},
      {34, &pixels_per_uv, "pixels_per_uv", 0.5f, -120, 0.5f / f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value) + " " + std::to_string(c.delta));
    *c.scale = c.value;
    voltage_channel_spacing = 12;
    sorted_display_autoscale = true;
    wheel(c.unit, c.delta);
    EXPECT_FLOAT_EQ(*c.scale, c.expected);
    EXPECT_TRUE(setting_value_readable(setting_range(c.name), double(*c.scale)));
    EXPECT_EQ(sorted_display_autoscale, c.unit != 46);
  }
  // A thousand notches forward, then a thousand back, over the sorted
  // waveforms: every scale stays one that the files read back.
  sorted_display_ms_scale = 190.0f;
  const std::pair<const char*, float*> sorted[] = {{"sorted_display_ms_scale", &sorted_display_ms_scale},
                                                   {"sorted_display_uv_scale", &sorted_display_uv_scale},
                                                   {"sorted_display_channel_spacing", &sorted_display_channel_spacing}};
  for (int delta : {120, -120})
    for (int notch = 1; notch <= 1000; ++notch) {
      wheel(46, delta);
      for (const auto& [name, scale] : sorted)
        ASSERT_TRUE(setting_value_readable(setting_range(name), double(*scale)))
            << name << " is " << *scale << " after " << notch << " notches of " << delta;
    }
  for (const Kept& k : kept) *k.scale = k.value;
  voltage_channel_spacing = spacing;
  sorted_display_autoscale = autoscale;
}

TEST_F(FrameTest, WheelOnTheClusterWindowWhileTheStateIsBusyDrawsOnceItIsFree) {
  // The scales change at once; the window is drawn from the clusters only
  // once running work (here another thread) has let the state go.
  platform::UnitConfig cfg;
  cfg.width = window_layout.cluster_win_width;
  cfg.height = window_layout.cluster_win_height;
  ASSERT_TRUE(platform::open_unit(34, cfg));
  platform::focus_unit(34);
  const float msec = pixels_per_msec, micron_x = pixels_per_micron_x, micron_y = pixels_per_micron_y;
  pixels_per_uv = 0.5f;
  waveform_events_shown = 7;
  {
    HeldSortingState held;
    mouse_wheel_handler(120, 10, 10);
    EXPECT_FLOAT_EQ(pixels_per_uv, 0.5f * 1.1040895f);
    platform::pump_until([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(waveform_events_shown, 7) << "drawn while the state was busy";
  }
  EXPECT_TRUE(platform::pump_until([] { return waveform_events_shown == 50; }, std::chrono::seconds(60)))
      << "not drawn once the state was free";
  pixels_per_uv = 0.5f;
  pixels_per_msec = msec;
  pixels_per_micron_x = micron_x;
  pixels_per_micron_y = micron_y;
}

TEST(CommandTable, BuiltAndStandIn) {
  EXPECT_TRUE(command_available("show_messages_dialog"));
  EXPECT_TRUE(command_available("autosort_dialog"));
  EXPECT_TRUE(command_available("guided_merge_dialog"));
  EXPECT_TRUE(command_available("post_process_dialog"));
  for (const char* r : {"export_event_noise", "export_lfp_tsf", "export_feature_matrices"})
    EXPECT_TRUE(command_available(r)) << r;
  // A routine the table does not know gets no action, and the start-up
  // check names the item.
  EXPECT_FALSE(command_available("no_such_command"));
  EXPECT_FALSE(command_action("no_such_command", "&Unknown item"));
}

// Every menu item of both layouts and every toolbar button has its routine.
TEST(CommandTable, EveryItemOfBothLayoutsHasItsRoutine) {
  for (bool release : {true, false}) {
    std::vector<platform::Menu> menus = build_other_menus(release);
    menus.insert(menus.begin(), build_file_menu({"a.ns5"}));
    for (const platform::Menu& m : menus)
      for (const platform::MenuItem& it : m.items)
        if (!it.separator) {
          EXPECT_TRUE(bool(it.action)) << m.title << " > " << it.label << " (" << it.routine << ")";
        }
  }
  for (const platform::ToolButton& b : build_toolbar()) EXPECT_TRUE(bool(b.action)) << b.tooltip;
}

// The start-up check names an item that was set up without its routine.
TEST_F(FrameTest, StartUpCheckNamesAnItemWithoutItsRoutine) {
  setup_menus();
  EXPECT_EQ(commands_without_routine(), std::vector<std::string>{});
  std::vector<platform::Menu> bar = platform::menu_bar();
  ASSERT_FALSE(bar.empty());
  platform::MenuItem stray;
  stray.label = "&Stray";
  stray.routine = "no_such_command";
  stray.action = command_action(stray.routine, stray.label);
  bar[0].items.push_back(stray);
  platform::set_menu_bar(bar);
  EXPECT_EQ(commands_without_routine(), std::vector<std::string>{"the menu item File > Stray has no routine"});
  setup_menus();
}

// The events in no cluster: 2 of 8 is 25 %, said with a beep; none, or
// no events at all, without one.
TEST_F(FrameTest, UnclusteredEventsCountedWithABeep) {
  ASSERT_TRUE(ensure_event_capacity(8));
  n_events = 8;
  for (int32_t i = 1; i <= 8; ++i) event_cluster[i] = (i == 3 || i == 8) ? 0 : 1 + i % 2;
  count_unclustered_events();
  event_cluster[3] = event_cluster[8] = 4;
  count_unclustered_events();
  n_events = 0;
  count_unclustered_events();
  EXPECT_EQ(platform::run_log_lines(), (std::vector<std::string>{"Events in no cluster:      25 %,         2 events",
                                                                 "Events in no cluster:       0 %,         0 events",
                                                                 "Events in no cluster:       0 %,         0 events"}));
  EXPECT_EQ(fe_.beeps(), 1);
  clear_event_list();
}

TEST(FrameExtras, RemoveValueFromList) {
  int32_t list[] = {3, 1, 3, 2, 3, 7};
  int32_t count = -1;
  remove_value_from_list(list, 5, 3, count);  // the 7 lies past n
  EXPECT_EQ(count, 3);
  EXPECT_EQ(list[0], 1);
  EXPECT_EQ(list[1], 2);
  EXPECT_EQ(list[5], 7);
  remove_value_from_list(list, 2, 9, count);
  EXPECT_EQ(count, 0);
  remove_value_from_list(nullptr, 0, 1, count);
  EXPECT_EQ(count, 0);
}

// The dialog of the window that has the focus: the sorted-waveform window's
// dialog, whose guard speaks without a recording; a window without a
// dialog opens nothing.
TEST_F(FrameTest, DialogOfTheActiveWindow) {
  const std::pair<int, const char*> table[] = {{30, "voltage_display_dialog"},      {34, "view_clean_split_clusters"},
                                               {38, "compare_cluster_pairs_dialog"}, {46, "sorted_waveforms_dialog"},
                                               {47, "cross_correlation_dialog"},     {49, ""},
                                               {51, ""},                             {0, ""}};
  for (auto [unit, routine] : table) {
    EXPECT_EQ(dialog_routine_of_unit(unit), routine) << unit;
    if (*routine) { EXPECT_TRUE(command_available(routine)) << routine; }
  }
  platform::UnitConfig cfg;
  ASSERT_TRUE(platform::open_unit(49, cfg));
  platform::focus_unit(49);
  open_dialog_of_active_window();
  ASSERT_TRUE(platform::open_unit(46, cfg));
  platform::focus_unit(46);
  responder_.expect_message_box(platform::answer_ok, "No recording data in memory");
  open_dialog_of_active_window();
}

// Two overlap files of the program folder compared line by line on their
// first 46 characters: lines 2 and 4 differ (line 3 only after 46), and
// the lengths differ; at most 16 mismatches are listed.
TEST_F(FrameTest, OverlapFilesComparedLineByLine) {
  const fs::path folder = fs::temp_directory_path() / ("bw_overlap_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string saved = program_folder;
  program_folder = folder.string();
  const std::string same(46, 'a');
  std::ofstream(folder / "overlap_debug.txt") << same << "\n" << "x\n" << same << "1\n" << "pair 4\n" << "extra\n";
  std::ofstream(folder / "overlap_release.txt") << same << "\n" << "y\n" << same << "2\n" << "pair 5\n";
  compare_overlap_files();
  const std::string pad(45, ' ');
  EXPECT_EQ(platform::run_log_lines(),
            (std::vector<std::string>{"mismatch at line 2 x" + pad + " y" + pad,
                                      "mismatch at line 4 pair 4" + std::string(40, ' ') + " pair 5" + std::string(40, ' '),
                                      "overlap_debug.txt has 5 lines, overlap_release.txt 4"}));
  platform::run_log_clear();
  std::ofstream d(folder / "overlap_debug.txt"), r(folder / "overlap_release.txt");
  for (int i = 0; i < 20; ++i) d << "d" << i << "\n", r << "r" << i << "\n";
  d.close();
  r.close();
  compare_overlap_files();
  EXPECT_EQ(platform::run_log_lines().size(), 16u);
  fs::remove(folder / "overlap_release.txt");
  platform::run_log_clear();
  compare_overlap_files();
  EXPECT_EQ(platform::run_log_lines(), std::vector<std::string>{"Cannot read overlap_release.txt"});
  program_folder = saved;
  fs::remove_all(folder);
}

}  // namespace
