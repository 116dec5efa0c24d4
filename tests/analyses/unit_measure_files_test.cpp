// Unit amplitude measure files: which units are selected (drift index below
// 1, more than 2000 events, S/N above 1.5, each bound excluded), and the
// files of a recording without clusters.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../templates/cluster_fixture.h"
#include "analyses/ampdist_state.h"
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

// The unit noise file writes lTemp and rTemp as plain reciprocals of the
// flank slopes through F8.3 fields, infinities included. Unit 1's values
// on channel 1 (1 µV per A/D unit, bin width 1): a noise Gaussian of peak
// 100000 and width 1 (bins -3..3: 1111, 13534, 60653, 100000, ..) with
// flat flanks of 100 counts in every bin from 4 to 30 on either side. The
// shoulders lie at -4 and 4 and the flanks run out to -31 and 31, so each
// linear flank fit is of log10(100) = 2 at 27 points: a slope of 0, whose
// sign-changed value -0 has the reciprocal -Infinity, "    -Inf".
TEST(UnitMeasureFiles, FlatFlanksHaveInfiniteTemperatures) {
  const auto folder = std::filesystem::temp_directory_path() / ("bw_unit_noise_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::vector<int16_t> values;
  auto put = [&values](int16_t v, int32_t count) { values.insert(values.end(), size_t(count), v); };
  const int32_t core[] = {100000, 60653, 13534, 1111};
  put(0, core[0]);
  for (int16_t j = 1; j <= 3; ++j) {
    put(j, core[j]);
    put(int16_t(-j), core[j]);
  }
  for (int16_t j = 4; j <= 30; ++j) {
    put(j, 100);
    put(int16_t(-j), 100);
  }
  // Events of unit 1 every 49 samples, each taking the 49 samples of its
  // window (-0.8 to 0.8 ms at 30 kHz): the values in order, the last
  // window filled up at 0.
  const int32_t window = 49, half = 24;
  const int32_t events = int32_t((values.size() + window - 1) / window);
  put(0, events * window - int32_t(values.size()));
  cluster_test::make_line_recording(1, events * window + 200, 40.0f, 0.0f);
  for (size_t i = 0; i < values.size(); ++i) voltage_data(int32_t(100 + i), 1) = values[i];
  for (int32_t e = 0; e < events; ++e) cluster_test::add_event(100 + half + window * e, 0.0f, 1, 1);
  n_clusters = 1;
  template_channels(1, 1) = 1;
  n_template_channels[1] = 1;
  uv_per_bit = 1.0f;
  const int32_t saved_width = ampdist_bin_width;
  ampdist_bin_width = 1;
  recording_file_path = (folder / "rec12.tsf").string();
  platform::headless::ScriptedResponder r;
  platform::headless::HeadlessFrontEnd fe(&r);
  platform::set_front_end(&fe);
  r.expect_message_box(platform::answer_ok, "File saved");
  export_unit_noise_measures();
  EXPECT_TRUE(r.all_used()) << r.unused();
  platform::set_front_end(nullptr);
  // The flanks were found where the histogram puts them.
  EXPECT_EQ(left_shoulder_bin, -4);
  EXPECT_EQ(right_shoulder_bin, 4);
  std::ifstream in(folder / "unit_noise_measures.dat");
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].substr(0, 24), "     1      -Inf    -Inf");
  ampdist_bin_width = saved_width;
  recording_file_path.clear();
  cluster_test::close_all();
  std::filesystem::remove_all(folder);
}

}  // namespace
