// Start-up state: defaults where they matter, the method name tables and
// the cost of the empty arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "analyses/correlogram_settings.h"
#include "core/autosort_settings.h"
#include "core/pair_lists.h"
#include "platform/platform.h"
#include "core/split_settings.h"
#include "detection/kernel_lookup.h"
#include "detection/detection_settings.h"
#include "core/event_list.h"
#include "core/display_settings.h"
#include "graphics/window_layout.h"
#include "numerics/sinc_interpolation.h"
#include "app/default_settings.h"
#include "app/initial_values.h"
#include "core/method_names.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "app/startup.h"
#include "core/template_settings.h"

namespace {

// Puts the shared globals these tests read and overwrite back to their start-up defaults. The
// kernel table is not among them: its own test fills it by calling init_kernel_table() itself.
void start_up_defaults() {
  init_method_name_tables();
  set_default_display_prefs();
  set_default_parameters();
  set_sorting_strategy_defaults();
}

// The point count is derived from rate and window, so set_template_length() has to run again after
// either changes; the loop sets all three inputs before each call.
TEST(InitialState, TemplateLengthAtTheInitialRate) {
  start_up_defaults();
  EXPECT_EQ(sampling_frequency, 25000);
  EXPECT_EQ(n_template_points, 41);
  struct Case {
    int32_t fs;
    float start, end;
    int32_t points;
  };
  // A window counts its sample intervals plus one: 1.6 ms at 30 kHz is 48 intervals, so 49 points.
  // At 1 kHz the 1.6 intervals count as 2, giving 3 points. Ten ms at 25 kHz would give 251
  // points, but the length is held to 151.
  const Case cases[] = {{30000, -0.8f, 0.8f, 49}, {1000, -0.8f, 0.8f, 3}, {25000, -5.0f, 5.0f, 151}};
  for (const auto& c : cases) {
    sampling_frequency = c.fs;
    template_window_start_ms = c.start;
    template_window_end_ms = c.end;
    set_template_length();
    EXPECT_EQ(n_template_points, c.points) << c.fs << " " << c.end;
  }
  // The globals outlive this test, so the last case's rate and window must not reach the next one
  // in the same process.
  start_up_defaults();
}

// The first flag depends on the machine, so it is compared with the processor count: it is off
// just where there is a single processor.
TEST(InitialState, ThreadFlagsFollowTheProcessorCount) {
  start_up_defaults();
  EXPECT_EQ(multi_threaded, platform::processor_count() != 1);
  EXPECT_TRUE(inner_threads_allowed);
}

TEST(InitialState, DisplayDefaultsLeaveTheWindowPositions) {
  start_up_defaults();
  // Each value set here differs from its default, so a reset and a value left alone can be told
  // apart below.
  window_layout.voltage_win_x = 77;
  window_layout.voltage_win_width = 1;
  correlogram_binwidths[2] = 9.0f;
  sticky_parameters = false;
  recording_format = 12;
  set_default_display_prefs();  // the Preferences dialog's "Default"
  EXPECT_EQ(window_layout.voltage_win_x, 77);
  EXPECT_EQ(window_layout.voltage_win_width, 790);
  // The bin widths stay as set, like the window's position, while the window's width and the
  // recording format go back to their defaults.
  EXPECT_EQ(correlogram_binwidths[2], 9.0f);
  EXPECT_TRUE(sticky_parameters);
  EXPECT_EQ(recording_format, 5);
  EXPECT_EQ(subcluster_colours[1], 0x002A22CDu);
  start_up_defaults();
}

TEST(InitialState, StrategyDefaultsRebuildTheInterpolationTable) {
  start_up_defaults();
  starting_sigma = 7.0f;
  channel_registration_cog = false;
  unused_strategy_setting = 1.0f;
  // A wrong first entry marks the table as stale; reading 1 afterwards shows that it was computed
  // anew.
  sinc_kernel[0] = 5.0f;
  set_sorting_strategy_defaults();  // the Sorting strategy dialog's "Restore defaults"
  EXPECT_EQ(sinc_kernel[0], 1.0f);
  EXPECT_EQ(unused_strategy_setting, 0.34f);
  // The strategy defaults leave the starting sigma and the registration choice as the user set
  // them.
  EXPECT_EQ(starting_sigma, 7.0f);
  EXPECT_FALSE(channel_registration_cog);
  start_up_defaults();
}

TEST(InitialState, MethodNameFields) {
  start_up_defaults();
  const std::string dyn = detection_method_names[4];
  // Names sit in fixed fields of 32 characters: 26 of text, a NUL, then 5 blanks.
  // method_name_text() gives the text without the NUL and the padding.
  ASSERT_EQ(dyn.size(), 32u);
  EXPECT_EQ(dyn, std::string("Dynamic multiphasic filter") + '\0' + "     ");
  EXPECT_EQ(method_name_text(detection_method_names[detection_method]), "Dynamic multiphasic filter");
  EXPECT_EQ(n_align_methods, 9);
  EXPECT_EQ(n_realign_methods, 9);
  EXPECT_EQ(n_event_realign_methods, 10);
  EXPECT_EQ(n_match_methods, 7);
  // The three tables agree in entries 1 to 7 and part after that, so an entry number above 7 means
  // something only together with its own table.
  for (int k = 1; k <= 7; ++k) {
    EXPECT_EQ(align_method_names[k], realign_method_names[k]);
    EXPECT_EQ(realign_method_names[k], event_realign_method_names[k]);
  }
  // The superscript is a single byte, not UTF-8, as is the micro sign below.
  EXPECT_EQ(method_name_text(align_method_names[8]), "v\xB2 weighted c.o.g.");
  EXPECT_EQ(method_name_text(realign_method_names[8]), "Center of gravity");
  EXPECT_EQ(method_name_text(align_method_names[9]), "Detection time");
  EXPECT_EQ(method_name_text(realign_method_names[9]), "Peak weighted c.o.g.");
  EXPECT_EQ(method_name_text(event_realign_method_names[9]), "RMS match");
  EXPECT_EQ(method_name_text(event_realign_method_names[10]), "Multiplicative match");
  EXPECT_EQ(method_name_text(match_method_names[1]), "Spatial separation (\xB5m)");
  EXPECT_EQ(method_name_text(threshold_mode_names[2]), "Variable");
  // List entries 1, 2, 3 stand for modes 1, 0, -1; both directions are checked, so the two
  // conversions must stay inverses.
  const int32_t modes[] = {1, 0, -1};
  for (int32_t e = 1; e <= 3; ++e) {
    EXPECT_EQ(threshold_mode_of_entry(e), modes[e - 1]);
    EXPECT_EQ(threshold_entry_of_mode(modes[e - 1]), e);
  }
}

// Entry i holds exp(-i / 500), so entry 500 is exp(-1). Index 10000 is itself read, at exp(-20),
// so the table needs at least 10001 entries.
TEST(InitialState, KernelTable) {
  init_kernel_table();
  EXPECT_EQ(kernel_table[0], 1.0f);
  EXPECT_FLOAT_EQ(kernel_table[500], std::exp(-1.0f));
  EXPECT_FLOAT_EQ(kernel_table[9999], std::exp(-9999.0f / 500.0f));
  EXPECT_FLOAT_EQ(kernel_table[10000], std::exp(-20.0f));
}

// At start nothing of the large arrays is taken. The tests before this one
// in the same process fill them, so the check runs in a process of its
// own: the test program started afresh for this test alone (gtest's
// threadsafe death-test style), which reports what it found.
TEST(InitialState, LargeArraysHoldNoMemoryAtStart) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The checks run once before and once after the defaults, which tells memory taken during static
  // initialisation from memory taken by the defaults. The child reports through its exit code and
  // stderr, the only results the parent compares.
  EXPECT_EXIT(
      {
        std::string found;
        auto check = [&found](bool ok, const char* what) {
          // Faults are gathered instead of ending at the first, so one run names every failed
          // check.
          if (!ok) found += std::string(what) + "; ";
        };
        check(event_list_bytes() == 0, "the event list holds memory");
        check(pair_capacity() == 0, "the pair lists hold memory");
        check(!voltage_data.allocated(), "the voltage record is allocated");
        check(!template_channels.allocated(), "the template channel lists are allocated");
        start_up_defaults();
        check(event_list_bytes() == 0, "the defaults allocate the event list");
        check(pair_capacity() == 0, "the defaults allocate the pair lists");
        check(!voltage_data.allocated(), "the defaults allocate the voltage record");
        check(!template_channels.allocated(), "the defaults allocate the template channel lists");
        check(window_layout.correlation_win_width == 373, "correlation window width");
        check(window_layout.voltage_win_x == 50, "voltage window x");
        check(window_layout.pc_win_x == -1, "PC window x");
        std::fprintf(stderr, "%s", found.empty() ? "all free" : found.c_str());
        std::fflush(stderr);
        std::_Exit(found.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "all free$");
}

}  // namespace
