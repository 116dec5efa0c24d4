// The analyses of a .nev whose acquisition clock had run before the file
// began (tests/nev_clock_start.h): the project's real .nev and copies of it
// with every packet moved on by half an hour of the file's clock, moved to
// the top of the 32-bit stamp field, and with a digital packet before its
// first waveform packet, each channel with packets made a cluster. The
// recording lasts from its first waveform packet to its last, whatever its
// clock read at the first: its duration, the correlograms' chance level,
// the height-versus-time plot, the autocorrelation tool's clock, its
// windows over time and its surrogate trains, and the pair rate measure
// are those of the real file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "acf/acf_poisson.h"
#include "acf/acf_settings.h"
#include "acf/acf_time_image.h"
#include "acf/acf_unit_events.h"
#include "analyses/correlogram_displays.h"
#include "analyses/event_times_plot.h"
#include "app/close_recording.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/display_settings.h"
#include "core/event_list.h"
#include "core/message_log.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "nev_clock_start.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/run_log.h"
#include "templates/pair_measures.h"

namespace {

namespace fs = std::filesystem;
using namespace nev_clock;

// What the analyses make of the recording in memory.
struct Measures {
  float duration_min = 0.0f;
  float chance = 0.0f;             // cross-correlogram chance level, 1 ms bins, clusters 1 and 2
  std::vector<int32_t> plot_x;     // cluster 1's heights against time, 640 x 480
  int32_t acf_samples = 0;         // the autocorrelation tool's length
  std::vector<int32_t> acf_event;  // each event on the tool's clock
  int32_t acf_windows = 0;         // cluster 1's windows of 5 s
  std::vector<float> acf_rows;
  std::vector<int32_t> acf_window_spikes;
  std::vector<int32_t> gamma;      // cluster 1's Poisson surrogate
  float rate_r = 0.0f;             // rate time course correlation of clusters 1 and 2
};

class NevClockStartAnalyses : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(real_nev)) GTEST_SKIP() << real_nev << " is not present";
    folder_ = fs::temp_directory_path() / ("bw_nev_clock_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    platform::set_front_end(&fe_);
    platform::run_log_clear();
    clear_message_log();
    reset_acf_state();
    acf_forget_unit_events();
    time_plot_quantity = 1;
    time_plot_range = {0.0f, 0.0f};
  }
  void TearDown() override {
    close_recording();
    clear_template_channel_counts();
    reset_acf_state();
    acf_forget_unit_events();
    time_plot_range = {0.0f, 0.0f};
    clear_message_log();
    platform::set_front_end(nullptr);
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  Measures measure() {
    Measures m;
    m.duration_min = recording_duration;
    m.chance = expected_count(1.0f, count_cluster_events(1), count_cluster_events(2));
    current_cluster = 1;
    std::vector<TimePlotPoint> points;
    time_plot_points(PcRows{}, false, 640, 480, points);
    for (const TimePlotPoint& p : points) m.plot_x.push_back(p.shown ? p.x : -1);
    acf_forget_unit_events();
    m.acf_samples = acf_n_samples();
    for (int32_t i = 1; i <= n_events; ++i) m.acf_event.push_back(acf_event_sample(i));
    acf_time_window = 5.0f;
    m.acf_windows = acf_unit_window_rows(1, m.acf_rows, &m.acf_window_spikes);
    int32_t counter = 0;
    m.gamma = gamma_train_samples(1, count_cluster_events(1), 100000, counter);
    rate_time_course_correlation(1, 2, m.rate_r);
    return m;
  }

  fs::path folder_;
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(NevClockStartAnalyses, EveryAnalysisCountsFromTheFirstPacket) {
  Measures real;
  for (const Variant& v : real_nev_variants()) {
    SCOPED_TRACE(v.name);
    const std::string why = open_sorted(v.bytes, folder_ / "FileSpec2.3001.nev");
    ASSERT_TRUE(why.empty()) << why;
    // The span of the waveform packets, from the file's bytes: the real
    // file's first packet is at 0.1434 s, its last at 29.671 s.
    const int32_t rate = ticks_per_second(v.bytes);
    int64_t last = 0;
    for (const Packet& p : waveform_packets(v.bytes)) last = std::max(last, stamp_us(p.ticks, rate));
    const int64_t span_us = last - first_waveform_us(v.bytes);
    EXPECT_NEAR(recording_duration, double(span_us) / 6.0e7, 0.001);
    EXPECT_NEAR(recording_duration, 0.4921, 0.001);
    const Measures m = measure();
    // What is compared is there: cluster 1's 259 events across the plot,
    // from its left end to near its right one (W = 590).
    ASSERT_EQ(m.plot_x.size(), 259u);
    EXPECT_GE(*std::min_element(m.plot_x.begin(), m.plot_x.end()), 40);
    EXPECT_LT(*std::min_element(m.plot_x.begin(), m.plot_x.end()), 40 + 20);
    EXPECT_GT(*std::max_element(m.plot_x.begin(), m.plot_x.end()), 40 + 500);
    EXPECT_GE(m.acf_windows, 5);
    EXPECT_GT(m.gamma.size(), 100u);
    if (v.ticks_moved == 0) {
      real = m;
      continue;
    }
    EXPECT_NEAR(m.duration_min, real.duration_min, 0.001);
    EXPECT_NEAR(m.chance, real.chance, 1e-3 * real.chance);
    EXPECT_EQ(m.plot_x, real.plot_x);
    EXPECT_EQ(m.rate_r, real.rate_r);
    EXPECT_EQ(m.acf_windows, real.acf_windows);
    ASSERT_EQ(m.acf_event.size(), real.acf_event.size());
    for (size_t i = 0; i < m.acf_event.size(); ++i)
      ASSERT_LE(std::abs(m.acf_event[i] - real.acf_event[i]), 1) << "event " << i + 1;
    EXPECT_LE(std::abs(m.acf_samples - real.acf_samples), 1);
    if (v.whole_us()) {
      // Every time from the first packet is the real file's to the µs.
      EXPECT_EQ(m.duration_min, real.duration_min);
      EXPECT_EQ(m.chance, real.chance);
      EXPECT_EQ(m.acf_samples, real.acf_samples);
      EXPECT_EQ(m.acf_event, real.acf_event);
      EXPECT_EQ(m.acf_rows, real.acf_rows);
      EXPECT_EQ(m.acf_window_spikes, real.acf_window_spikes);
      EXPECT_EQ(m.gamma, real.gamma);
    }
  }
}

}  // namespace
