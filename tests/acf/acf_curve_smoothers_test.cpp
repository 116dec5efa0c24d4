// Error-weighted and elastic smoothing of the curve set, and the unit
// summary listing.
#include <cmath>
#include <filesystem>
#include <algorithm>
#include <vector>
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

// The variant whose kernel width at each curve point is the gain times the
// errors smoothed over 5 curve points first, against the same sums formed
// here in double precision; with every error 0 the whole curve is 0.
TEST_F(AcfCurveSmoothersTest, ErrorWeightedWithSmoothedOutputWidths) {
  const int32_t n = 6, nout = 60;
  const float x[n] = {1, 2, 4, 8, 16, 32}, y[n] = {1, 3, 2, 5, 4, 6}, e[n] = {0.02f, 0.3f, 0.05f, 0.1f, 0.2f, 0.04f};
  std::vector<float> xout(nout), yout(nout), plain(nout);
  asp_egain = 50.0f;
  error_weighted_smooth_output_sigma(x, y, e, n, xout.data(), yout.data(), nout);
  EXPECT_NEAR(xout.front(), 1.0f, 1e-6f);
  EXPECT_NEAR(xout.back(), 32.0f, 1e-4f);
  auto position = [&](int32_t i) { return double(i) * (nout - 1) / (n - 1); };
  for (int32_t j = 0; j < nout; ++j) {
    double num = 0, den = 0;
    for (int32_t i = 0; i < n; ++i) {
      const double d = j - position(i), w = std::exp(-d * d / 50.0);
      num += w * e[i];
      den += w;
    }
    const double sigma = num / den * 50.0;
    double sw = 0, sy = 0;
    for (int32_t i = 0; i < n; ++i) {
      const double d = j - position(i);
      double w = std::exp(-d * d / (2 * sigma * sigma));
      if (w < 0.00111) w = 0;
      sw += w;
      sy += w * y[i];
    }
    const double want = sw > 0 ? sy / sw : 0.0;
    EXPECT_NEAR(yout[std::size_t(j)], want, 1e-4 * std::max(1.0, std::fabs(want))) << j;
  }
  error_weighted_smooth(x, y, e, n, xout.data(), plain.data(), nout);
  EXPECT_NE(plain, yout) << "the point errors themselves give another curve";
  const float zero[n] = {};
  error_weighted_smooth_output_sigma(x, y, zero, n, xout.data(), yout.data(), nout);
  for (float v : yout) EXPECT_EQ(v, 0.0f);
}

// The elastic smooth on the page: a source set on a straight line with
// equal errors stays the line, and the curve set gets it at 10 n points
// (knots 1..n resampled evenly) at abscissae spaced evenly in log10 from
// the source's first to its last; the curve set's point count is kept.
// With "show smooth curve" off nothing changes.
TEST_F(AcfCurveSmoothersTest, ElasticSmoothOnThePage) {
  const int32_t n = 5;
  GraphState& g = graph_state;
  for (int32_t i = 1; i <= n; ++i) {
    g.graph_x[1][std::size_t(i)] = std::pow(10.0f, float(i - 1) * 0.5f);  // 1 .. 100 ms
    g.graph_y[1][std::size_t(i)] = float(i);
    g.graph_point_value[1][std::size_t(i)] = 1.0f;
  }
  g.set_last_point[1] = n;
  g.set_last_point[2] = 7;
  g.graph_n_sets = 2;
  acf_show_smooth_curve = false;
  elastic_smooth_curve(50);
  EXPECT_EQ(g.graph_y[2][1], 0.0f);
  acf_show_smooth_curve = true;
  elastic_smooth_curve(50);
  EXPECT_EQ(asp_egain, 50.0f);
  EXPECT_EQ(g.set_last_point[2], 7);
  for (int32_t j = 1; j <= 10 * n; ++j) {
    EXPECT_NEAR(g.graph_y[2][std::size_t(j)], 1.0f + 4.0f * float(j - 1) / float(10 * n - 1), 1e-4f) << j;
    EXPECT_NEAR(std::log10(g.graph_x[2][std::size_t(j)]), 2.0f * float(j - 1) / float(10 * n - 1), 1e-5f) << j;
    EXPECT_EQ(g.graph_point_value[2][std::size_t(j)], 0.0f);
  }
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
