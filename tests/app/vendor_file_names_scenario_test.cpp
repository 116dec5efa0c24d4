// A recording named as the acquisition vendors' own tools name them, with
// its extension in mixed case ("CSC14.Ncs"), opens by every road on which
// its name decides the format: the command line, File > Open under "All
// files", and the recent-file list (after an open under the format's own
// filter). The whole program runs through the scenario runner on a real
// Neuralynx channel file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scenario_process.h"

namespace fs = std::filesystem;

namespace {

const fs::path real_ncs = fs::path(BW_SHARED_DIR) / "data" / "formats" / "neuralynx" / "pegasus_2_1_3" / "LAHCu1.ncs";

std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(VendorFileNames, AMixedCaseNeuralynxFileOpensByEveryRoad) {
  if (!fs::exists(real_ncs)) GTEST_SKIP() << "shared test recordings absent";
  struct Road {
    const char* name;
    std::string script;
  };
  // Each road ends with the recording's properties written and the
  // program left through File > Exit.
  const std::string read_and_dump = R"(dialog 111
wait-idle
expect-log "Finished reading recording file!"
press 1
write-recording recording.txt
menu File Exit
answer no "Save program state for next time?"
)";
  const std::vector<Road> roads = {
      {"command_line", "start CSC14.Ncs\n" + read_and_dump},
      {"all_files", "menu File \"Open a recording file\"\nfile CSC14.Ncs 16\n" + read_and_dump},
      {"recent_file", "menu File \"Open a recording file\"\nfile CSC14.Ncs 3\ndialog 111\nwait-idle\npress 1\n"
                      "command open_recent_file\nanswer yes \"overwrite existing data\"\n"
                      "wait-log \"The previous file has been closed and all recording data deleted\"\n" +
                          read_and_dump},
  };
  // The file as its records give it: one channel at 32 kHz, 365 records
  // of 512 valid samples and a last one of 191, read as Neuralynx
  // continuous (code 3).
  const std::vector<std::string> expected_lines = {"n_channels 1", "n_samples 187071", "sampling_frequency 32000",
                                                   "recording_format 3"};
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    const fs::path out =
        fs::temp_directory_path() / ("bw_vendor_names_" + std::to_string(::getpid()) + "_" + road.name);
    fs::remove_all(out);
    fs::create_directories(out / "program");
    fs::copy_file(real_ncs, out / "CSC14.Ncs");
    std::string output;
    EXPECT_EQ(run_scenario_script(out, road.name, road.script, output), 0) << output;
    EXPECT_EQ(output.find("Unrecognised file type"), std::string::npos) << output;
    const std::string recording = file_text(out / "recording.txt");
    for (const std::string& line : expected_lines)
      EXPECT_NE(recording.find(line + "\n"), std::string::npos) << line << " in\n" << recording;
    fs::remove_all(out);
  }
}

}  // namespace
