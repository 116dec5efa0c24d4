// Error-weighted and elastic smoothing of the curve set, and the unit
// summary listing.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "acf/acf_curve_smoothers.h"
#include "acf_fixture.h"
#include "graphics/graph_state.h"
#include "platform/front_end.h"
#include "platform/headless/headless.h"

namespace {

class AcfCurveSmoothersTest : public AcfTest {
 protected:
  void SetUp() override {
    AcfTest::SetUp();
    platform::set_front_end(&fe_);
    init_graph_defaults();
  }
  void TearDown() override {
    platform::set_front_end(nullptr);
    AcfTest::TearDown();
  }
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(AcfCurveSmoothersTest, ErrorWeighted) {
  const int32_t n = 6, nout = 60;
  const float x[n] = {1, 2, 4, 8, 16, 32}, y[n] = {1, 3, 2, 5, 4, 6};
  float e[n] = {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f};
  std::vector<float> xout(nout), yout(nout);
  asp_egain = 50.0f;
  error_weighted_smooth(x, y, e, n, xout.data(), yout.data(), nout);
  EXPECT_NEAR(xout.front(), 1.0f, 1e-6f);
  EXPECT_NEAR(xout.back(), 32.0f, 1e-4f);
  // Point 2 (error 0) has no influence, even where it lies.
  e[1] = 0.0f;
  std::vector<float> without(nout);
  error_weighted_smooth(x, y, e, n, xout.data(), without.data(), nout);
  const float at_point_2 = without[std::size_t(std::lround(59.0 / 5.0))];
  EXPECT_NE(at_point_2, 3.0f);
  // Gain 0: every weight 0, the curve 0.
  asp_egain = 0.0f;
  error_weighted_smooth(x, y, e, n, xout.data(), yout.data(), nout);
  for (float v : yout) EXPECT_EQ(v, 0.0f);
  // On the page: nothing without the smooth curve, else set 2 of 10 n points.
  for (int32_t i = 1; i <= n; ++i) {
    graph_state.graph_x[1][std::size_t(i)] = x[i - 1];
    graph_state.graph_y[1][std::size_t(i)] = y[i - 1];
    graph_state.graph_point_value[1][std::size_t(i)] = 0.1f;
  }
  graph_state.set_last_point[1] = n;
  graph_state.graph_n_sets = 2;
  acf_show_smooth_curve = false;
  error_weighted_smooth_curve(50);
  EXPECT_EQ(graph_state.set_last_point[2], 0);
  acf_show_smooth_curve = true;
  error_weighted_smooth_curve(50);
  EXPECT_EQ(asp_egain, 50.0f);
  EXPECT_EQ(graph_state.set_last_point[2], nout);
  graph_state.graph_n_sets = 1;  // no source set before the curve set
  error_weighted_smooth_curve(50);
  EXPECT_EQ(graph_state.graph_n_sets, 1);
}

TEST_F(AcfCurveSmoothersTest, ElasticRelaxation) {
  const float line[5] = {1, 2, 3, 4, 5}, e[5] = {1, 1, 1, 1, 1};
  float o[5];
  asp_egain = 50.0f;
  EXPECT_EQ(elastic_smooth(line, e, 5, o), 1) << "springs balance on a straight line";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(o[i], line[i]);
  EXPECT_EQ(elastic_smooth(line, e, 2, o), 1) << "no interior point";
  const float bump[5] = {1, 1, 5, 1, 1};
  const int32_t sweeps = elastic_smooth(bump, e, 5, o);
  EXPECT_GT(sweeps, 1);
  EXPECT_LT(o[2], 5.0f) << "the springs pull the peak down";
  EXPECT_EQ(o[0], 1.0f) << "the ends stay";
}

TEST_F(AcfCurveSmoothersTest, UnitSummary) {
  const auto path = std::filesystem::temp_directory_path() / ("bw_unit_summary_" + std::to_string(::getpid()));
  std::filesystem::remove(path);
  std::string error;
  unit_summary_calls = 0;
  n_clusters = 0;
  ASSERT_TRUE(write_unit_summary(path.string(), error));
  EXPECT_EQ(unit_summary_calls, 1);
  EXPECT_FALSE(std::filesystem::exists(path));
  add_unit(1, {10, 20, 30});
  recording_duration = 1.0f;
  cluster_snr[1] = -1.0f;
  ASSERT_TRUE(write_unit_summary(path.string(), error)) << error;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "  2   1        3     0.05  -1.00");
  std::filesystem::remove(path);
}

}  // namespace
