// The amplitude tool's graph steps as routines of their own (the goodness
// of fit between the shoulders, the linear or double-Gaussian flank step,
// the event-distribution and flank-curve sets, the odds-ratio graph), its
// synthetic data on the voltage record (exponential noise, a Gaussian
// pulse), the LFP histogram that has no values to count, and the older
// noise-measure file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../templates/cluster_fixture.h"
#include "amplitude_test_helpers.h"
#include "analyses/ampdist_state.h"
#include "analyses/amplitude_distribution_dialog.h"
#include "analyses/amplitude_histogram_builder.h"
#include "analyses/amplitude_measures.h"
#include "analyses/channel_measure_files.h"
#include "analyses/voltage_record_tools.h"
#include "core/recording_model.h"
#include "core/srf_records.h"
#include "detection/channel_noise.h"
#include "detection/detection_settings.h"
#include "graphics/graph_state.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

using namespace cluster_test;

namespace {

// Bin width 1 at 1 µV per A/D unit: bin j stands at j µV.
class GraphSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    amplitude_histogram.fill(0);
    gauss_fit_parameters.fill(0.0f);
    ampdist_bin_width = 1;
    ampdist_fit_double_gaussian = false;
    init_graph_defaults();
    platform::set_front_end(&fe_);
    platform::run_log_clear();
  }
  void TearDown() override {
    EXPECT_TRUE(r_.all_used()) << r_.unused();
    platform::set_front_end(nullptr);
    amplitude_histogram.fill(0);
    gauss_fit_parameters.fill(0.0f);
    ampdist_fit_double_gaussian = false;
  }
  // A noise Gaussian of peak 1e7 and width 4 µV whose counts fill the core
  // exactly, and flanks of 2^(40 - |j|) counts beyond |j| = 20 out to 40:
  // the shoulders lie at -20 and 20, the flanks end at -37 and 37 (8
  // counts), and log10 of the flank counts is (40 - |x|) log10 2.
  void gaussian_with_power_of_two_flanks() {
    gauss_fit_amplitude() = 1.0e7f;
    gauss_fit_sigma() = 4.0f;
    for (int32_t j = -40; j <= 40; ++j) {
      const int32_t a = std::abs(j);
      amplitude_histogram[j] = a < 20 ? int32_t(std::lround(1.0e7 * std::exp(-double(j * j) / 32.0)))
                                      : int32_t(1) << (40 - a);
    }
    histogram_low_bin = -40;
    histogram_high_bin = 40;
  }
  platform::headless::ScriptedResponder r_;
  platform::headless::HeadlessFrontEnd fe_{&r_};
};

// The mean of 100 |c - g| / c over the non-empty bins strictly between the
// shoulders, g a flat 100 (a very wide Gaussian): bins -2..2 hold 50, 100,
// 0, 200, 125, giving (100 + 0 + 50 + 20) / 4 = 42.5; the empty bin takes
// no part. No bin between the shoulders: the result stays.
TEST_F(GraphSteps, GoodnessOfFitBetweenTheShoulders) {
  gauss_fit_amplitude() = 100.0f;
  gauss_fit_sigma() = 1.0e6f;
  const int32_t counts[] = {50, 100, 0, 200, 125};
  for (int32_t j = -2; j <= 2; ++j) amplitude_histogram[j] = counts[j + 2];
  amplitude_histogram[-3] = amplitude_histogram[3] = 1;  // the shoulders themselves are left out
  left_shoulder_bin = -3;
  right_shoulder_bin = 3;
  float gof = -1.0f;
  ASSERT_TRUE(gaussian_fit_deviation(1.0f, gof));
  EXPECT_NEAR(gof, 42.5f, 1e-4f);
  left_shoulder_bin = 0;
  right_shoulder_bin = 1;
  gof = -7.0f;
  EXPECT_FALSE(gaussian_fit_deviation(1.0f, gof));
  EXPECT_EQ(gof, -7.0f);
}

// Without "fit double Gaussian": the shoulders found afresh and the two
// linear flank fits, slope -log10 2 on the left and +log10 2 on the right
// (sign reversed), intercept 40 log10 2, error 0. With it: the double
// Gaussian is fitted and the six outputs are left alone.
TEST_F(GraphSteps, LinearFlanksOrDoubleGaussian) {
  gaussian_with_power_of_two_flanks();
  left_shoulder_bin = right_shoulder_bin = 0;
  float sl = 0, sr = 0, il = 0, ir = 0, el = 9, er = 9;
  fit_flanks_or_double_gaussian(1.0f, sl, sr, il, ir, el, er);
  EXPECT_EQ(left_shoulder_bin, -20);
  EXPECT_EQ(right_shoulder_bin, 20);
  EXPECT_EQ(left_flank_end_bin, -37);
  EXPECT_EQ(right_flank_end_bin, 37);
  const float l2 = std::log10(2.0f);
  EXPECT_NEAR(sl, -l2, 1e-5f);
  EXPECT_NEAR(sr, l2, 1e-5f);
  EXPECT_NEAR(il, 40.0f * l2, 1e-3f);
  EXPECT_NEAR(ir, 40.0f * l2, 1e-3f);
  EXPECT_NEAR(el, 0.0f, 0.01f);
  EXPECT_NEAR(er, 0.0f, 0.01f);

  ampdist_fit_double_gaussian = true;
  float o[6] = {1, 2, 3, 4, 5, 6};
  fit_flanks_or_double_gaussian(1.0f, o[0], o[1], o[2], o[3], o[4], o[5]);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(o[i], float(i + 1));
  EXPECT_TRUE(log_has("Fit values for DG ="));
  EXPECT_GT(dg_wide_amplitude(), 0.0f);
}

// The flank excess after a fresh search of the shoulders (they come out
// at -20 and 20): every count strictly outside them less the noise
// Gaussian there,
// over every bin of the histogram (empty ones give -g), in percent of all
// counts, summed here in double precision.
TEST_F(GraphSteps, FlankExcessAfterAFreshShoulderSearch) {
  gaussian_with_power_of_two_flanks();
  left_shoulder_bin = right_shoulder_bin = 0;
  double total = 0.0, excess = 0.0;
  for (int32_t j = -max_ea_bins; j <= max_ea_bins; ++j) {
    total += amplitude_histogram[j];
    if (std::abs(j) > 20) excess += amplitude_histogram[j] - 1.0e7 * std::exp(-double(j) * j / 32.0);
  }
  float percent = -1.0f;
  shoulders_and_flank_excess_percent(percent, 1.0f);
  EXPECT_EQ(left_shoulder_bin, -20);
  EXPECT_EQ(right_shoulder_bin, 20);
  EXPECT_NEAR(percent, 100.0 * excess / total, 1e-4 * 100.0 * excess / total);
  EXPECT_GT(percent, 0.0f);
  // An empty histogram: 0 rather than a quotient of nothing.
  amplitude_histogram.fill(0);
  shoulders_and_flank_excess_percent(percent, 1.0f);
  EXPECT_EQ(percent, 0.0f);
}

// The parabolic flank curve as the next graph set: counts of a Gaussian
// (peak 1e6, width 5 µV) plus 10^(5 - 0.001 x²) beyond |x| = 20 µV; the
// set follows the counts outside the shoulders and is missing between
// them (point value -1 there).
TEST_F(GraphSteps, FlankCurveSet) {
  fill_gaussian_with_parabolic_flanks();
  histogram_low_bin = -60;
  histogram_high_bin = 60;
  graph_state.graph_n_sets = 2;
  add_flank_fit_curve_set(1.0f);
  const GraphState& g = graph_state;
  ASSERT_EQ(g.graph_n_sets, 3);
  const size_t s = size_t(g.graph_set_order[3]);
  EXPECT_EQ(s, 3u);
  EXPECT_EQ(g.set_last_point[s], 121);
  EXPECT_EQ(g.set_line_colour[s], 8);
  EXPECT_EQ(g.set_symbol_type[s], 0);
  EXPECT_TRUE(flank_fit_parabolic);
  for (int32_t j = -60; j <= 60; ++j) {
    const size_t i = size_t(j + 61);
    EXPECT_EQ(g.graph_x[s][i], float(j));
    if (j > -20 && j < 20) {
      EXPECT_TRUE(is_missing_point(g.graph_y[s][i])) << j;
      EXPECT_EQ(g.graph_point_value[s][i], -1.0f) << j;
    } else {
      EXPECT_NEAR(g.graph_y[s][i], float(amplitude_histogram[j]), 0.01f * float(amplitude_histogram[j]) + 1.0f) << j;
      EXPECT_EQ(g.graph_point_value[s][i], 0.0f) << j;
    }
  }
}

// The odds ratios at (i - 0.5) w: three values at w = 10 µV stand at 5, 15
// and 25 µV.
TEST_F(GraphSteps, OddsRatioGraph) {
  const float v[] = {1.0f, 2.0f, 4.0f};
  draw_odds_ratio_graph(v, 10.0f, 3);
  const GraphState& g = graph_state;
  ASSERT_EQ(g.graph_n_sets, 1);
  EXPECT_EQ(g.set_last_point[1], 3);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(g.graph_y[1][size_t(i)], v[i - 1]);
  EXPECT_EQ(g.graph_x[1][1], 5.0f);
  EXPECT_EQ(g.graph_x[1][3], 25.0f);
  EXPECT_EQ(g.set_symbol_type[1], 1);
  EXPECT_EQ(g.set_symbol_size[1], 4);
  EXPECT_EQ(g.set_line_style[1], 1);
  EXPECT_EQ(g.graph_y_title, "Odds ratio");
  EXPECT_EQ(g.graph_x_axis_length, 4.0f);
  EXPECT_EQ(g.graph_width_px, 600);
  EXPECT_FALSE(log_has("Failed check"));
}

// A recording to work on: two channels of 200,000 samples at 30 kHz, all
// 0, 1 µV per A/D unit, unit 1 on channel 1.
class RecordTools : public GraphSteps {
 protected:
  void SetUp() override {
    GraphSteps::SetUp();
    make_line_recording(2, 200000, 40.0f, 0.0f);
    ensure_template_channels();
    template_channels(1, 1) = 1;
    n_template_channels[1] = 1;
    folder_ = std::filesystem::temp_directory_path() / ("bw_ampsteps_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    close_all();
    recording_file_path.clear();
    std::filesystem::remove_all(folder_);
    GraphSteps::TearDown();
  }
  std::filesystem::path folder_;
};

// The detected events' distribution: the samples of channel 1 inside the
// spike window of the one clustered event, all 0 but 30 and -20, as the
// next set from bin -20 to bin 30 (missing where empty); the histogram in
// memory and the analysis type are put back.
TEST_F(RecordTools, EventDistributionSet) {
  voltage_data(1000, 1) = 30;
  voltage_data(1001, 1) = -20;
  voltage_data(5000, 1) = 99;  // outside every window
  add_event(1000, 0.0f, 1, 1);
  n_clusters = 1;
  amplitude_histogram[7] = 1234;
  ampdist_analysis_type = ampdist_raw_values;
  graph_state.graph_n_sets = 1;
  add_event_distribution_set(1, 1.0f);
  const GraphState& g = graph_state;
  ASSERT_EQ(g.graph_n_sets, 2);
  EXPECT_EQ(g.set_last_point[2], 51) << "bins -20..30";
  EXPECT_EQ(g.graph_x[2][1], -20.0f);
  EXPECT_EQ(g.graph_x[2][51], 30.0f);
  EXPECT_EQ(g.graph_y[2][1], 1.0f);
  EXPECT_EQ(g.graph_y[2][51], 1.0f);
  EXPECT_GE(g.graph_y[2][21], 40.0f) << "the window's other samples, all 0";
  for (int i = 2; i <= 50; ++i)
    if (i != 21) {
      EXPECT_TRUE(is_missing_point(g.graph_y[2][size_t(i)])) << i;
    }
  EXPECT_EQ(g.set_line_colour[2], 4);
  EXPECT_EQ(amplitude_histogram[7], 1234);
  EXPECT_EQ(amplitude_histogram[30], 0);
  EXPECT_EQ(ampdist_analysis_type, ampdist_raw_values);
}

// Peak-to-trough heights with a detection window longer than the record:
// each extremum of channel 1 pairs with the last extremum of the other kind
// on its own record. Channel 1 holds a peak of 50 at 1000, a trough of -30
// at 3000 and a peak of 1 on its last sample but one; channel 2 holds a peak
// of 40 at 2000, which the window would reach through memory were it not
// clipped to channel 1's record. Heights: 50 - (-30) = 80 and -30 - 1 = -31;
// the last peak pairs with no trough.
TEST_F(RecordTools, PeakTroughHeightsStayOnTheirChannel) {
  const int32_t saved_width = detection_window_width, saved_type = ampdist_analysis_type;
  voltage_data(1, 1) = 1;  // the channel's active range runs from its start
  voltage_data(1000, 1) = 50;
  voltage_data(3000, 1) = -30;
  voltage_data(n_samples - 1, 1) = 1;
  voltage_data(2000, 2) = 40;
  const int64_t row = voltage_data.upper(0) - voltage_data.lower(0) + 1;
  detection_window_width = int32_t(row + 1000);
  ampdist_analysis_type = ampdist_peak_trough_height;
  int32_t channel = 1, n_entered = 0;
  build_amplitude_histogram(1, false, channel, n_entered, 1);
  EXPECT_EQ(n_entered, 2);
  EXPECT_EQ(amplitude_histogram[80], 1);
  EXPECT_EQ(amplitude_histogram[-31], 1);
  EXPECT_EQ(amplitude_histogram[-70], 0) << "the trough paired with channel 2's peak";
  detection_window_width = saved_width;
  ampdist_analysis_type = saved_type;
}

// Exponential noise replaces channel 1 by 25 |ln u| µV with a random sign:
// a mean magnitude of 25 µV, half the samples negative, and
// P(|v| >= 50) = P(25 |ln u| >= 49.5) = exp(-1.98) = 0.138. Channel 2 is
// left alone.
TEST_F(RecordTools, ExponentialNoiseOnChannelOne) {
  voltage_data(10, 2) = 77;
  put_exponential_noise_channel1();
  double sum = 0.0;
  int64_t negative = 0, beyond = 0;
  for (int64_t t = 1; t <= n_samples; ++t) {
    const int32_t v = voltage_data(t, 1);
    sum += std::abs(v);
    negative += v < 0;
    beyond += std::abs(v) >= 50;
  }
  const double n = double(n_samples);
  EXPECT_NEAR(sum / n, 25.0, 0.3);
  EXPECT_NEAR(double(negative) / n, 0.5, 0.01);
  EXPECT_NEAR(double(beyond) / n, std::exp(-1.98), 0.005);
  EXPECT_EQ(voltage_data(10, 2), 77);
  EXPECT_EQ(platform::run_log_lines(),
            (std::vector<std::string>{"Exponential noise with mean = 0 +- 10 uV put on channel 1",
                                      "Exponential noise events added to channel 1"}));
}

// nint(a exp(-k² / (2w²))) added at k = -5w..5w: w = 2, a = 100 gives 100,
// 88, 61, 32, 14, 4, 1, 0, 0, 0, 0 from the centre out (halves away from
// zero, also for a negative amplitude); the pulse is cut at the record's
// start; w = 0 puts a at the centre; w < 0 adds nothing; sums are held in
// the 16-bit range.
TEST_F(RecordTools, GaussianPulse) {
  const int32_t shape[] = {100, 88, 61, 32, 14, 4, 1, 0, 0, 0, 0};
  voltage_data(1000 - 11, 1) = voltage_data(1000 + 11, 1) = 5;
  add_gaussian_pulse(1000, 2, 100, 1);
  for (int32_t k = -10; k <= 10; ++k) EXPECT_EQ(voltage_data(1000 + k, 1), shape[std::abs(k)]) << k;
  EXPECT_EQ(voltage_data(1000 - 11, 1), 5);
  EXPECT_EQ(voltage_data(1000 + 11, 1), 5);
  add_gaussian_pulse(2000, 2, -100, 2);
  for (int32_t k = -10; k <= 10; ++k) EXPECT_EQ(voltage_data(2000 + k, 2), -shape[std::abs(k)]) << k;
  add_gaussian_pulse(3, 2, 100, 1);  // samples 1..13 only
  EXPECT_EQ(voltage_data(1, 1), shape[2]);
  EXPECT_EQ(voltage_data(13, 1), shape[10]);
  add_gaussian_pulse(500, 0, 7, 1);
  EXPECT_EQ(voltage_data(500, 1), 7);
  EXPECT_EQ(voltage_data(501, 1), 0);
  add_gaussian_pulse(600, -1, 7, 1);
  EXPECT_EQ(voltage_data(600, 1), 0);
  add_gaussian_pulse(700, 0, 30000, 1);
  add_gaussian_pulse(700, 0, 30000, 1);
  EXPECT_EQ(voltage_data(700, 1), 32767);
}

// No LFP values are kept: without LFP records the histogram is emptied;
// with them the build says the values are not in memory (or that the
// channel does not exist, above 10). The loop bounds of the LFP samples.
TEST_F(RecordTools, LfpHistogramAndBounds) {
  amplitude_histogram[3] = 9;
  n_lfp_samples = 0;
  histogram_lfp_samples(1, false);
  EXPECT_EQ(amplitude_histogram[3], 0);
  n_lfp_samples = 100;
  r_.expect_message_box(platform::answer_ok, "The LFP values of this recording are not kept in memory");
  histogram_lfp_samples(2, true);
  r_.expect_message_box(platform::answer_ok, "This LFP channel does not exist");
  histogram_lfp_samples(11, false);
  int32_t first = 0, second = 0;
  lfp_sample_bounds(0, first, second);
  EXPECT_EQ(first, 104);
  EXPECT_EQ(second, 0);
  n_lfp_samples = 0;
  lfp_sample_bounds(0, first, second);
  EXPECT_EQ(first, 5);
  EXPECT_EQ(second, 0);
}

// The older noise-measure file beside the recording: its header, one line
// per unmasked channel (channel 2 masked here) in the layout I6, 2X, F8.3,
// F8.3, 1X, I10, then five times 2X, F8.3, with 0.000 under "sigma" and
// the channel's noise in µV; then "Done it".
TEST_F(RecordTools, ChannelNoiseMeasureFile) {
  detection_test::fill_gaussian(1, 10.0f, 3);
  recording_file_path = (folder_ / "rec12.tsf").string();
  channel_masked[2] = true;
  channel_noise[1] = 12.5f;
  r_.expect_message_box(platform::answer_ok, "Channel noise measures saved");
  export_channel_noise_measures();
  channel_masked[2] = false;
  std::ifstream in(folder_ / "channel_noise_measures.dat");
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "nchan Ltemp  Rtemp   npts sigma flank% mnoise  fitl  fitr");
  const std::string& l = lines[1];
  ASSERT_EQ(l.size(), 85u) << l;
  EXPECT_EQ(l.substr(0, 6), "     1");
  EXPECT_GT(std::stoi(l.substr(25, 10)), 190000) << "the samples entered";
  EXPECT_EQ(l.substr(35, 10), "     0.000");
  EXPECT_EQ(l.substr(55, 10), "    12.500");
  EXPECT_EQ(ampdist_analysis_type, ampdist_raw_values);
  EXPECT_EQ(r_.seen().back().caption, "Done it");
}

}  // namespace
