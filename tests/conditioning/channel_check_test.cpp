// The channel integrity check: its cutoff, time points, correlations, the
// thresholds of the problem list, the probe recording whose faults are
// known, and the Channel Check dialog (masking, the mask file, refusals).
#include <gtest/gtest.h>

#include "../core/lock_holder.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <algorithm>
#include <set>
#include <sstream>

#include "conditioning/channel_check.h"
#include "conditioning/channel_check_dialog.h"
#include "core/message_log.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "core/stage_hooks.h"
#include "graphics/graph_state.h"
#include "graphics/window_units.h"
#include "numerics/number_to_text.h"
#include "persistence/demo_variants.h"
#include "persistence/tsf_file.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/run_log.h"
#include "resources.h"

namespace fs = std::filesystem;
using platform::Dialog;

namespace {

// Channels on a line, `pitch` µm apart.
void line_probe(int32_t channels, int32_t samples, int16_t pitch = 10) {
  voltage_data.free();
  n_channels = channels;
  n_samples = samples;
  max_vd_samples = samples + 1000;
  sampling_frequency = 20000;
  uv_per_bit = 1.0f;
  continuous_recording = true;
  ASSERT_TRUE(voltage_data.allocate({-250, 1}, {max_vd_samples, channels + 1}));
  for (int32_t c = 1; c <= channels; ++c) {
    channel_xy[c] = {0, int16_t(pitch * (c - 1))};
    channel_masked[c] = false;
  }
}

// Fills every channel with independent noise (a different sequence each).
void fill_noise(uint32_t seed) {
  for (int32_t c = 1; c <= n_channels; ++c)
    for (int32_t t = 1; t <= n_samples; ++t) {
      seed = seed * 1664525u + 1013904223u;
      voltage_data(t, c) = int16_t(int32_t(seed >> 22) - 512);
    }
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::vector<std::string> problem_texts() {
  std::vector<std::string> v;
  for (auto& s : channel_check_state.problem_items) v.push_back(trimmed(s));
  return v;
}

class ChannelCheckTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = fs::temp_directory_path() / ("bw_channel_check_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    probe_path_ = (folder_ / "probe.tsf").string();
    ASSERT_TRUE(write_probe_demo_recording(probe_path_));
  }
  static void TearDownTestSuite() { fs::remove_all(folder_); }

  void SetUp() override {
    resources::register_dialog_templates();
    platform::set_front_end(&fe_);
    saved_hooks_ = window_hooks;
    multi_threaded = true;
    channel_check_state = ChannelCheckState{};
    clear_message_log();
  }
  void TearDown() override {
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    platform::set_front_end(nullptr);
    window_hooks = saved_hooks_;
    voltage_data.free();
    n_channels = 0;
    n_samples = 0;
    recording_file_path.clear();
    multi_threaded = true;
    for (int32_t c = 1; c <= 128; ++c) channel_masked[c] = false;
  }

  void read_probe() {
    int32_t status = -1;
    bool memory_error = false;
    read_tsf_file(probe_path_, nullptr, 0, status, memory_error);
    ASSERT_EQ(status, 0);
    recording_file_path = probe_path_;
    continuous_recording = true;
  }

  void full_check() {
    get_channel_check_cutoff();
    sample_channel_pair_correlations();
    fit_correlation_vs_distance();
    evaluate_channel_problems(nullptr);
  }

  static fs::path folder_;
  static std::string probe_path_;
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
  WindowHooks saved_hooks_;
};
fs::path ChannelCheckTest::folder_;
std::string ChannelCheckTest::probe_path_;

// The probe with known faults: the list names the shorted pair, the loud
// channel and the two exchanged channels, and nothing else.
TEST_F(ChannelCheckTest, ProbeRecordingListsItsFaultsOnly) {
  read_probe();
  full_check();
  const std::vector<std::string> items = problem_texts();
  for (auto& i : items) std::cout << "  [" << i << "]\n";
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0], "Channels 20 &  21 may be shorted; r=   1");
  EXPECT_EQ(channel_check_state.problem_channel[1], 20);
  EXPECT_FALSE(channel_check_state.fit_failed);
  std::set<int32_t> flagged;
  for (size_t k = 2; k <= items.size(); ++k) flagged.insert(channel_check_state.problem_channel[k]);
  EXPECT_EQ(flagged, (std::set<int32_t>{probe_demo_loud_channel, probe_demo_exchanged_a, probe_demo_exchanged_b}));
  for (size_t k = 1; k < items.size(); ++k) {
    const int32_t c = channel_check_state.problem_channel[k + 1];
    const std::string ch = "Ch" + int_text(c, 4);
    if (c == probe_demo_loud_channel)
      EXPECT_EQ(items[k].rfind(ch + " may need masking; abs dev=", 0), 0u) << items[k];
    else
      EXPECT_EQ(items[k].rfind(ch + " may be mislocalised; deviation=", 0), 0u) << items[k];
  }
  // The fitted curve starts near full correlation and falls with distance.
  EXPECT_GT(correlation_model(25.0f), correlation_model(100.0f));
  EXPECT_GT(correlation_model(100.0f), correlation_model(400.0f));
}

// Masking the loud channel drops it from the list and the deviations;
// unmasking gives back the first result exactly.
TEST_F(ChannelCheckTest, MaskingAndUnmaskingRestoresTheResult) {
  read_probe();
  full_check();
  const std::vector<std::string> before = problem_texts();
  const auto rms_before = channel_check_state.rms_deviation;
  channel_masked[probe_demo_loud_channel] = true;
  fit_correlation_vs_distance();
  evaluate_channel_problems(nullptr);
  EXPECT_EQ(channel_check_state.n_listed, probe_demo_channels - 1);
  for (int32_t m = 1; m <= channel_check_state.n_listed; ++m)
    EXPECT_NE(channel_check_state.deviation_channel[m], probe_demo_loud_channel);
  channel_masked[probe_demo_loud_channel] = false;
  fit_correlation_vs_distance();
  evaluate_channel_problems(nullptr);
  EXPECT_EQ(problem_texts(), before);
  for (int32_t m = 1; m <= probe_demo_channels; ++m) EXPECT_EQ(channel_check_state.rms_deviation[m], rms_before[m]);
}

TEST_F(ChannelCheckTest, ParallelCorrelationsEqualTheSerialOnes) {
  read_probe();
  get_channel_check_cutoff();
  multi_threaded = false;
  sample_channel_pair_correlations();
  const std::vector<float> serial = channel_check_state.channel_pair_r;
  multi_threaded = true;
  sample_channel_pair_correlations();
  ASSERT_EQ(channel_check_state.channel_pair_r.size(), serial.size());
  for (size_t k = 1; k < serial.size(); ++k) ASSERT_EQ(channel_check_state.channel_pair_r[k], serial[k]) << k;
  // The plain routine gives the same values over the same points.
}

// The cutoff stays at 750 µm below 142 channels (fewer than 10000 pairs in
// all) and while fewer than 10000 pairs lie closer than 750 µm; otherwise
// it shrinks by 0.9 until fewer than 10000 pairs lie closer than it.
TEST_F(ChannelCheckTest, CutoffShrinksOnlyForLargeProbes) {
  struct Case {
    int32_t channels;
    int16_t pitch;
    bool shrinks;
  };
  for (const Case& c : std::vector<Case>{{141, 1, false}, {142, 1, true}, {142, 10, false}, {300, 10, true}}) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels " + std::to_string(c.pitch) + " um apart");
    line_probe(c.channels, 100, c.pitch);
    const size_t lines_before = platform::run_log_lines().size();
    get_channel_check_cutoff();
    const float cutoff = channel_check_state.channel_check_cutoff;
    auto pairs_within = [&](float limit) {
      int64_t n = 0;
      for (int32_t a = 1; a < n_channels; ++a)
        for (int32_t b = a + 1; b <= n_channels; ++b)
          if (float(c.pitch) * float(b - a) < limit) ++n;
      return n;
    };
    bool logged = false;
    const auto lines = platform::run_log_lines();
    for (size_t i = lines_before; i < lines.size(); ++i)
      if (lines[i].rfind("Channel check cutoff distance =", 0) == 0) logged = true;
    if (c.shrinks) {
      EXPECT_LT(cutoff, 750.0f);
      EXPECT_LT(pairs_within(cutoff), 10000);
      EXPECT_GE(pairs_within(cutoff / 0.9f), 10000);  // one step less would hold too many
      EXPECT_TRUE(logged);
    } else {
      EXPECT_EQ(cutoff, 750.0f);
      EXPECT_FALSE(logged);
    }
  }
}

// Below 20000 samples the valid samples are used in order from sample 1;
// from 20000 on, 10000 are drawn, the same ones for every check. A sample
// where channels 1 and 2 are both 0, or either is -32768, is never used.
TEST_F(ChannelCheckTest, TimePointsSkipInvalidSamplesAndRepeat) {
  for (int32_t samples : {19999, 20000}) {
    SCOPED_TRACE(samples);
    line_probe(8, samples);
    fill_noise(uint32_t(samples));
    // Invalid samples carry a huge common value on channels 3 and 4: if
    // any were used, the pair (3, 4) would correlate almost fully.
    for (int32_t t = 7; t <= samples; t += 7) {
      voltage_data(t, 1) = (t % 2) ? 0 : -32768;
      voltage_data(t, 2) = 0;
      voltage_data(t, 3) = 30000;
      voltage_data(t, 4) = 30000;
    }
    get_channel_check_cutoff();
    sample_channel_pair_correlations();
    EXPECT_EQ(channel_check_state.n_time_points, 10000);
    int32_t k34 = 0;
    for (int32_t k = 1; k <= channel_check_state.n_channel_pairs; ++k)
      if (channel_check_state.channel_pair_a[size_t(k)] == 3 && channel_check_state.channel_pair_b[size_t(k)] == 4) k34 = k;
    ASSERT_GT(k34, 0);
    EXPECT_LT(std::fabs(channel_check_state.channel_pair_r[size_t(k34)]), 0.1f);
    if (samples == 19999) {
      // In order from sample 1: exactly the first 10000 valid samples.
      std::vector<int32_t> points;
      for (int32_t t = 1; t <= samples && points.size() < 10000; ++t)
        if (t % 7 != 0) points.push_back(t);
      EXPECT_FLOAT_EQ(channel_check_state.channel_pair_r[size_t(k34)],
                      channel_pair_correlation(points.data(), int32_t(points.size()), 3, 4));
    }
    const std::vector<float> first = channel_check_state.channel_pair_r;
    sample_channel_pair_correlations();
    EXPECT_EQ(channel_check_state.channel_pair_r, first);
  }
}

// Channels 1 and 2 that never hold data: the draws stop at their bound and
// every correlation is 0.
TEST_F(ChannelCheckTest, DrawsStopWhenNoSampleIsValid) {
  line_probe(8, 30000);
  fill_noise(3);
  for (int32_t t = 1; t <= n_samples; ++t) voltage_data(t, 1) = voltage_data(t, 2) = 0;
  get_channel_check_cutoff();
  sample_channel_pair_correlations();
  EXPECT_EQ(channel_check_state.n_time_points, 0);
  for (int32_t k = 1; k <= channel_check_state.n_channel_pairs; ++k)
    EXPECT_EQ(channel_check_state.channel_pair_r[size_t(k)], 0.0f);
}

TEST_F(ChannelCheckTest, FlatChannelCorrelatesFullyAndIsReportedShorted) {
  line_probe(8, 5000);
  fill_noise(11);
  for (int32_t t = 1; t <= n_samples; ++t) voltage_data(t, 5) = 100;
  full_check();
  const std::vector<std::string> items = problem_texts();
  int shorted_with_5 = 0;
  for (auto& i : items)
    if (i.find("& ") != std::string::npos && i.find("may be shorted; r=   1") != std::string::npos &&
        (i.find("Channels  5") == 0 || i.find("&   5 ") != std::string::npos))
      ++shorted_with_5;
  EXPECT_EQ(shorted_with_5, 7);
}

// The thresholds: r exactly 0.8 and z exactly 2.5 or -2.5 are not reported,
// anything beyond is; with equal deviations everywhere no z-scores are
// formed and the raw values meet the same thresholds.
TEST_F(ChannelCheckTest, ThresholdsAreStrict) {
  line_probe(4, 100);
  auto set_pairs = [](std::vector<float> r) {
    ChannelCheckState& s = channel_check_state;
    s.channel_pair_a = {0};
    s.channel_pair_b = {0};
    s.channel_pair_r = {0};
    size_t k = 0;
    for (int32_t a = 1; a < 4; ++a)
      for (int32_t b = a + 1; b <= 4; ++b) {
        s.channel_pair_a.push_back(a);
        s.channel_pair_b.push_back(b);
        s.channel_pair_r.push_back(r[k++]);
      }
    s.n_channel_pairs = 6;
  };
  // A flat model: a3 = 0 makes d^a3 = 1, so the model is (1 + a1 a2)/(1 + a2).
  auto flat_model = [](float value) {
    auto& f = channel_check_state.channel_check_fit;
    f[1] = 2.0f * value - 1.0f;
    f[2] = 1.0f;
    f[3] = 0.0f;
  };
  struct Case {
    const char* what;
    float r, model;
    size_t items;
  };
  for (const Case& c : std::vector<Case>{{"r 0.8, deviations 0", 0.8f, 0.8f, 0},
                                         {"r just above 0.8", 0.80001f, 0.80001f, 6},
                                         {"raw deviation +2.5", 1.0f, -1.5f, 6},
                                         {"raw deviation -2.5", 1.0f, 3.5f, 6},
                                         {"raw deviation -2.51 needs masking", 0.99f, 3.5f, 6 + 4}}) {
    SCOPED_TRACE(c.what);
    set_pairs(std::vector<float>(6, c.r));
    flat_model(c.model);
    evaluate_channel_problems(nullptr);
    EXPECT_EQ(problem_texts().size(), c.items);
  }
  // z-scores of exactly +-2.5 are not reported: with eight channels, one
  // outlier has z = sqrt(7) = 2.65 (reported), and the raw test at 2.5 is
  // the same comparison.
  line_probe(8, 100);
  ChannelCheckState& s = channel_check_state;
  s.channel_pair_a = {0};
  s.channel_pair_b = {0};
  s.channel_pair_r = {0};
  for (int32_t a = 1; a < 8; ++a)
    for (int32_t b = a + 1; b <= 8; ++b) {
      s.channel_pair_a.push_back(a);
      s.channel_pair_b.push_back(b);
      s.channel_pair_r.push_back(a == 8 || b == 8 ? 0.2f : 0.5f);
    }
  s.n_channel_pairs = 28;
  flat_model(0.5f);
  evaluate_channel_problems(nullptr);
  const std::vector<std::string> items = problem_texts();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].rfind("Ch   8 may need masking; abs dev=", 0), 0u) << items[0];
  EXPECT_EQ(s.deviation_channel[1], 8);
  EXPECT_NEAR(s.rms_deviation[1], std::sqrt(7.0f), 1e-5);
}

// Channel-swap validation, counted by hand. 51 channels, channel 7
// masked (left out of the exchanges), 50 exchanged in 1225 exchanges.
// Only channels 1, 2 and 3 hold pairs: r(1,2) = 0.9, r(1,3) = 0.3,
// r(2,3) = 0.5, at (0,0), (150,0) and (0,150) µm; the 47 others hold none
// and stand together at (150,150). So every exchange leaves the three
// holders on three corners of the 150 µm square: two pairs 150 µm apart
// (the sides at the corner with the right angle, channel V) and one
// 212 µm apart (the diagonal).
//   V = 1 (as they are; 2<->3, 1<->stack): sides 0.9 and 0.3, mean 0.6,
//     diagonal 0.5; the fit falls from 0.6 to 0.5, deviations +-0.3 and 0:
//     rms 0.3 for channel 1, 0.212 for channels 2 and 3.
//   V = 2 (1<->2, 3<->stack): sides 0.9 and 0.5, mean 0.7, diagonal 0.3:
//     rms 0.2, 0.141, 0.141 (the same proportions).
//   V = 3 (1<->3, 2<->stack): sides 0.3 and 0.5, diagonal 0.9: no falling
//     curve rises to 0.9, the best is flat at the mean 0.567: rms 0.302
//     (channel 1), 0.240 (2), 0.194 (3).
// Against 47 zeros those give z-scores 4.90, 3.39, 3.39 and 4.84, 3.81,
// 3.03: every holder is at 2.5 or above after every exchange, and the
// channels without pairs are at -0.25 (below the mean). Hence:
//   holder<->holder, 3 exchanges: both found; the third holder reported;
//   holder<->stack, 3 x 47 = 141: the holder found; two holders reported;
//   stack<->stack, C(47,2) = 1081: none found; three holders reported.
// Found 3 x 2 + 141 = 147 of 2450; false positives 3 + 282 + 3243 = 3528.
// By 100 µm class of separation (k = trunc(d / 100) + 1):
//   k = 1 (0 µm, stack<->stack): 2162 exchanged, 0 found;
//   k = 2 (150 µm: 1<->2, 1<->3, 2<->stack, 3<->stack): 2 x 96 = 192
//     exchanged, 2 + 2 + 47 + 47 = 98 found, 51.04167 %;
//   k = 3 (212 µm: 2<->3, 1<->stack): 2 x 48 = 96 exchanged, 2 + 47 = 49
//     found, 51.04167 %.
TEST_F(ChannelCheckTest, SwapValidationCountsEveryExchangeByItsSeparation) {
  line_probe(51, 100);
  for (int32_t c = 4; c <= 51; ++c) channel_xy[c] = {150, 150};
  channel_xy[1] = {0, 0};
  channel_xy[2] = {150, 0};
  channel_xy[3] = {0, 150};
  channel_masked[7] = true;  // left out of the exchanges
  ChannelCheckState& s = channel_check_state;
  s.check_include_masked = true;
  s.channel_pair_a = {0, 1, 1, 2};
  s.channel_pair_b = {0, 2, 3, 3};
  s.channel_pair_r = {0, 0.9f, 0.3f, 0.5f};
  s.n_channel_pairs = 3;
  std::vector<std::pair<int16_t, int16_t>> positions;
  for (int32_t c = 1; c <= 51; ++c) positions.push_back({channel_xy[c].x, channel_xy[c].y});
  platform::run_log_clear();

  const ChannelSwapResult r = validate_channel_swaps(false);
  EXPECT_FALSE(s.check_include_masked);
  for (int32_t c = 1; c <= 51; ++c)
    EXPECT_EQ(std::make_pair(channel_xy[c].x, channel_xy[c].y), positions[size_t(c - 1)]) << c;
  EXPECT_EQ(r.swaps, 2450);
  EXPECT_EQ(r.exchanged, (std::vector<int64_t>{0, 2162, 192, 96}));
  EXPECT_EQ(r.found, (std::vector<int64_t>{0, 0, 98, 49}));
  EXPECT_EQ(r.false_positives, 3528);

  std::vector<std::string> log = platform::run_log_lines();
  int32_t channel_lines = 0;
  for (const std::string& l : log) channel_lines += l.rfind("***Using threshold = 2.5 criterion; Now on channel", 0) == 0;
  EXPECT_EQ(channel_lines, 50);
  auto at = std::find(log.begin(), log.end(), "The Results");
  ASSERT_NE(at, log.end());
  const std::vector<std::string> report(at, log.end());
  const std::vector<std::string> want = {
      "The Results",
      "#correct  out of    d        %",
      "       0    2162   50        0",
      "      98     192  150 51.04167",
      "      49      96  250 51.04167",
      "     147    2450  all        6",
      "Total false positives =      3528",
      "Total swaps =      2450",
      "FP rate =       144",
  };
  ASSERT_GE(report.size(), want.size());
  EXPECT_EQ(std::vector<std::string>(report.begin(), report.begin() + ptrdiff_t(want.size())), want);
  for (int32_t k = 1; k <= s.n_listed; ++k) EXPECT_NE(s.deviation_channel[k], 7);
}

// The z-score classes of the histograms: 0.25 wide from -5 up to 10.
TEST_F(ChannelCheckTest, SwapValidationHistogramClasses) {
  struct Case {
    float z;
    int32_t k;
  };
  for (const Case& c : {Case{-5.0f, 1}, Case{-4.76f, 1}, Case{-4.75f, 2}, Case{0.0f, 21}, Case{2.5f, 31},
                        Case{9.99f, 60}, Case{10.0f, 0}, Case{-5.01f, 0}, Case{std::nanf(""), 0}})
    EXPECT_EQ(z_score_histogram_class(c.z), c.k) << c.z;
  line_probe(8, 100, 50);
  ChannelCheckState& s = channel_check_state;
  s.channel_pair_a = {0, 1, 2, 3, 4, 5, 6, 7};
  s.channel_pair_b = {0, 2, 3, 4, 5, 6, 7, 8};
  s.channel_pair_r = {0, 0.9f, 0.8f, 0.9f, 0.85f, 0.9f, 0.8f, 0.9f};
  s.n_channel_pairs = 7;
  platform::run_log_clear();
  validate_channel_swaps(true);
  const std::vector<std::string> log = platform::run_log_lines();
  EXPECT_NE(std::find(log.begin(), log.end(), "Histogram of rms z-scores, channels as they are"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "Histogram of rms z-scores of exchanged channels, d =   50"), log.end());
}

// The probe's two exchanged channels, put back where they belong and the
// whole check run again: no channel is mislocalised any more, and
// the file's positions are back after a second exchange.
TEST_F(ChannelCheckTest, ExchangingTwoChannelsRerunsTheWholeCheck) {
  read_probe();
  full_check();
  auto mislocalised = [] {
    int32_t n = 0;
    for (const std::string& t : problem_texts()) n += t.find("may be mislocalised") != std::string::npos;
    return n;
  };
  ASSERT_EQ(mislocalised(), 2);
  auto xy = [](int32_t c) { return std::make_pair(channel_xy[c].x, channel_xy[c].y); };
  const auto a = xy(probe_demo_exchanged_a), b = xy(probe_demo_exchanged_b);
  ASSERT_TRUE(exchange_channels_and_recheck(nullptr, probe_demo_exchanged_a, probe_demo_exchanged_b));
  EXPECT_EQ(xy(probe_demo_exchanged_a), b);
  EXPECT_EQ(mislocalised(), 0);
  EXPECT_EQ(problem_texts().size(), 2u);  // the shorted pair and the loud channel
  ASSERT_TRUE(exchange_channels_and_recheck(nullptr, probe_demo_exchanged_b, probe_demo_exchanged_a));
  EXPECT_EQ(xy(probe_demo_exchanged_a), a);
  EXPECT_EQ(mislocalised(), 2);
  // Not two different channels of the recording: nothing changes.
  for (auto [x, y] : {std::pair<int32_t, int32_t>{3, 3}, {0, 4}, {5, 65}})
    EXPECT_FALSE(exchange_channels_and_recheck(nullptr, x, y)) << x << " " << y;
  EXPECT_EQ(xy(probe_demo_exchanged_a), a);
}

TEST_F(ChannelCheckTest, FailedFitIsSaidFirstInTheList) {
  line_probe(8, 5000);
  fill_noise(5);
  get_channel_check_cutoff();
  sample_channel_pair_correlations();
  for (int32_t c = 2; c <= 8; ++c) channel_masked[c] = true;  // no usable pair: nothing to fit
  fit_correlation_vs_distance();
  Dialog d;
  ASSERT_TRUE(d.init(channel_check_dialog_id));
  evaluate_channel_problems(&d);
  EXPECT_TRUE(channel_check_state.fit_failed);
  ASSERT_FALSE(d.get_items(id_problem_list).empty());
  EXPECT_EQ(trimmed(d.get_items(id_problem_list)[0]), "Fit of correlation vs distance failed");
  bool logged = false;
  for (auto& l : platform::run_log_lines())
    if (l == "npts=0 when nchan=1") logged = true;
  EXPECT_TRUE(logged);
}

// ------------------------------------------------------------------ dialog

TEST_F(ChannelCheckTest, DialogRefusesEventBasedRecordingsAndTooFewChannels) {
  struct Case {
    const char* what;
    bool continuous, treated;
    int32_t unmasked;
    const char* message;  // nullptr: the dialog opens
  };
  for (const Case& c : std::vector<Case>{
           {"event based", false, false, 32, "Channel check not valid for non-continuous data"},
           {"event based, read with its waveforms at their times", false, true, 32, nullptr},
           {"seven unmasked", true, false, 7, "Not enough unmasked channels to support cross-correlation analysis"},
           {"eight unmasked", true, false, 8, nullptr}}) {
    SCOPED_TRACE(c.what);
    line_probe(32, 5000);
    fill_noise(9);
    continuous_recording = c.continuous;
    waveforms_at_their_times = c.treated;
    for (int32_t ch = c.unmasked + 1; ch <= 32; ++ch) channel_masked[ch] = true;
    if (c.message)
      responder_.expect_message_box(platform::answer_ok, c.message);
    else
      responder_.expect_dialog(channel_check_dialog_id, [](Dialog& d) { d.user_press(1); });
    channel_check_dialog();
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  }
  waveforms_at_their_times = false;
}

TEST_F(ChannelCheckTest, DialogSelectsMasksAndOffersTheMaskFile) {
  read_probe();
  int voltage_redraws = 0;
  window_hooks.redraw_voltage_record = [&] { ++voltage_redraws; };
  // Masking and unmasking one channel asks nothing at the close.
  responder_.expect_dialog(channel_check_dialog_id, [&](Dialog& d) {
    EXPECT_EQ(trimmed(d.get_items(id_problem_list)[0]), "Channels 20 &  21 may be shorted; r=   1");
    EXPECT_EQ(d.get_int(1036), 20);  // the first problem's channel is selected
    d.user_press(1108);
    EXPECT_TRUE(channel_masked[20]);
    d.user_set_text(1035, "20");  // the selection moved to the new first problem
    EXPECT_TRUE(d.get_logical(1108));
    d.user_press(1108);
    EXPECT_FALSE(channel_masked[20]);
    EXPECT_TRUE(platform::unit_is_open(graph_unit));
    d.user_press(1);
  });
  channel_check_dialog();
  EXPECT_EQ(voltage_redraws, 2);
  EXPECT_FALSE(platform::unit_is_open(graph_unit));

  // Typed channels; an unlisted (masked) channel shows "    *"; masking
  // the loud channel asks about the mask file at the close.
  responder_.expect_dialog(channel_check_dialog_id, [&](Dialog& d) {
    d.user_set_text(1035, "12");
    EXPECT_EQ(d.get_int(1036), 12);
    d.user_set_text(1035, "70");
    d.user_set_text(1035, "x");
    EXPECT_EQ(d.get_int(1036), 12);
    // Of several numbers the first is the channel: the box says so, and a
    // refusal after it names that channel as the one in use.
    d.user_set_text(1035, "5 9");
    EXPECT_EQ(d.get_int(1036), 5);
    EXPECT_EQ(d.refusal(1035), "\"5 9\": 5 is used");
    d.user_set_text(1035, "-3");
    EXPECT_EQ(d.get_int(1036), 5);
    EXPECT_TRUE(d.refusal(1035).ends_with("; 5 stays in use")) << d.refusal(1035);
    d.user_set_text(1035, std::to_string(probe_demo_loud_channel));
    d.user_press(1108);
    EXPECT_TRUE(channel_masked[probe_demo_loud_channel]);
    d.user_set_int(1036, probe_demo_loud_channel);
    EXPECT_EQ(d.get_text(1052), "    *");
    EXPECT_EQ(d.get_text(1054), "    *");
    for (auto& item : d.get_items(id_problem_list))
      EXPECT_EQ(item.find("Ch  40"), std::string::npos) << item;
    // Including masked channels brings it back.
    d.user_press(1069);
    EXPECT_NE(d.get_text(1052), "    *");
    d.user_press(1);
  });
  responder_.expect_message_box(platform::answer_yes, "Save/replace mask file (.msk)?");
  channel_check_dialog();
  const fs::path mask = folder_ / "probe.msk";
  ASSERT_TRUE(fs::exists(mask));
  std::ifstream in(mask);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("    40 T"), std::string::npos);
  EXPECT_NE(text.find("    41 F"), std::string::npos);
  fs::remove(mask);
}

TEST_F(ChannelCheckTest, MaskingWaitsForTheSortingState) {
  // The mask is part of the saved state: while another thread holds it,
  // the Mask box waits, then masks the channel.
  read_probe();
  responder_.expect_dialog(channel_check_dialog_id, [&](Dialog& d) {
    const int32_t c = d.get_int(1036);
    LockHolder<bool> holder([c] { return bool(channel_masked[c]); }, LetGo::when_wanted);
    d.user_press(1108);
    EXPECT_FALSE(holder.seen());
    EXPECT_TRUE(channel_masked[c]);
    d.user_press(1);
  });
  responder_.expect_message_box(platform::answer_no, "Save/replace mask file (.msk)?");
  channel_check_dialog();
}

// While another thread keeps the sorting state (an autosave writing it),
// the Mask box is refused with its reason: the mask stays, and the box
// shows the mask in effect again (for a masked channel and an unmasked
// one). Exchanging two channels' positions is refused the same way.
TEST_F(ChannelCheckTest, MaskAndExchangeAreRefusedWhileRunningWorkKeepsTheState) {
  read_probe();
  for (const bool masked : {false, true}) {
    SCOPED_TRACE(masked);
    responder_.expect_dialog(channel_check_dialog_id, [&](Dialog& d) {
      const int32_t c = d.get_int(1036);
      channel_masked[c] = masked;
      d.set_logical(1108, masked);
      {
        HeldSortingState held;
        d.user_press(1108);
        EXPECT_EQ(bool(channel_masked[c]), masked);
        EXPECT_EQ(d.get_logical(1108), masked) << "the box shows the mask in effect";
      }
      channel_masked[c] = false;
      d.user_press(1);
    });
    responder_.expect_message_box(platform::answer_ok,
                                  std::string("Running work is changing the sorting state; ") +
                                      (masked ? "unmask the channel" : "mask the channel") + " when it has finished");
    channel_check_dialog();
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  }
  const ChannelXY a = channel_xy[3], b = channel_xy[4];
  {
    HeldSortingState held;
    responder_.expect_message_box(platform::answer_ok,
                                  "Running work is changing the sorting state; exchange the channels when it has "
                                  "finished");
    EXPECT_FALSE(exchange_channels_and_recheck(nullptr, 3, 4));
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  }
  EXPECT_EQ(channel_xy[3].y, a.y);
  EXPECT_EQ(channel_xy[4].y, b.y);
}

// "?" shows the whole help text, within the 1010 characters the help box
// takes, and each of the points the check's help has to make.
TEST_F(ChannelCheckTest, HelpTextIsWholeAndMakesEachPoint) {
  read_probe();
  std::string shown;
  responder_.expect_dialog(channel_check_dialog_id, [&](Dialog& d) {
    d.user_press(1014);
    d.user_press(1);
  });
  responder_.expect_dialog(173, [&](Dialog& h) {
    EXPECT_EQ(h.get_text(1005), "Checking channel integrity");
    shown = h.get_text(1004);
    h.user_press(1);
  });
  channel_check_dialog();
  const std::string text = resources::load_string(182);
  EXPECT_LE(text.size(), 1010u) << "the help box cuts the text after 1010 characters";
  const std::string last = "in the Event Detection dialog.";
  ASSERT_GE(shown.size(), last.size());
  EXPECT_EQ(shown.substr(shown.size() - last.size()), last) << "the text ends mid-sentence: " << shown;
  for (const char* point : {"faulty (noisy, short-circuited or grounded)", "mask them",
                            "do not fall off with distance", "z-scores", "signed", "unsigned", "below -2.5",
                            "above 2.5", "against their separation", "rms deviation against its signed deviation",
                            "unusually high pair correlations", "above 0.9", "masked by hand",
                            "by their noise level"})
    EXPECT_NE(shown.find(point), std::string::npos) << point;
}

// With channels left out of the list by masking, every point whose channel
// number is above the point count is named in the run log with its place
// in the list, the count and the channel.
TEST_F(ChannelCheckTest, NetDeviationGraphNamesChannelsAboveThePointCount) {
  read_probe();
  const std::string prefix = "Check channels error in channel list ";
  auto named_channels = [&](int32_t points) {
    std::set<int32_t> named;
    for (const std::string& line : platform::run_log_lines()) {
      if (line.rfind(prefix, 0) != 0) continue;
      std::istringstream in(line.substr(prefix.size()));
      int32_t place = 0, count = 0, channel = 0;
      EXPECT_TRUE(in >> place >> count >> channel) << line;
      EXPECT_EQ(count, points) << line;
      EXPECT_GE(place, 1) << line;
      EXPECT_LE(place, count) << line;
      if (place >= 1 && place <= count) {
        EXPECT_EQ(channel_check_state.deviation_channel[place], channel) << line;
      }
      named.insert(channel);
    }
    platform::run_log_clear();
    return named;
  };
  auto mask = [](Dialog& d, int32_t c) {
    d.user_set_text(1035, std::to_string(c));
    d.user_press(1108);
  };
  responder_.expect_dialog(channel_check_dialog_id, [&](Dialog& d) {
    EXPECT_TRUE(named_channels(probe_demo_channels).empty()) << "every channel listed";
    mask(d, 3);
    EXPECT_EQ(named_channels(probe_demo_channels - 1), (std::set<int32_t>{probe_demo_channels}));
    mask(d, 5);
    EXPECT_EQ(named_channels(probe_demo_channels - 2),
              (std::set<int32_t>{probe_demo_channels - 1, probe_demo_channels}));
    mask(d, 5);  // unmasked again
    platform::run_log_clear();
    mask(d, 3);
    EXPECT_TRUE(named_channels(probe_demo_channels).empty());
    d.user_press(1);
  });
  platform::run_log_clear();
  channel_check_dialog();
  platform::run_log_clear();
}

TEST_F(ChannelCheckTest, GraphsShowTheChosenPairs) {
  read_probe();
  responder_.expect_dialog(channel_check_dialog_id, [&](Dialog& d) {
    // Net deviations: one labelled point per listed channel.
    EXPECT_EQ(graph_state.set_symbol_type[1], -13);
    EXPECT_EQ(graph_state.set_last_point[1], probe_demo_channels);
    EXPECT_EQ(graph_state.set_legend_len[1], 4 * probe_demo_channels);
    d.user_press(1003);  // correlation against distance
    EXPECT_EQ(graph_state.graph_n_sets, 2);
    EXPECT_EQ(graph_state.set_last_point[1], channel_check_state.n_channel_pairs);
    float dmax = 0;
    for (int32_t i = 1; i <= graph_state.set_last_point[1]; ++i) dmax = std::max(dmax, graph_state.graph_x[1][size_t(i)]);
    EXPECT_FLOAT_EQ(graph_state.graph_x[2][1], 20.0f + dmax / 100.0f);
    EXPECT_FLOAT_EQ(graph_state.graph_x[2][100], 20.0f + dmax);
    // One channel's pairs, labelled with the partners, and its caption.
    d.user_set_int(1007, 7);
    d.user_press(1031);
    EXPECT_EQ(graph_state.set_symbol_type[1], 13);
    EXPECT_EQ(graph_state.set_last_point[1], probe_demo_channels - 1);
    EXPECT_EQ(graph_state.set_label[2], "Channel   7");
    EXPECT_FLOAT_EQ(graph_state.graph_x[2][100], 20.0f + dmax);
    // Without labels and with masked channels included: every pair, two sets.
    d.user_press(1072);
    d.user_press(1069);
    EXPECT_EQ(graph_state.graph_n_sets, 3);
    EXPECT_EQ(graph_state.set_last_point[1] + graph_state.set_last_point[2], channel_check_state.n_channel_pairs);
    d.user_press(1);
  });
  channel_check_dialog();
}

}  // namespace
