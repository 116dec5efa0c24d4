// Unit-against-unit analyses of the Analyse list: correlation against
// distance or spike width, "Is Cs > Cd?" with its file, the pair-counted
// image in double windows, and the epoch similarity of all units.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "acf/confusion_matrix.h"
#include "acf/histogram_match.h"
#include "acf/unit_acf.h"
#include "acf/unit_pair_analyses.h"
#include "acf_fixture.h"
#include "graphics/graph_state.h"
#include "platform/front_end.h"
#include "platform/headless/headless.h"

namespace {

namespace fs = std::filesystem;

class UnitPairAnalysesTest : public AcfTest {
 protected:
  void SetUp() override {
    AcfTest::SetUp();
    platform::set_front_end(&fe_);
    init_graph_defaults();
    sampling_frequency = 2000;
    n_samples = 2000 * 600;
    acf_limit_snr = false;
    acf_min_spikes = 100;
    acf_block_begin = 8.0f;  // the last 2 minutes are left out
    acf_block_end = 10.0f;
    folder_ = fs::temp_directory_path() / ("bw_acf_pairs_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    recording_file_path = (folder_ / "R3 - ptc17_69-tr2b-blankscreen.tsf").string();
  }
  void TearDown() override {
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    platform::set_front_end(nullptr);
    recording_file_path.clear();
    n_epochs = 1;
    epoch_first_sample.fill(0);
    for (auto& c : epoch_stimulus_code) c.clear();
    fs::remove_all(folder_);
    AcfTest::TearDown();
  }
  void add_units(int32_t n) {
    for (int32_t k = 1; k <= n; ++k) {
      const Train tr = gamma_train(5.0 + k, 1 + k % 2, 300 + uint64_t(k));
      add_unit(k, tr.samples, tr.offsets);
      cluster_position[k] = ClusterXY{float(100 * k), 0.0f};
    }
    fill_acf_unit_spike_counts();
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static int count_lines_starting(const std::string& prefix) {
    int n = 0;
    for (const auto& l : platform::run_log_lines()) n += l.find(prefix) != std::string::npos;
    return n;
  }
  fs::path folder_;
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(UnitPairAnalysesTest, CorrelationAgainstDistanceAndWidth) {
  add_units(3);
  EXPECT_EQ(plot_cross_unit_correlation(1), 3);
  const GraphState& g = graph_state;
  EXPECT_EQ(g.graph_n_sets, 1);
  EXPECT_EQ(g.graph_x[1][1], 100.0f) << "units 1 and 2 are 100 µm apart";
  EXPECT_EQ(g.graph_x[1][2], 200.0f);
  EXPECT_EQ(g.graph_x_title, "Distance between units");
  EXPECT_EQ(count_lines_starting("working on cluster"), 2) << "one line per first unit a = 1..n-1";
  // The distance limit applies to the width plot too.
  acf_limit_pair_distance = true;
  acf_max_pair_distance = 150;
  EXPECT_EQ(plot_cross_unit_correlation(2), 2) << "1-2 and 2-3 are within 150 µm";
  EXPECT_EQ(g.graph_x_title, "Sum of spike widths (ms)");
  EXPECT_EQ(g.graph_x_title_len, 24);
}

// Items 1 to 4 of the Analyse list leave the time block (minutes 8 to 10)
// out only when "Exclude: from" is ticked. Unit 2 fires at random before
// the block and in 5 ms doublets inside it, so its histogram with and
// without the block differ; the similarity each analysis reports must be
// the one of the histograms the box asks for.
TEST_F(UnitPairAnalysesTest, TimeBlockLeftOutOnlyWhenTicked) {
  const Train a = gamma_train(8.0, 1, 41), b = gamma_train(6.0, 1, 42);
  add_unit(1, a.samples, a.offsets);
  std::vector<int32_t> two;
  for (int32_t t : b.samples) {
    two.push_back(t);
    if (t >= 2000 * 480 && t + 10 < n_samples) two.push_back(t + 10);  // a doublet 5 ms later
  }
  add_unit(2, two);
  cluster_position[1] = ClusterXY{0.0f, 0.0f};
  cluster_position[2] = ClusterXY{50.0f, 0.0f};
  fill_acf_unit_spike_counts();
  auto r_of = [](int32_t mode) {
    AcfHistogram h1, h2;
    AcfIntHistogram i1, i2;
    unit_acf(*acf_unit_events(1), acf_params_now(), h1, &i1, 0, n_samples, mode);
    unit_acf(*acf_unit_events(2), acf_params_now(), h2, &i2, 0, n_samples, mode);
    return compare_interval_histograms(h1, h2, i1, i2);
  };
  const float r_all = r_of(acf_all_spikes), r_outside = r_of(acf_outside_block);
  ASSERT_GT(std::fabs(r_all - r_outside), 0.05f) << "the doublets change unit 2's histogram";
  for (bool ticked : {false, true}) {
    SCOPED_TRACE(ticked ? "Exclude ticked" : "Exclude not ticked");
    acf_block_enabled = ticked;
    const float r = ticked ? r_outside : r_all;
    ASSERT_EQ(plot_cross_unit_correlation(1), 1);
    EXPECT_FLOAT_EQ(graph_state.graph_y[1][1], r) << "correlation against distance";
    const std::vector<float> m = show_acf_confusion_matrix();
    ASSERT_EQ(m.size(), 4u);
    EXPECT_FLOAT_EQ(m[1], r) << "confusion matrix, units 1 and 2";
    // "Is Cs > Cd?" counts the pairs of the double windows: a doublet at
    // minute 9 (window 5 of 120 s) is counted only with the block in.
    acf_time_window = 60.0f;
    fill_pair_time_acf_image(2);
    const int32_t doublets = acf_count_image_at(acf_interval_bin(5.0, acf_params_now()), 5);
    if (ticked)
      EXPECT_LT(doublets, 5);
    else
      EXPECT_GT(doublets, 300);
  }
  acf_block_enabled = false;
}

TEST_F(UnitPairAnalysesTest, OneUnitDrawsNothing) {
  add_units(1);
  EXPECT_EQ(plot_cross_unit_correlation(1), 0);
  EXPECT_EQ(count_lines_starting("working on cluster"), 0);
  EXPECT_EQ(graph_state.set_last_point[1], 0);
}

TEST_F(UnitPairAnalysesTest, PairImageUsesDoubleWindowsOfTheLaterSpike) {
  acf_time_window = 60.0f;  // image windows of 120 s
  acf_log_bins = false;
  acf_bin_width_ms = 10.0f;
  // Pairs: 119.9 s -> 120.1 s (200 ms, window 2 by the later spike),
  // 10.000 s -> 10.055 s (55 ms, window 1).
  add_unit(1, {2 * 10000, 2 * 10055, 2 * 119900, 2 * 120100});
  fill_acf_unit_spike_counts();
  const int32_t n = fill_pair_time_acf_image(1);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(acf_count_image_at(5, 1), 1);
  EXPECT_EQ(acf_image_at(5, 1), 1.0f) << "linear bins keep raw pair counts";
  EXPECT_EQ(acf_count_image_at(20, 2), 1);
  EXPECT_EQ(acf_count_image_at(20, 1), 0);
  // The 119.9 s - 10.055 s pair is over 2 s apart: never counted.
  int32_t total = 0;
  for (int32_t w = 1; w <= 2; ++w)
    for (int32_t b = 1; b <= acf_count_bins; ++b) total += acf_count_image_at(b, w);
  EXPECT_EQ(total, 2);
}

TEST_F(UnitPairAnalysesTest, SelfCrossRecordsAndFile) {
  EXPECT_EQ(self_cross_record_line({1, 2, 3, 5000}), "       1       2       3    5000");
  EXPECT_EQ(self_cross_record_line({123456789, 0, 0, 1}), "********       0       0       1");
  // No units: the file is written empty and nothing is logged.
  std::string path;
  EXPECT_TRUE(compare_self_and_cross_similarity(&path).empty());
  EXPECT_EQ(path, (folder_ / "Correlation comparisons.dat").string());
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(read(path), "");
  EXPECT_TRUE(platform::run_log_lines().empty());
  add_units(4);
  cluster_snr[4] = 1.0f;
  acf_limit_snr = true;
  acf_min_snr = 2.0f;
  for (int32_t k = 1; k <= 3; ++k) cluster_snr[k] = 5.0f;  // unit 4 below the S/N limit
  for (int32_t option : {1, 2, 3, 4}) {
    acf_match_option = option;
    platform::run_log_clear();
    const auto recs = compare_self_and_cross_similarity(&path);
    ASSERT_EQ(recs.size(), 3u) << option;
    std::string expected;
    for (const auto& r : recs) {
      EXPECT_EQ(r.compared, 2) << "the two other eligible units";
      EXPECT_LE(r.score, 2);
      if (option >= 3) { EXPECT_EQ(r.score, 0) << "every Cd counts as 0"; }
      EXPECT_EQ(r.n_spikes, acf_unit_spike_count_of(r.unit));
      expected += self_cross_record_line(r) + "\n";
    }
    EXPECT_EQ(read(path), expected);
    // The smoothed r is not a measure of this test: each of the 3 Cs and
    // 6 Cd comparisons says so.
    const std::vector<std::string> lines = platform::run_log_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), " invalid match option"), option >= 3 ? 9 : 0) << option;
    EXPECT_EQ(count_lines_starting("Unit   1 score="), 1);
  }
}

TEST_F(UnitPairAnalysesTest, EpochSimilarityNeedsABlankEpoch) {
  add_units(3);
  n_epochs = 2;
  epoch_first_sample[1] = 1;
  epoch_first_sample[2] = n_samples / 2 + 1;
  epoch_stimulus_code[1] = "GR";
  epoch_stimulus_code[2] = "GR";
  graph_state.graph_n_sets = 0;
  acf_epoch_similarity_all_units();
  EXPECT_EQ(count_lines_starting("Cannot locate a blank epoch"), 1);
  EXPECT_EQ(graph_state.graph_n_sets, 0) << "nothing drawn";
  EXPECT_EQ(graph_state.set_last_point[1], 3) << "set 1 was filled first";
  epoch_stimulus_code[1] = "BL";
  acf_epoch_similarity_all_units();
  EXPECT_EQ(graph_state.graph_n_sets, 2);
  EXPECT_EQ(graph_state.set_last_point[2], 3);
  EXPECT_EQ(graph_state.set_legend_len[1], 35);
  EXPECT_EQ(graph_state.set_legend_len[2], 34);
  EXPECT_GT(graph_state.graph_y[1][1], 0.8f) << "one train in both epochs";
}

}  // namespace
