// The HDF folder browser through the whole program (the scenario runner):
// a voltage scale the program would compute as 0, below the smallest normal
// 32-bit real, is refused at Read with its reason, whether it was typed
// (into a real Multi Channel Systems recording's browser) or filled from an
// InfoChannel table (1 x 10^-50 volts per unit); the scale typed then is
// the recording's, and its noise is measured.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../formats/hdf_fixture.h"
#include "scenario_process.h"

namespace fs = std::filesystem;

namespace {

const fs::path real_h5 = fs::path(BW_SHARED_DIR) / "data" / "formats" / "mcs_hdf5" /
                         "2014-02-27T08-30-03W8SpikeCutoutsAndTimestampsAndRawData.h5";

// Opens rec.h5, walks to its data set, presses Read with a scale of
// `scale` (empty: the one the table filled), which is refused with
// `reason`, then reads at 0.1 uV per unit.
std::string script(const std::string& scale, const std::string& reason) {
  std::string s = R"(menu File "Open a recording file"
file rec.h5 9
answer yes "continue anyway?"
dialog 133
double-click 1079 1
double-click 1079 1
double-click 1079 1
double-click 1079 1
double-click 1079 1
expect-control 1004 "/Data/Recording_0/AnalogStream/Stream_0/ChannelData"
expect-control 1047 20000
)";
  if (!scale.empty()) s += "set 1052 " + scale + "\n";
  s += "press 1\nanswer ok \"" + reason + "\"\n";
  s += R"(expect-refused 1052 "Please enter a valid voltage scaling value (uV/bit):"
set 1052 0.1
press 1
dialog 111
wait-idle
expect-log "Voltage scaling factor="
expect-no-log "Unexpected error"
press 1
write-recording recording.txt
expect-file recording.txt "uv_per_bit 0.1"
menu File Exit
answer no "Save program state"
)";
  return s;
}

TEST(HdfScaleScenario, AScaleTheProgramComputesAsZeroIsRefusedAtRead) {
  const std::string counts_as_0 = "is below 1.17549435e-38, the smallest normal 32-bit real, and counts as 0";
  struct Case {
    const char* name;
    std::string scale, reason;
  };
  const std::vector<Case> cases = {
      {"table", "", "the InfoChannel table's scale (ConversionFactor x 10^Exponent volts per unit) " + counts_as_0},
      {"typed", "1e-40", "the scale typed " + counts_as_0},  // last: skipped without the shared recordings
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = fs::temp_directory_path() / ("bw_hdf_scale_" + std::to_string(::getpid()) + "_" + c.name);
    fs::remove_all(out);
    fs::create_directories(out / "program");
    if (c.scale.empty()) {
      // Four channels of 300 samples at 20 kHz beside a table whose scale
      // is 1 x 10^-50 volts per unit.
      HdfFixtureFile f((out / "rec.h5").string());
      std::vector<int16_t> samples(4 * 300);
      for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(int(i % 300) - 150);
      f.dataset<int16_t>("/Data/Recording_0/AnalogStream/Stream_0/ChannelData", H5T_NATIVE_INT16, {4, 300}, samples);
      f.info_channel("/Data/Recording_0/AnalogStream/Stream_0/InfoChannel",
                     std::vector<HdfFixtureFile::InfoRow>(4, {50, -50, 1}));
    } else {
      if (!fs::exists(real_h5)) GTEST_SKIP() << "shared test recordings absent";
      fs::copy_file(real_h5, out / "rec.h5");
      fs::permissions(out / "rec.h5", fs::perms::owner_write, fs::perm_options::add);
    }
    std::string output;
    EXPECT_EQ(run_scenario_script(out, c.name, script(c.scale, c.reason), output), 0) << output;
    fs::remove_all(out);
  }
}

}  // namespace
