// Cluster location: the Gaussian fit over the sites, the clamp of x to the
// sites' extent plus a margin, the fallback of a failed fit, and the
// Recalculate templates command.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "../core/lock_holder.h"
#include "cluster_fixture.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "templates/template_recalculation.h"

namespace {

using namespace cluster_test;

class ClusterLocation : public ::testing::Test {
 protected:
  void SetUp() override {
    make_line_recording(1, 100, 10.0f, 0.0f);
    platform::set_front_end(&fe_);
  }
  void TearDown() override {
    platform::set_front_end(nullptr);
    close_all();
  }
  // Sites in `columns` columns (x values) by `rows` rows 20 µm apart; cluster
  // 1's template on each site has the p-p of a Gaussian of width 30 µm
  // centred at (x0, y0); every site is a template channel, the largest
  // first as in a built list.
  void sites_and_template(const std::vector<int16_t>& columns, int32_t rows, float x0, float y0) {
    n_channels = int32_t(columns.size()) * rows;
    cluster_templates.reset(n_channels);
    template_sd.reset(n_channels);
    n_site_columns = int32_t(columns.size());
    n_clusters = 1;
    int32_t c = 0;
    for (int32_t r = 0; r < rows; ++r)
      for (int16_t x : columns) {
        ++c;
        channel_xy[c] = ChannelXY{x, int16_t(20 * r)};
        double d2 = (x - x0) * (x - x0) + (20.0 * r - y0) * (20.0 * r - y0);
        float pp = float(200.0 * std::exp(-d2 / (2.0 * 30.0 * 30.0)));  // its square is the fitted Gaussian
        cluster_templates.at(1, c, 10) = pp / 2;
        cluster_templates.at(1, c, 20) = -pp / 2;
      }
    int32_t main = 1;
    for (int32_t k = 2; k <= n_channels; ++k)
      if (cluster_templates(1, k, 10) > cluster_templates(1, main, 10)) main = k;
    template_channels(1, 1) = main;
    int32_t j = 1;
    for (int32_t k = 1; k <= n_channels; ++k)
      if (k != main) template_channels(1, ++j) = k;
    n_template_channels[1] = n_channels;
  }
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(ClusterLocation, FittedPositionAndTheClampOfX) {
  // A source among the sites is found; y is kept as fitted beyond the sites.
  sites_and_template({-21, 21}, 8, 10.0f, 75.0f);
  fit_cluster_location(1);
  EXPECT_NEAR(cluster_position[1].x, 10.0f, 0.5f);
  EXPECT_NEAR(cluster_position[1].y, 75.0f, 0.5f);
  sites_and_template({11, 59}, 8, 45.0f, 150.0f);  // sites off x = 0, y beyond the last row (140)
  fit_cluster_location(1);
  EXPECT_NEAR(cluster_position[1].x, 45.0f, 0.5f);
  EXPECT_NEAR(cluster_position[1].y, 150.0f, 1.0f);
  struct Case {
    std::vector<int16_t> columns;
    float x, x_kept;
  } cases[] = {
      {{-21, 21}, 70.0f, 51.0f},    // two columns: the sites' extent ± 30 µm
      {{-21, 21}, -40.0f, -40.0f},
      {{-28, 0, 28}, -95.0f, -58.0f},
      {{11, 59}, 45.0f, 45.0f},     // a probe off x = 0 keeps its places
      {{11, 59}, -30.0f, -19.0f},
  };
  for (const auto& c : cases) {
    sites_and_template(c.columns, 2, 0.0f, 0.0f);
    EXPECT_EQ(clamp_location_x(c.x), c.x_kept) << c.x;
  }
}

TEST_F(ClusterLocation, OneColumnFitsYAlone) {
  sites_and_template({0}, 10, 0.0f, 93.0f);
  fit_cluster_location(1);
  EXPECT_NEAR(cluster_position[1].y, 93.0f, 0.5f);
  EXPECT_EQ(cluster_position[1].x, 0.0f);
}

TEST_F(ClusterLocation, FailedFitFallsBackToTheWeightedPosition) {
  // Two sites cannot determine four parameters: the fit fails, and the
  // cluster sits at the p-p-weighted position, not on its last channel.
  sites_and_template({-21, 21}, 1, 0.0f, 0.0f);
  cluster_templates.at(1, 1, 10) = 50.0f, cluster_templates.at(1, 1, 20) = -50.0f;  // p-p 100
  cluster_templates.at(1, 2, 10) = 25.0f, cluster_templates.at(1, 2, 20) = -25.0f;  // p-p 50
  fit_cluster_location(1);
  EXPECT_NEAR(cluster_position[1].x, (-21.0f * 100.0f + 21.0f * 50.0f) / 150.0f, 0.01f);
  EXPECT_NEAR(cluster_position[1].y, 0.0f, 0.01f);
  // No template channel: the position stays.
  cluster_position[1] = ClusterXY{3.0f, 4.0f};
  n_template_channels[1] = 0;
  fit_cluster_location(1);
  EXPECT_EQ(cluster_position[1].x, 3.0f);
}

TEST_F(ClusterLocation, HeightDecayFitsAndTheFirstExtremum) {
  // Two clusters on a line of 21 sites 25 µm apart, mains at sites 6 and
  // 16; p-p² = 10000 exp(-d² / (2 x 60²)) on every site, so the fitted
  // width is 60 µm and the amplitude 10000 x uv_per_bit; sites beyond
  // 500 µm would not count.
  n_channels = 21;
  cluster_templates.reset(n_channels);
  template_sd.reset(n_channels);
  uv_per_bit = 0.5f;
  n_clusters = 2;
  for (int32_t c = 1; c <= 21; ++c) channel_xy[c] = ChannelXY{0, int16_t(25 * (c - 1))};
  for (int32_t k = 1; k <= 2; ++k) {
    const int32_t main = k == 1 ? 6 : 16;
    template_channels(k, 1) = main;
    n_template_channels[k] = 1;
    for (int32_t c = 1; c <= 21; ++c) {
      const double d = 25.0 * (c - main);
      const float pp = float(100.0 * std::exp(-d * d / (4.0 * 60.0 * 60.0)));
      cluster_templates.at(k, c, 10) = pp / 2;
      cluster_templates.at(k, c, 20) = -pp / 2;
    }
  }
  current_cluster = 1;
  float amplitude = 0.0f, width = 0.0f;
  ASSERT_TRUE(fit_current_cluster_height_decay(amplitude, width));
  EXPECT_NEAR(width, 60.0f, 0.05f);
  EXPECT_NEAR(amplitude, 5000.0f, 5.0f);
  ASSERT_TRUE(fit_all_clusters_height_decay(amplitude, width));
  EXPECT_NEAR(width, 60.0f, 0.05f);
  // First extremum of cluster 1's main channel: 2 and -8 µV bumps are too
  // small (4 and -16 A/D units at 0.5 µV), -12 µV at point 7 is the first.
  for (int32_t p = 1; p <= n_template_points; ++p) cluster_templates.at(1, 6, p) = 0.0f;
  cluster_templates.at(1, 6, 3) = 4.0f;
  cluster_templates.at(1, 6, 5) = -16.0f;
  cluster_templates.at(1, 6, 7) = -24.0f;
  cluster_templates.at(1, 6, 9) = 60.0f;
  EXPECT_FLOAT_EQ(first_template_extremum_uv(1), -12.0f);
  cluster_templates.at(1, 6, 7) = 0.0f;
  cluster_templates.at(1, 6, 9) = 0.0f;
  EXPECT_EQ(first_template_extremum_uv(1), 0.0f);
  // A value at the template's last point is no extremum (it has no right neighbour).
  cluster_templates.at(1, 6, n_template_points) = 500.0f;
  EXPECT_EQ(first_template_extremum_uv(1), 0.0f);
}

TEST_F(ClusterLocation, RecalculateTemplatesSaysDone) {
  responder_.expect_message_box(platform::answer_ok, "Templates recalculated");
  platform::run_log_clear();
  recalculate_templates();
  EXPECT_TRUE(responder_.all_used());
  ASSERT_FALSE(responder_.seen().empty());
  EXPECT_EQ(responder_.seen().back().caption, "Done!");
  auto lines = platform::run_log_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Recalculating templates, please wait ...");
  EXPECT_EQ(lines.back(), " finished");
}

// While another thread keeps the sorting state (an autosave writing it),
// Recalculate templates is refused with its reason and rebuilds nothing:
// cluster 1's template keeps the value it had, which the events (a ramp
// 1..49 on channel 2 at sample 1000) would replace, until the state is free.
TEST_F(ClusterLocation, RecalculateTemplatesIsRefusedWhileRunningWorkKeepsTheState) {
  make_line_recording(4, 3000, 25.0f, 0.0f);
  for (int32_t p = 1; p <= 49; ++p) voltage_data(1000 - 24 + p - 1, 2) = int16_t(p);
  n_clusters = 1;
  add_event(1000, 0.0f, 2, 1);
  for (int32_t ch = 1; ch <= 4; ++ch) cluster_templates.at(1, ch, 1) = -777.0f;
  {
    HeldSortingState held;
    responder_.expect_message_box(platform::answer_ok,
                                  "Running work is changing the sorting state; recalculate the templates when it has "
                                  "finished");
    platform::run_log_clear();
    recalculate_templates();
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    EXPECT_EQ(responder_.seen().back().caption, "Recalculate templates");
    EXPECT_EQ(cluster_templates(1, 2, 1), -777.0f) << "rebuilt while the state was held";
    EXPECT_TRUE(platform::run_log_lines().empty());
  }
  responder_.expect_message_box(platform::answer_ok, "Templates recalculated");
  recalculate_templates();
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  EXPECT_NE(cluster_templates(1, 2, 1), -777.0f) << "rebuilt once the state is free";
}

// A template that cannot be given memory is not built, and the command says
// so with the size of the template arrays rather than "Templates
// recalculated": cluster 1, whose rows are already held, is rebuilt; cluster
// 2, whose rows would need more memory, keeps what it had.
TEST_F(ClusterLocation, RecalculateTemplatesWithoutMemoryForThemSaysSoInsteadOfDone) {
  struct Case {
    int32_t channels;
    const char* gb;  // the figure, right-justified in 4 characters
  };
  for (const Case& c : {Case{4, "   0"}, Case{1024, "   3"}}) {
    SCOPED_TRACE(c.channels);
    make_line_recording(c.channels, 3000, 25.0f, 0.0f);
    for (int32_t p = 1; p <= 49; ++p) voltage_data(1000 - 24 + p - 1, 2) = int16_t(p);
    n_clusters = 2;
    add_event(1000, 0.0f, 2, 1);
    add_event(1000, 0.0f, 2, 2);
    for (int32_t ch = 1; ch <= c.channels; ++ch) cluster_templates.at(1, ch, 1) = template_sd.at(1, ch, 1) = 1.0f;
    take_template_memory_shortage();
    template_allocation_limit_bytes.store(template_block_bytes());
    responder_.clear();
    responder_.expect_message_box(platform::answer_ok, std::string("Not enough memory: about ") + c.gb +
                                                           " additional GB needed for templates");
    platform::run_log_clear();
    recalculate_templates();
    template_allocation_limit_bytes.store(std::numeric_limits<int64_t>::max());
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    ASSERT_EQ(responder_.seen().size(), 1u);  // and no "Templates recalculated"
    EXPECT_EQ(responder_.seen()[0].text,
              std::string("Not enough memory: about ") + c.gb + " additional GB needed for templates");
    EXPECT_EQ(responder_.seen()[0].caption, "Problem");
    auto lines = platform::run_log_lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "Recalculating templates, please wait ...");
    EXPECT_EQ(lines[lines.size() - 2], "n_channels=" + std::to_string(c.channels));
    EXPECT_NE(lines.back().find("not finished"), std::string::npos) << lines.back();
    EXPECT_EQ(cluster_templates(1, 2, 30), 30.0f);  // rebuilt in the memory it had
    EXPECT_FALSE(cluster_templates.row_written(2, 2));
    EXPECT_EQ(cluster_templates(2, 2, 30), 0.0f);
    // The shortage was said by the command; nothing is left for the idle loop.
    EXPECT_FALSE(take_template_memory_shortage());
    close_all();
  }
}

}  // namespace
