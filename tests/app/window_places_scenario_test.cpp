// The whole program, through the scenario runner: the places of the
// windows that the exit writes into bw_prefs.sav are those of the layout
// (nobody moved a window), not the places the windows were shown at to
// keep clear of a dialog: of the Messages dialog while the demo is read,
// of View, clean and split clusters while a split draws the windows again;
// and a window the user dragged partly out of the windows' area, laid out
// by Compare cluster pairs, is saved where the user left it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/settings_files.h"
#include "graphics/window_layout.h"
#include "scenario_process.h"

namespace fs = std::filesystem;

namespace {

// The demo read and its Messages dialog closed with OK.
const char* const open_demo =
    "write-demo demo.tsf\n"
    "menu File \"Open a recording file\"\n"
    "file demo.tsf 7\n"
    "dialog 111\n"
    "wait-idle\n"
    "press 1\n";
const char* const exit_without_state =
    "menu File Exit\n"
    "answer no \"Save program state\"\n";

// The window places that a run left in bw_prefs.sav, read through the
// preferences reader (the settings in memory as they were afterwards).
struct Places {
  std::pair<int32_t, int32_t> voltage, pc, correlation;
};
bool read_places(const fs::path& prefs, Places& p) {
  std::ifstream in(prefs, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (bytes.empty()) return false;
  const WindowLayout saved_layout = window_layout;
  const std::vector<uint8_t> saved_prefs = encode_prefs_file();
  decode_prefs_file(bytes);
  const WindowLayout& L = window_layout;
  p = {{L.voltage_win_x, L.voltage_win_y}, {L.pc_win_x, L.pc_win_y}, {L.correlation_win_x, L.correlation_win_y}};
  decode_prefs_file(saved_prefs);
  window_layout = saved_layout;
  return true;
}

// Runs a script in a program folder of its own and reads the places its
// exit left in bw_prefs.sav.
::testing::AssertionResult places_after(const std::string& script, Places& saved) {
  const fs::path out = fs::temp_directory_path() / ("bw_window_places_" + std::to_string(::getpid()));
  fs::remove_all(out);
  fs::create_directories(out / "program");
  std::string output;
  const int code = run_scenario_script(out, "places", script, output);
  const bool read = code == 0 && read_places(out / "program" / "bw_prefs.sav", saved);
  fs::remove_all(out);
  if (code != 0) return ::testing::AssertionFailure() << "the script failed: " << output;
  if (!read) return ::testing::AssertionFailure() << "no bw_prefs.sav: " << output;
  return ::testing::AssertionSuccess();
}

// The first start arranges the windows for the headless frame: a client
// area of 1600 x 900 less the 28-pixel toolbar (W = 1600, H = 872) and a
// run log 480 wide. The voltage record at (480 + 8, 0); the principal
// components a square of side q = 1600 / 5 - 30 = 290 in the lower-right
// corner, (1600 - 290 - 8, 872 - 290 - 30) = (1302, 552); the correlations
// under the voltage record, (488, 872 - 490 - 30) = (488, 352).
TEST(WindowPlaces, TheExitSavesTheLayoutsPlacesNotThoseShownBesideADialog) {
  struct Case {
    const char* what;
    std::string script;
  };
  const Case cases[] = {
      {"the demo opened, OK on Messages, Exit", std::string(open_demo) + exit_without_state},
      {"Autosort, View, an ellipse, Ellipse and Split, Done, Exit",
       std::string(open_demo) +
           "menu Sort Autosort\n"
           "dialog 136\n"
           "press 1067\n"
           "answer ok \"Finished Autosort\" 120\n"
           "wait-idle\n"
           "press 1091\n"
           "menu Review \"View, clean and split clusters\"\n"
           "dialog 108\n"
           "mouse 49 left 100 100 130 120 190 180\n"
           "press 1067\n"
           "press 1149\n"
           "answer ok \"New cluster\"\n"
           "wait-idle\n"
           "press 1\n" +
           exit_without_state},
  };
  const Places layout{{488, 0}, {1302, 552}, {488, 352}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Places saved;
    ASSERT_TRUE(places_after(c.script, saved));
    EXPECT_EQ(saved.voltage, layout.voltage);
    EXPECT_EQ(saved.pc, layout.pc);
    EXPECT_EQ(saved.correlation, layout.correlation);
  }
}

// The principal components (290 x 290, outer 298 x 320) dragged by the
// user so that their lower 16 pixels lie below the headless frame's
// windows' area (1600 x 900): Compare cluster pairs lays them out beside
// it, and after its OK they are back where the user left them, which the
// exit saves (not the place inside the area, 580); dragged again while the
// dialog is open, they stay where the user put them then.
TEST(WindowPlaces, AWindowPartlyOutsideTheAreaIsSavedWhereTheUserLeftItAfterADialogLaidItOut) {
  const std::string to_compare = std::string(open_demo) +
                                 "menu Review \"Recalculate templates\"\n"
                                 "answer ok \"Templates recalculated\"\n"
                                 "menu Review \"View, clean and split clusters\"\n"
                                 "dialog 108\n"
                                 "press 1\n"
                                 "move-window 49 1000 596\n"
                                 "menu Review \"Compare cluster pairs\"\n"
                                 "dialog 109\n"
                                 "wait-idle\n";
  struct Case {
    const char* what;
    std::string script;
    std::pair<int32_t, int32_t> pc;
  };
  const Case cases[] = {
      {"OK", to_compare + "press 1\n" + exit_without_state, {1000, 596}},
      {"dragged while the dialog is open", to_compare + "move-window 49 600 300\npress 1\n" + exit_without_state,
       {600, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Places saved;
    ASSERT_TRUE(places_after(c.script, saved));
    EXPECT_EQ(saved.pc, c.pc);
  }
}

}  // namespace
