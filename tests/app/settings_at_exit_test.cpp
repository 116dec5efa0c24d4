// A whole run through the scenario runner: start, every release menu item,
// exit; the exit writes both settings files with their exact sizes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

TEST(SettingsAtExit, ScenarioLeavesBothFiles) {
  fs::path out = fs::temp_directory_path() / ("bw_settings_exit_" + std::to_string(::getpid()));
  fs::remove_all(out);
  fs::create_directories(out / "program");
  std::string cmd = std::string("QT_QPA_PLATFORM=offscreen '") + BW_SCENARIO_EXE + "' '" + BW_SOURCE_DIR +
                    "/tests/scenarios/release_menus.scn' --out '" + out.string() + "' --program-folder '" +
                    (out / "program").string() + "' > '" + (out / "log.txt").string() + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "see " << (out / "log.txt");
  EXPECT_EQ(fs::file_size(out / "program" / "bw_parameters.sav"), 436u);
  EXPECT_EQ(fs::file_size(out / "program" / "bw_prefs.sav"), 248u);
  fs::remove_all(out);
}
