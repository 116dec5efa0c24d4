// High and low firing-rate comparison of the current unit.
#include <string>

#include "acf/acf_time_image.h"
#include "acf/hi_lo.h"
#include "acf/unit_acf.h"
#include "acf_fixture.h"
#include "graphics/graph_state.h"
#include "platform/front_end.h"
#include "platform/headless/headless.h"

namespace {

class HiLoTest : public AcfTest {
 protected:
  void SetUp() override {
    AcfTest::SetUp();
    platform::set_front_end(&fe_);
    init_graph_defaults();
  }
  void TearDown() override {
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    platform::set_front_end(nullptr);
    AcfTest::TearDown();
  }
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(HiLoTest, MedianSplit) {
  clear_acf_image();
  const int32_t counts[] = {3, 5, 5, 9};
  for (int32_t w = 1; w <= 4; ++w) {
    acf_window_n_spikes[std::size_t(w)] = counts[w - 1];
    acf_image_at(10, w) = float(w);
  }
  HiLoSums s = hi_lo_sums(4, 68);
  EXPECT_EQ(s.median, 5.0f) << "the lower of the two middle counts";
  EXPECT_EQ(s.high(10), 4.0f) << "only the window above the median";
  EXPECT_EQ(s.low(10), 1.0f + 2.0f + 3.0f);
  EXPECT_EQ(s.low_spikes, 13);
  EXPECT_EQ(s.high_spikes, 9);
  for (int32_t w = 1; w <= 4; ++w) acf_window_n_spikes[std::size_t(w)] = 7;
  s = hi_lo_sums(4, 68);
  EXPECT_EQ(s.high(10), 0.0f) << "equal counts: every window is low";
}

TEST_F(HiLoTest, BothVariants) {
  sampling_frequency = 10000;
  n_samples = 10000 * 600;
  const Train tr = gamma_train(12.0, 2, 21);
  add_unit(1, tr.samples, tr.offsets);
  current_cluster = 1;
  const float r1 = acf_hi_lo_histograms_current_unit();
  EXPECT_GT(r1, 0.5f) << "a steady gamma train looks alike at high and low rate";
  const GraphState& g = graph_state;
  EXPECT_EQ(g.graph_n_sets, 2);
  EXPECT_EQ(g.set_last_point[1], 69);
  EXPECT_EQ(g.set_legend[1], "Unit   1 low rate periods");
  EXPECT_EQ(g.set_legend_len[1], 25);
  EXPECT_EQ(g.set_legend_len[2], 26);
  const float r2 = acf_hi_lo_regression_current_unit();
  EXPECT_NEAR(r2, r1, 1e-5f) << "the same sums, the same correlation";
  EXPECT_EQ(g.graph_n_sets, 3);
  EXPECT_EQ(g.set_last_point[2], 50);
  EXPECT_EQ(g.set_line_style[3], 2);
  EXPECT_EQ(g.graph_x_title, "Low count");
  EXPECT_EQ(acf_window_n_spikes[1] > 0, true) << "the rows are the current unit's";
  graph_state.graph_n_sets = 9;
  responder_.expect_message_box(platform::answer_ok, "Number of sets exceeded");
  EXPECT_NEAR(acf_hi_lo_histograms_current_unit(), r1, 1e-5f);
  EXPECT_EQ(graph_state.graph_n_sets, 9);
}

// The spike totals' ratio: a unit that fires once a second for 600 s has
// 60 counted spikes in each 60 s window (59 in the tenth, whose last spike
// has no later one, and none in the eleventh, which starts at the end), so
// every window lies at or below the median 60 and falls in the low-rate
// group: 599 low against 0 high spikes, an infinite ratio. A unit without
// spikes has nothing in either group: not a number.
TEST_F(HiLoTest, RatioWithoutHighRateSpikes) {
  n_samples = 1000 * 600;
  std::vector<int32_t> every_second;
  for (int32_t s = 0; s < 600; ++s) every_second.push_back(500 + 1000 * s);
  add_unit(1, every_second);
  add_unit(2, {});
  n_clusters = 2;
  auto ratio_line = [] {
    std::string found;
    for (const auto& l : platform::run_log_lines())
      if (l.rfind(" ratio =", 0) == 0) found = l;
    return found;
  };
  current_cluster = 1;
  acf_hi_lo_histograms_current_unit();
  bool totals = false;
  for (const auto& l : platform::run_log_lines())
    if (l.rfind(" Low, High spike counts=", 0) == 0) totals = l == " Low, High spike counts= 599 0";
  EXPECT_TRUE(totals);
  EXPECT_EQ(ratio_line(), " ratio = Infinity");
  platform::run_log_clear();
  current_cluster = 2;
  acf_hi_lo_histograms_current_unit();
  EXPECT_EQ(ratio_line(), " ratio = NaN");
}

}  // namespace
