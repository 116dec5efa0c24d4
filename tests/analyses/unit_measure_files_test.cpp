// Unit amplitude measure files: which units are selected (drift index below
// 1, more than 2000 events, S/N above 1.5, each bound excluded), and the
// files of a recording without clusters.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analyses/amplitude_measures.h"
#include "analyses/unit_measure_files.h"
#include "core/cluster_arrays.h"
#include "core/recording_model.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "spike_train_fixture.h"

using namespace spike_train_test;

namespace {

TEST(UnitMeasureFiles, SelectionBounds) {
  std::vector<Ev> evs;
  for (int32_t i = 0; i < 2001; ++i) evs.push_back({100 + 10 * i, 1});
  for (int32_t i = 0; i < 2000; ++i) evs.push_back({30000 + 10 * i, 2});
  set_continuous_events(evs);
  cluster_snr[1] = 1.6f;
  cluster_snr[2] = 1.6f;
  struct Case {
    int32_t unit;
    float snr, k_d;
    bool selected;
    const char* why;
  } cases[] = {
      {1, 1.6f, 0.5f, true, "2001 events, S/N 1.6, drift 0.5"},
      {2, 1.6f, 0.5f, false, "exactly 2000 events"},
      {1, 1.5f, 0.5f, false, "S/N exactly 1.5"},
      {1, 1.6f, 1.0f, false, "drift index exactly 1"},
      {1, 1.6f, -1.0f, false, "no drift index"},
      {3, 1.6f, 0.5f, false, "no such unit"},
  };
  for (const Case& c : cases) {
    if (c.unit <= 2) cluster_snr[c.unit] = c.snr;
    EXPECT_EQ(unit_selected_for_measures(c.unit, c.k_d), c.selected) << c.why;
  }
  cluster_snr[1] = cluster_snr[2] = 0.0f;
  reset_spike_trains();
}

TEST(UnitMeasureFiles, WithoutClusters) {
  const auto folder = std::filesystem::temp_directory_path() / ("bw_units_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  reset_spike_trains();
  recording_file_path = (folder / "rec12.tsf").string();
  platform::headless::ScriptedResponder r;
  platform::headless::HeadlessFrontEnd fe(&r);
  platform::set_front_end(&fe);
  r.expect_message_box(platform::answer_ok, "File saved");
  r.expect_message_box(platform::answer_ok, "File of template flank residuals saved");
  export_unit_noise_measures();
  export_template_deviation_measures(1.0f);
  export_template_flank_residuals();
  export_matched_channel_units(1);
  EXPECT_TRUE(r.all_used()) << r.unused();
  platform::set_front_end(nullptr);
  auto lines = [&](const char* name) {
    std::ifstream in(folder / name);
    int n = 0;
    for (std::string l; std::getline(in, l);) ++n;
    return in.eof() ? n : -1;
  };
  EXPECT_EQ(lines("unit_noise_measures.dat"), 1) << "beside the recording, heading only";
  EXPECT_EQ(lines("rec12_tdm.dat"), 1);
  EXPECT_EQ(lines("rec12_tfr.dat"), 1);
  EXPECT_FALSE(std::filesystem::exists(folder / "rec12_mcu.dat")) << "no clusters: no matched file";
  recording_file_path.clear();
  std::filesystem::remove_all(folder);
}

}  // namespace
