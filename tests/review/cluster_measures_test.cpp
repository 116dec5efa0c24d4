// The template-match sharpness of one event (a hand-worked table of mean
// squared differences, the field of event numbers and what it ignores) and
// the Gaussian peak fit on exactly the points given.
#include "review/cluster_measures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/autosort_settings.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/recording_model.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "numerics/lm_fit.h"
#include "platform/dialog.h"
#include "platform/run_log.h"

namespace {

constexpr int kFieldDialog = 990;

class Sharpness : public ::testing::Test {
 protected:
  // One channel at 10 kHz; a 5-point template window from 0.2 ms before
  // the alignment point; shifts -3..3. Event 12 of 14 lies in cluster 3,
  // whose template sits in the record exactly at its time.
  void SetUp() override {
    saved_ = {template_window_start_ms, realignment_window_ms};
    saved_points_ = n_template_points;
    platform::run_log_clear();
    platform::DialogTemplate t;
    std::string error;
    ASSERT_TRUE(platform::parse_dialog_template("dialog 990 \"Event\" 100 40\nedit 1012 \"\" row=0 col=0\n", t, error))
        << error;
    platform::register_dialog_template(t);
    n_channels = 1;
    sampling_frequency = 10000;
    n_samples = 1000;
    ASSERT_TRUE(voltage_data.allocate({-250, 1}, {6000, 2}));
    template_window_start_ms = -0.2f;  // b0 = -2
    realignment_window_ms = 0.3f;      // w = 3
    n_template_points = 5;
    cluster_templates.reset(1);
    ASSERT_TRUE(ensure_template_channels());
    n_clusters = 3;
    n_template_channels[3] = 1;
    template_channels(3, 1) = 1;
    const float shape[5] = {0, -10, -40, -10, 5};
    for (int p = 1; p <= 5; ++p) {
      cluster_templates.at(3, 1, p) = shape[p - 1];
      voltage_data(500 - 2 + p - 1, 1) = int16_t(shape[p - 1]);
    }
    clear_event_list();
    ASSERT_TRUE(ensure_event_capacity(14));
    for (int32_t i = 1; i <= 14; ++i) {
      event_time[i] = 100 * i;
      event_channel[i] = 1;
      event_cluster[i] = 0;
    }
    event_time[12] = 500;
    event_cluster[12] = 3;
    n_events = 14;
  }
  void TearDown() override {
    template_window_start_ms = saved_[0];
    realignment_window_ms = saved_[1];
    n_template_points = saved_points_;
    voltage_data.free();
    n_samples = 0;
    n_template_channels[3] = 0;
    n_clusters = 0;
    clear_event_list();
  }
  std::array<float, 2> saved_{};
  int32_t saved_points_ = 0;
};

// T(0) = 0; T(+1) = (10² + 30² + 30² + 15² + 5²) / 5 = 430 and T(-1) =
// (0 + 10² + 30² + 30² + 15²) / 5 = 425 (the sample before the spike is
// 0): curvature |2·0 - 425 - 430| = 855.
TEST_F(Sharpness, CurvatureAtTheBestShift) {
  int32_t k = 0;
  float c = 0;
  ASSERT_TRUE(cluster_sharpness(12, k, c));
  EXPECT_EQ(k, 3);
  EXPECT_FLOAT_EQ(c, 855.0f);
  EXPECT_FALSE(cluster_sharpness(11, k, c)) << "event 11 is in no cluster";
  EXPECT_FALSE(cluster_sharpness(15, k, c)) << "no event 15";
  event_time[12] = 5998;  // the window runs past the stored record
  EXPECT_FALSE(cluster_sharpness(12, k, c));
}

TEST_F(Sharpness, TheFieldMustHoldOneEventNumberOfAClusteredEvent) {
  struct Case {
    const char* typed;
    bool line;
  };
  const Case cases[] = {{"12", true}, {" 12.7 ", true}, {"12 13", false}, {"0", false}, {"-12", false},
                        {"", false},  {"x", false},     {"11", false},    {"15", false},
                        {"                              12", false}};  // the number lies beyond 31 characters
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.typed + "\"");
    platform::run_log_clear();
    platform::Dialog d;
    ASSERT_TRUE(d.init(kFieldDialog));
    d.set_text(id_sharpness_event, c.typed);
    report_cluster_sharpness(d);
    int lines = 0;
    for (const std::string& l : platform::run_log_lines()) lines += l.find("sharpness value for cluster") != std::string::npos;
    EXPECT_EQ(lines, c.line ? 1 : 0);
    if (c.line) {
      const std::string l = platform::run_log_lines().back();
      EXPECT_NE(l.find("sharpness value for cluster 3  ="), std::string::npos) << l;
      EXPECT_NE(l.find("855"), std::string::npos) << l;
    }
  }
}

TEST(GaussianPeakFit, FitsExactlyThePointsGiven) {
  // 25 points of 50 exp(-(x - 12)² / (2·3²)), and stale values behind them
  // that a fit of 40 points would take in.
  for (int p = 0; p < 60; ++p) {
    fit_data.fit_x[p] = float(p);
    fit_data.fit_y[p] = 1000.0f;
  }
  float x[25], y[25];
  for (int p = 0; p < 25; ++p) {
    x[p] = float(p);
    y[p] = 50.0f * std::exp(-float((p - 12) * (p - 12)) / 18.0f);
  }
  float a = 0, c = 0, w = 0;
  EXPECT_FALSE(fit_gaussian_peak(x, y, 25, a, c, w));
  EXPECT_NEAR(a, 50.0f, 0.05f);
  EXPECT_NEAR(c, 12.0f, 0.01f);
  EXPECT_NEAR(std::fabs(w), 3.0f, 0.01f);
  EXPECT_EQ(fit_data.fit_n_points, 25);
  EXPECT_EQ(fit_data.fit_model, 4);

  EXPECT_TRUE(fit_gaussian_peak(x, y, 0, a, c, w)) << "no points: the fit fails";
  EXPECT_EQ(a, -1e20f);
  EXPECT_EQ(c, 0.0f);
  EXPECT_EQ(w, 10.0f);
}

}  // namespace
