// The test-waveform generator: background noise (Make), the noise
// autocorrelation, template injection at known times, the scoring of a
// detection against the recorded spikes, and the masks around or between
// events. A small one-column probe with hand-made templates keeps every
// expected sample checkable by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "app/close_recording.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "detection/channel_noise.h"
#include "numerics/random_numbers.h"
#include "numerics/sinc_interpolation.h"
#include "persistence/test_data_state.h"
#include "persistence/test_injection.h"
#include "core/open_dialogs.h"
#include "core/state_lock.h"
#include "persistence/test_noise.h"
#include "persistence/test_spike_list.h"
#include "persistence/test_waveform_dialog.h"
#include "templates/template_measures.h"
#include "resources.h"
#include "core/pair_settings.h"
#include "core/message_log.h"
#include "graphics/graph_state.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace {

constexpr int kChannels = 8;  // one column, x = 0, y = 0, 50, ..., 350 µm

// A spike trough 0.3 ms wide at half depth and a smaller, slower rebound,
// at 20 kHz: point p of 20 (alignment point at point 5).
float shape(int p) {
  double t = (p - 5) / 20.0;  // ms
  return float(-100.0 * std::exp(-0.5 * std::pow(t / 0.13, 2)) + 30.0 * std::exp(-0.5 * std::pow((t - 0.4) / 0.2, 2)));
}

class TestWaveform : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_front_end(&fe_);
    resources::register_dialog_templates();
    platform::run_log_clear();
    saved_window_start_ = template_window_start_ms;
    saved_interpolation_depth_ = interpolation_depth;
    n_channels = kChannels;
    sampling_frequency = 20000;
    uv_per_bit = 0.25f;
    site_spacing = 50;
    for (int c = 1; c <= kChannels; ++c) channel_xy[c] = {0, int16_t((c - 1) * 50)};
    template_window_start_ms = -0.25f;  // 5 samples before the alignment point
    n_template_points = 20;
    interpolation_depth = 1;
    multi_threaded = true;
    // Clusters 1 and 2 centred on channels 3 and 6; the footprint halves per
    // site away from the centre. Near channels: the sites 50 µm away.
    cluster_templates.reset(kChannels);
    ASSERT_TRUE(ensure_template_channels());
    const int centre[3] = {0, 3, 6};
    for (int k = 1; k <= 2; ++k) {
      n_template_channels[k] = 1;
      template_channels(k, 1) = centre[k];
      for (int c = 1; c <= kChannels; ++c)
        for (int p = 1; p <= 20; ++p)
          cluster_templates.at(k, c, p) = shape(p) * float(std::pow(0.5, std::abs(c - centre[k])));
    }
    n_clusters = 2;
    ASSERT_TRUE(ensure_near_channels());
    for (int c = 1; c <= kChannels; ++c) {
      int n = 0;
      for (int d = c - 1; d <= c + 1; d += 2)
        if (d >= 1 && d <= kChannels) near_channels(c, ++n) = d;
      near_channels(c, 0) = n;
    }
    clear_event_list();
    clear_test_spike_list();
    injection_batch = 0;
  }
  void TearDown() override {
    // The recording, its clusters and templates, and the test spikes go.
    close_recording();
    max_vd_samples = 0;
    clear_test_spike_list();
    template_window_start_ms = saved_window_start_;
    interpolation_depth = saved_interpolation_depth_;
    recording_allocation_limit_bytes = int64_t(1) << 62;
    multi_threaded = true;
    platform::set_front_end(nullptr);
  }
  float saved_window_start_ = 0.0f;
  int32_t saved_interpolation_depth_ = 1;
  // The Make test waveform dialog's spins at 0 1 0 1, no move steps,
  // "random times" and "Original position" unticked.
  static void injection_in_place() {
    test_waveform_spins = {0, 1, 0, 1};
    inject_move_steps = 0;
    test_waveform_random_times = false;
    test_waveform_original_position = false;
  }
  // A zero record of n samples.
  void zero_record(int32_t n) {
    ASSERT_TRUE(voltage_data.allocate({-250, 1}, {int64_t(n) + 5000, kChannels + 1}));
    n_samples = n;
    max_vd_samples = n + 5000;
  }
  std::vector<int16_t> channel(int c) const {
    const int16_t* p = &voltage_data(1, c);
    return {p, p + n_samples};
  }
  void set_events(const std::vector<std::pair<int32_t, int32_t>>& ev) {  // (time, channel)
    clear_event_list();
    ASSERT_TRUE(ensure_event_capacity(int64_t(ev.size())));
    for (size_t j = 0; j < ev.size(); ++j) {
      event_time[int64_t(j) + 1] = ev[j].first;
      event_channel[int64_t(j) + 1] = ev[j].second;
    }
    n_events = int32_t(ev.size());
  }
  void set_test_spikes(const std::vector<std::pair<int32_t, int32_t>>& sp) {  // (time, channel)
    ASSERT_TRUE(set_test_spike_count(int32_t(sp.size())));
    for (size_t i = 0; i < sp.size(); ++i) {
      fake_spike_time[i + 1] = sp[i].first;
      fake_spike_channel[i + 1] = sp[i].second;
      fake_spike_cluster[i + 1] = 2;
    }
  }
  void restart_generators() {
    noise_seed = -1;
    set_uniform_shuffle_state({});
    gaussian_have_spare = 0;
  }

  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

// ------------------------------------------------------------------ Make

TEST_F(TestWaveform, MakeSizesTheRecordAndStartsAFreshTestRecording) {
  sampling_frequency = 20000;
  set_events({{100, 1}});
  set_test_spikes({{100, 1}});
  injection_batch = 3;
  channel_masked[2] = true;
  ASSERT_EQ(make_noise_record(2, 0.0f), MakeNoiseStatus::made);
  EXPECT_EQ(n_samples, 2400000);
  EXPECT_EQ(max_vd_samples, 2405000);
  for (int c = 1; c <= kChannels; ++c) {
    auto v = channel(c);
    EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](int16_t x) { return x == 0; })) << "channel " << c;
  }
  EXPECT_EQ(n_events, 0);
  EXPECT_EQ(n_fake_spikes, 0);
  EXPECT_EQ(injection_batch, 0);
  EXPECT_FALSE(channel_masked[2]);
}

TEST_F(TestWaveform, MakeRepeatsAfterARestartContinuesOtherwiseAndIgnoresThreads) {
  n_channels = 2;
  restart_generators();
  ASSERT_EQ(make_noise_record(1, 10.0f), MakeNoiseStatus::made);
  auto first = channel(2);
  auto second_ch1 = channel(1);
  ASSERT_EQ(make_noise_record(1, 10.0f), MakeNoiseStatus::made);
  EXPECT_NE(channel(2), first) << "a second Make continues the sequence";
  restart_generators();
  multi_threaded = false;
  ASSERT_EQ(make_noise_record(1, 10.0f), MakeNoiseStatus::made);
  EXPECT_EQ(channel(2), first) << "the first Make after a start repeats, whatever the thread count";
  EXPECT_EQ(channel(1), second_ch1);

  // White noise of 10 µV at 0.25 µV per unit is 40 units; the shaping keeps
  // 0.008 × |c| of it.
  double norm = 0;
  for (float c : noise_shaping_kernel) norm += double(c) * c;
  double expected = 40.0 * 0.008 * std::sqrt(norm);
  EXPECT_NEAR(expected / 40.0, 0.99, 0.01);
  for (int c = 1; c <= 2; ++c) {
    auto v = channel(c);
    double s = 0, s2 = 0;
    for (int16_t x : v) s += x, s2 += double(x) * x;
    double mean = s / double(v.size()), sd = std::sqrt(s2 / double(v.size()) - mean * mean);
    EXPECT_NEAR(mean, 0.0, 0.5);
    EXPECT_NEAR(sd, expected, 0.01 * expected) << "channel " << c;
  }
}

// The noise a Make gives is fixed: after a start, the same layout, duration
// and level give these records, sample for sample, on one thread or many
// (the hashes were taken from the first, one-draw-at-a-time generator).
// The second level is loud enough at 0.01 µV per unit that some samples
// are held at ±32767.
TEST_F(TestWaveform, MakeGivesTheSameNoiseAsEver) {
  auto record_hash = [] {
    uint64_t h = 1469598103934665603ULL;  // FNV-1a over channels 1..3, samples 1..n
    for (int c = 1; c <= 3; ++c)
      for (int32_t i = 1; i <= n_samples; ++i) {
        h ^= uint16_t(voltage_data(i, c));
        h *= 1099511628211ULL;
      }
    return h;
  };
  struct Case {
    float uv_per_bit, noise_uv;
    uint64_t first, second;
    int16_t first_samples[3];  // channel 1 samples 1 and 2, channel 3 last sample
  };
  const Case cases[] = {
      {0.25f, 10.0f, 11654931564532298193ULL, 12561348719044251723ULL, {-36, -81, 15}},
      {0.01f, 100.0f, 9255856673131928367ULL, 8992664841340398315ULL, {-9071, -20254, 3665}},
  };
  n_channels = 3;
  sampling_frequency = 20000;
  for (const Case& c : cases)
    for (bool threads : {false, true}) {
      SCOPED_TRACE(std::to_string(c.noise_uv) + " uV, threads " + std::to_string(threads));
      multi_threaded = threads;
      uv_per_bit = c.uv_per_bit;
      restart_generators();
      ASSERT_EQ(make_noise_record(1, c.noise_uv), MakeNoiseStatus::made);
      EXPECT_EQ(voltage_data(1, 1), c.first_samples[0]);
      EXPECT_EQ(voltage_data(2, 1), c.first_samples[1]);
      EXPECT_EQ(voltage_data(n_samples, 3), c.first_samples[2]);
      EXPECT_EQ(record_hash(), c.first);
      ASSERT_EQ(make_noise_record(1, c.noise_uv), MakeNoiseStatus::made);
      EXPECT_EQ(record_hash(), c.second);
    }
}

TEST_F(TestWaveform, MakeHoldsLoudNoiseClearOfTheMaskValue) {
  n_channels = 1;
  uv_per_bit = 0.001f;  // 100 µV is 100,000 units
  ASSERT_EQ(make_noise_record(1, 100.0f), MakeNoiseStatus::made);
  auto v = channel(1);
  EXPECT_EQ(*std::min_element(v.begin(), v.end()), -32767);
  EXPECT_EQ(*std::max_element(v.begin(), v.end()), 32767);
}

TEST_F(TestWaveform, MakeRefusalsChangeNothing) {
  zero_record(1000);
  voltage_data(10, 1) = 123;
  set_events({{100, 1}});
  struct Case {
    const char* what;
    int32_t channels, minutes;
    float noise;
    int64_t limit;
    MakeNoiseStatus expect;
  } cases[] = {
      {"no channels", 0, 2, 10.0f, int64_t(1) << 62, MakeNoiseStatus::no_channels},
      {"duration 0", kChannels, 0, 10.0f, int64_t(1) << 62, MakeNoiseStatus::bad_settings},
      {"duration 61", kChannels, 61, 10.0f, int64_t(1) << 62, MakeNoiseStatus::bad_settings},
      {"noise -1", kChannels, 2, -1.0f, int64_t(1) << 62, MakeNoiseStatus::bad_settings},
      {"no memory", kChannels, 2, 10.0f, 1000000, MakeNoiseStatus::no_memory},
  };
  for (const Case& c : cases) {
    n_channels = c.channels;
    recording_allocation_limit_bytes = c.limit;
    EXPECT_EQ(make_noise_record(c.minutes, c.noise), c.expect) << c.what;
    EXPECT_EQ(n_samples, 1000) << c.what;
    EXPECT_EQ(voltage_data(10, 1), 123) << c.what;
    EXPECT_EQ(n_events, 1) << c.what;
  }
  n_channels = 0;
  responder_.expect_message_box(platform::answer_ok, "No electrode data in memory");
  EXPECT_FALSE(make_background_noise(2, 10.0f));
  EXPECT_TRUE(responder_.all_used());
}

// ------------------------------------------------------------------ Get AC

// The same sums done the plain way.
std::array<double, noise_ac_lags> brute_force_ac() {
  std::array<double, noise_ac_lags> s{}, ac{};
  std::array<int64_t, noise_ac_lags> n{};
  for (int c = 1; c <= n_channels; ++c) {
    for (int i = 1; i <= n_samples - 50; ++i) {
      int v = voltage_data(i, c);
      if (v == -32768) continue;
      for (int k = 0; k < 50; ++k) {
        int w = voltage_data(i + k, c);
        if (w == -32768) continue;
        s[size_t(k)] += double(v) * w;
        ++n[size_t(k)];
      }
    }
  }
  float m0 = float(s[0] / double(n[0]));
  for (int k = 0; k < 50; ++k) ac[size_t(k)] = n[size_t(k)] > 0 ? s[size_t(k)] / double(n[size_t(k)]) * 100.0 / m0 : 0.0;
  return ac;
}

TEST_F(TestWaveform, AutocorrelationMatchesThePlainSumsAndSkipsMaskedSamples) {
  n_channels = 3;
  sampling_frequency = 2000;  // a short record keeps the plain sums quick
  ASSERT_EQ(make_noise_record(1, 10.0f), MakeNoiseStatus::made);
  // An alternating channel and a masked stretch.
  for (int i = 1; i <= n_samples; ++i) voltage_data(i, 3) = int16_t(i % 2 ? 200 : -200);
  for (int i = 5000; i <= 9000; ++i) voltage_data(i, 1) = -32768;
  std::array<double, noise_ac_lags> ac{}, serial{};
  std::string why;
  ASSERT_TRUE(noise_autocorrelation_values(ac, why));
  multi_threaded = false;
  ASSERT_TRUE(noise_autocorrelation_values(serial, why));
  EXPECT_EQ(ac, serial);
  auto ref = brute_force_ac();
  EXPECT_NEAR(ac[0], 100.0, 1e-4);  // the lag-0 mean divides in single precision
  for (int k = 0; k < 50; ++k) EXPECT_NEAR(ac[size_t(k)], ref[size_t(k)], 1e-9) << "lag " << k;
}

TEST_F(TestWaveform, AutocorrelationOfNothingIsRefusedNotANumber) {
  std::array<double, noise_ac_lags> ac{};
  std::string why;
  EXPECT_FALSE(noise_autocorrelation_values(ac, why));  // no record
  zero_record(1000);
  EXPECT_FALSE(noise_autocorrelation_values(ac, why));
  EXPECT_NE(why.find("zero"), std::string::npos) << why;
  for (int c = 1; c <= kChannels; ++c)
    for (int i = 1; i <= 1000; ++i) voltage_data(i, c) = -32768;
  EXPECT_FALSE(noise_autocorrelation_values(ac, why));
  EXPECT_NE(why.find("masked"), std::string::npos) << why;
  for (double x : ac) EXPECT_FALSE(std::isnan(x));
}

// ------------------------------------------------------------------ injection

InjectionSettings regular(int32_t n) {
  InjectionSettings s;
  s.n_spikes = n;
  return s;
}

TEST_F(TestWaveform, RegularTimesSpreadOverTheRecord) {
  zero_record(1000200);
  std::string report;
  int32_t seed = -1;
  InjectionResult r = run_injection({1}, regular(4), seed, 2000000, report);
  ASSERT_EQ(r.status, InjectionStatus::done);
  EXPECT_EQ(r.times, (std::vector<int32_t>{100, 250100, 500100, 750100}));
  // The trough (point 5) lands on the time itself, at full size on the
  // centre channel, cut toward zero.
  for (int32_t t : r.times) {
    EXPECT_EQ(voltage_data(t, 3), int16_t(std::trunc(shape(5)))) << t;
    EXPECT_EQ(voltage_data(t + 1, 3), int16_t(std::trunc(shape(6)))) << t;
  }
  EXPECT_EQ(injection_batch, 1);
  EXPECT_EQ(n_fake_spikes, 0) << "without template 2 nothing is recorded";
}

TEST_F(TestWaveform, RandomTimesKeepApartAndInsideTheRecord) {
  zero_record(200000);
  InjectionSettings s = regular(500);
  s.random_times = true;
  std::string report;
  int32_t seed = -1;
  InjectionResult r = run_injection({1}, s, seed, 200500, report);
  ASSERT_EQ(r.status, InjectionStatus::done) << report;
  ASSERT_EQ(r.times.size(), 500u);
  std::vector<int32_t> t = r.times;
  std::sort(t.begin(), t.end());
  EXPECT_GE(t.front(), 100);
  EXPECT_LE(t.back(), n_samples - 100);
  for (size_t i = 1; i < t.size(); ++i) EXPECT_GE(t[i] - t[i - 1], 250);

  // More than fit 250 apart: the run stops with a report.
  s.n_spikes = 1000;
  r = run_injection({1}, s, seed, 200500, report);
  EXPECT_EQ(r.status, InjectionStatus::cannot_place);
  EXPECT_NE(report.find("of 1000 spikes fit at least 250 samples apart"), std::string::npos) << report;
}

TEST_F(TestWaveform, PlacementOnTheProbe) {
  // Which channels receive a spike of cluster 1 (centre 3) at t = 1000.
  struct Case {
    const char* what;
    bool original;
    int32_t move;
    std::vector<int> receiving;
  } cases[] = {
      {"original position", true, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"moved by 0: centre and near channels", false, 0, {2, 3, 4}},
      {"moved up 2", false, 2, {4, 5, 6}},
      {"moved down 2: the lowest source falls off", false, -2, {1, 2}},
  };
  for (const Case& c : cases) {
    zero_record(5000);
    injection_settings.original_position = c.original;
    injection_settings.move_steps = c.move;
    add_template_spike(1, 1000, 1.0f, 0);
    std::vector<int> got;
    for (int ch = 1; ch <= kChannels; ++ch)
      if (voltage_data(1000, ch) != 0) got.push_back(ch);
    EXPECT_EQ(got, c.receiving) << c.what;
  }
  // Moved two sites down, the centre's own waveform lands on channel 1.
  EXPECT_EQ(voltage_data(1000, 1), int16_t(std::trunc(shape(5))));
}

TEST_F(TestWaveform, PositionSearch) {
  struct Case { int32_t x, y, expect; } cases[] = {
      {0, 0, 1}, {0, 49, 2}, {0, 25, 1}, {0, 350, 8}, {0, 399, 8}, {0, 400, 0}, {0, -50, 0}, {10, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(channel_at_position(c.x, c.y), c.expect) << c.x << "," << c.y;
}

TEST_F(TestWaveform, SecondTemplateSpikesAreTheRecordedGroundTruth) {
  zero_record(100200);
  InjectionSettings s = regular(10);
  s.add_template2 = true;
  s.template2 = 2;
  s.time_scatter_ms = 1;  // ±20 samples
  std::string report;
  int32_t seed = -1;
  InjectionResult r = run_injection({1}, s, seed, 100700, report);
  ASSERT_EQ(r.status, InjectionStatus::done);
  ASSERT_EQ(n_fake_spikes, 10);
  for (int i = 1; i <= 10; ++i) {
    EXPECT_EQ(fake_spike_cluster[size_t(i)], 2) << "the first run after Make records unit 2";
    // Template 2 (centre 6) is brought onto template 1's centre (3).
    EXPECT_EQ(fake_spike_channel[size_t(i)], 3);
    EXPECT_LE(std::abs(fake_spike_time[size_t(i)] - r.times[size_t(i - 1)]), 20);
  }
  // A second press adds n more, with the next unit number; a spatial offset
  // of +1 site puts them on channel 4.
  s.offset_steps = 1;
  r = run_injection({1}, s, seed, 100700, report);
  ASSERT_EQ(n_fake_spikes, 20);
  EXPECT_EQ(fake_spike_cluster[20], 3);
  EXPECT_EQ(fake_spike_channel[20], 4);

  // A press that would pass the list's capacity is refused before any change.
  std::vector<int16_t> before = channel(3);
  s.n_spikes = max_fake_spikes;
  r = run_injection({1}, s, seed, max_fake_spikes, report);
  EXPECT_EQ(r.status, InjectionStatus::list_full);
  EXPECT_EQ(n_fake_spikes, 20);
  EXPECT_EQ(injection_batch, 2);
  EXPECT_EQ(channel(3), before);
}

TEST_F(TestWaveform, InjectionSaturatesKeepsMasksAndSkipsPointsOffTheRecord) {
  zero_record(1000);
  injection_settings.original_position = true;
  voltage_data(500, 3) = -32768;
  voltage_data(501, 3) = -32000;
  add_template_spike(1, 500, 500.0f, 0);  // trough about -50,000 units
  EXPECT_EQ(voltage_data(500, 3), -32768) << "a masked sample stays masked";
  EXPECT_EQ(voltage_data(501, 3), -32767);
  // A spike at the very start reaches back to sample -254: the points
  // before -250 are skipped, the rest added.
  add_template_spike(1, -249, 1.0f, 0);
  EXPECT_EQ(voltage_data(-250, 3), int16_t(std::trunc(shape(4))));
  add_template_spike(1, max_vd_samples, 1.0f, 0);
  EXPECT_EQ(voltage_data(max_vd_samples, 3), int16_t(std::trunc(shape(5))));
}

// ------------------------------------------------------------------ scoring

TEST_F(TestWaveform, ScoringWindowInTimeAndSpace) {
  zero_record(60 * 20000);
  struct Case {
    const char* what;
    int32_t dt, event_channel;
    bool hit;
  } cases[] = {
      {"13 samples, 200 µm", 13, 5, true}, {"-13 samples, 200 µm", -13, 5, true},
      {"14 samples", 14, 1, false},        {"-14 samples", -14, 1, false},
      {"250 µm", 0, 6, false},             {"same place", 0, 1, true},
  };
  for (const Case& c : cases) {
    set_test_spikes({{10000, 1}});
    set_events({{10000 + c.dt, c.event_channel}});
    DetectionScore s;
    std::string why;
    ASSERT_TRUE(score_event_detection(s, why));
    EXPECT_EQ(s.hits, c.hit ? 1 : 0) << c.what;
    EXPECT_EQ(event_cluster[1], c.hit ? 1 : 0) << c.what;
    EXPECT_EQ(s.false_positives, c.hit ? 0 : 1) << c.what;
  }
}

// The reference: every test spike against every event in list order.
TEST_F(TestWaveform, ScoringEqualsTheBruteForceCount) {
  zero_record(60 * 20000);
  int32_t seed = 7;
  std::vector<std::pair<int32_t, int32_t>> spikes, events;
  for (int i = 0; i < 3000; ++i)
    spikes.push_back({int32_t(uniform_random(seed) * 1.0e6f) + 100, int32_t(uniform_random(seed) * 9.0f)});  // 0..8
  for (int j = 0; j < 4000; ++j)
    events.push_back({int32_t(uniform_random(seed) * 1.0e6f) + 100, 1 + int32_t(uniform_random(seed) * 8.0f)});
  for (bool sorted : {false, true}) {
    if (sorted) std::sort(events.begin(), events.end());
    set_test_spikes(spikes);
    set_events(events);
    int hits = 0, left = 0;
    std::set<int> matched;
    for (size_t i = 0; i < spikes.size(); ++i) {
      int c = spikes[i].second;
      if (c < 1) {
        ++left;
        continue;
      }
      for (size_t j = 0; j < events.size(); ++j) {
        int e = events[j].second;
        double d = std::hypot(channel_xy[e].x - channel_xy[c].x, channel_xy[e].y - channel_xy[c].y);
        if (std::abs(events[j].first - spikes[i].first) < 14 && d < 250) {
          ++hits;
          matched.insert(int(j) + 1);
          break;
        }
      }
    }
    DetectionScore s;
    std::string why;
    ASSERT_TRUE(score_event_detection(s, why));
    EXPECT_EQ(s.hits, hits);
    EXPECT_EQ(s.left_out, left);
    EXPECT_EQ(s.scored, 3000 - left);
    EXPECT_EQ(s.matched_events, int(matched.size()));
    EXPECT_EQ(s.false_positives, 4000 - int(matched.size()));
    EXPECT_GT(hits, 0);
    for (int j = 1; j <= 4000; ++j) EXPECT_EQ(event_cluster[j], matched.count(j) ? 1 : 0) << j;
  }
}

TEST_F(TestWaveform, ScoringReportAndItsRefusals) {
  zero_record(60 * 20000);  // 8 channels × 1 min
  set_test_spikes({{1000, 1}, {2000, 1}, {3000, 1}, {4000, 0}});
  set_events({{1000, 1}, {2005, 2}, {9000, 1}, {9500, 1}});
  ASSERT_TRUE(test_event_detection());
  auto lines = platform::run_log_lines();
  auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
  EXPECT_TRUE(has("% correct          =  66.7            2       3"));
  // 2 unmatched events over 8 channel-minutes.
  EXPECT_TRUE(has("false positive rate=   0.250 events/min/channel; total number=       2"));
  EXPECT_TRUE(has("test spikes without a channel, not scored=       1"));

  struct Case { const char* what; bool spikes; int32_t fs; const char* box; } cases[] = {
      {"no test spikes", false, 20000, "No test spikes"},
      {"no sampling frequency", true, 0, "No recording"},
  };
  for (const Case& c : cases) {
    if (c.spikes)
      set_test_spikes({{1000, 1}});
    else
      clear_test_spike_list();
    sampling_frequency = c.fs;
    responder_.expect_message_box(platform::answer_ok, c.box);
    EXPECT_FALSE(test_event_detection()) << c.what;
  }
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
}

// A sort scored by hand: each test spike takes the first event in list
// order within 14 samples and 250 µm (event 2 before the nearer event 3),
// a unit's own cluster is the one its spikes take most often (the lower
// number on a tie), an event taken twice by one unit counts once.
TEST_F(TestWaveform, SortScoreWorkedExample) {
  zero_record(60 * 20000);
  // (time, channel, cluster) in list order; clusters 1: 3 events, 2: 5, 3: 1.
  const std::vector<std::array<int32_t, 3>> events = {
      {1000, 1, 1}, {2003, 2, 1}, {2000, 1, 2}, {3000, 1, 2}, {5000, 5, 2}, {6000, 5, 2},
      {7001, 5, 0}, {8000, 7, 1}, {9000, 7, 2}, {10000, 3, 3}, {12000, 1, 0},
  };
  std::vector<std::pair<int32_t, int32_t>> at;
  for (const auto& e : events) at.push_back({e[0], e[1]});
  set_events(at);
  for (size_t j = 0; j < events.size(); ++j) event_cluster[int32_t(j) + 1] = events[j][2];
  // (time, channel, unit): unit 1 takes clusters 1, 1 (event 1 twice), 1, 2
  // and nothing; unit 2 clusters 2, 2, no cluster and, without a channel,
  // nothing; unit 3 clusters 1 and 2; unit 5 no cluster.
  const std::vector<std::array<int32_t, 3>> spikes = {
      {1000, 1, 1}, {1005, 1, 1}, {2000, 1, 1}, {3000, 1, 1}, {4000, 1, 1}, {5000, 5, 2}, {6000, 5, 2},
      {7000, 5, 2}, {7500, 0, 2}, {8000, 7, 3}, {9000, 7, 3}, {12000, 1, 5},
  };
  ASSERT_TRUE(set_test_spike_count(int32_t(spikes.size())));
  for (size_t i = 0; i < spikes.size(); ++i) {
    fake_spike_time[i + 1] = spikes[i][0];
    fake_spike_channel[i + 1] = spikes[i][1];
    fake_spike_cluster[i + 1] = spikes[i][2];
  }
  SortingScore s;
  std::string why;
  ASSERT_TRUE(score_sorting(s, why));
  struct Want {
    int32_t unit, spikes, cluster, matched, cluster_events;
    double accuracy;
  };
  const Want want[] = {
      {1, 5, 1, 2, 3, 2.0 / 6.0},  // 2 / (5 + 3 - 2)
      {2, 4, 2, 2, 5, 2.0 / 7.0},  // 2 / (4 + 5 - 2)
      {3, 2, 1, 1, 3, 1.0 / 4.0},  // 1 / (2 + 3 - 1)
      {5, 1, 0, 0, 0, 0.0},
  };
  ASSERT_EQ(s.units.size(), std::size(want));
  for (size_t u = 0; u < std::size(want); ++u) {
    const Want& w = want[u];
    SCOPED_TRACE("unit " + std::to_string(w.unit));
    EXPECT_EQ(s.units[u].unit, w.unit);
    EXPECT_EQ(s.units[u].spikes, w.spikes);
    EXPECT_EQ(s.units[u].cluster, w.cluster);
    EXPECT_EQ(s.units[u].matched, w.matched);
    EXPECT_EQ(s.units[u].cluster_events, w.cluster_events);
    EXPECT_NEAR(s.units[u].accuracy, w.accuracy, 1e-12);
  }
  EXPECT_NEAR(s.mean_accuracy, (2.0 / 6.0 + 2.0 / 7.0 + 0.25) / 4.0, 1e-12);
  EXPECT_EQ(s.units_without_cluster, 1);
  EXPECT_EQ(s.shared_clusters, 1) << "cluster 1 is the own cluster of units 1 and 3";
  for (size_t j = 0; j < events.size(); ++j) EXPECT_EQ(event_cluster[int32_t(j) + 1], events[j][2]) << "unchanged";

  // Nothing to score against.
  sampling_frequency = 0;
  EXPECT_FALSE(score_sorting(s, why));
  EXPECT_EQ(why, "No recording in memory");
  sampling_frequency = 20000;
  clear_test_spike_list();
  EXPECT_FALSE(score_sorting(s, why));
  EXPECT_EQ(why, "No test spikes in memory");
}

// ------------------------------------------------------------------ masks

TEST_F(TestWaveform, MasksAt30kHz) {
  sampling_frequency = 30000;
  zero_record(100000);
  set_events({{1000, 1}, {50000, 2}, {99990, 3}});
  mask_events();
  for (int c = 1; c <= kChannels; ++c) {
    auto v = channel(c);
    std::vector<int> masked;
    for (int i = 0; i < n_samples; ++i)
      if (v[size_t(i)] == -32768) masked.push_back(i + 1);
    ASSERT_EQ(masked.size(), 61u + 61u + 41u) << "the last event's window ends at the record's end";
    EXPECT_EQ(masked.front(), 970);
    EXPECT_EQ(masked[60], 1030);
  }

  zero_record(100000);
  set_events({{50000, 2}, {1000, 1}});  // out of order: taken in time order
  mask_non_events();
  auto v = channel(4);
  std::vector<int> kept;
  for (int i = 1; i <= 50100; ++i)
    if (v[size_t(i - 1)] != -32768) kept.push_back(i);
  ASSERT_EQ(kept.size(), 29u + 29u + 86u);  // 50015..50100 after the last event stay
  EXPECT_EQ(kept.front(), 986);
  EXPECT_EQ(kept[28], 1014);
  EXPECT_EQ(kept[29], 49986);
}

// ------------------------------------------------------------------ dialog

std::string trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

TEST_F(TestWaveform, DialogFieldsFollowTheSpinners) {
  sampling_frequency = 30000;
  test_waveform_spins = {0, 5, 0, 1};
  inject_move_steps = 0;
  responder_.expect_dialog(137, [](platform::Dialog& d) {
    EXPECT_EQ(trimmed(d.get_text(id_tw_spike_count)), "1000");
    EXPECT_EQ(d.get_int(id_tw_noise_spin), 10);
    EXPECT_EQ(d.get_int(id_tw_duration_spin), 2);
    // Template 1 is cluster 1 (centre 3): its height in µV and channel.
    int pp1 = int(std::trunc(template_peak_to_peak(1) * uv_per_bit));
    EXPECT_EQ(trimmed(d.get_text(id_tw_template1_pp)), std::to_string(pp1));
    EXPECT_EQ(trimmed(d.get_text(id_tw_template1_channel)), "3");
    // Template 2's fields use template 2's own percentage.
    d.user_set_int(id_tw_scale2_spin, 50);
    EXPECT_EQ(n_template2, 1);
    d.user_set_int(id_tw_template2_spin, 2);
    EXPECT_EQ(n_template2, 2) << "template 2 is the shared second cluster";
    int pp2 = int(std::trunc(template_peak_to_peak(2) * uv_per_bit));
    EXPECT_EQ(trimmed(d.get_text(id_tw_template2_pp)), std::to_string(pp2));
    EXPECT_EQ(trimmed(d.get_text(id_tw_template2_channel)), "6");
    EXPECT_EQ(trimmed(d.get_text(id_tw_scaled2)), std::to_string(int(std::trunc(0.5f * template_peak_to_peak(2) * uv_per_bit))));
    EXPECT_EQ(trimmed(d.get_text(id_tw_scaled1)), std::to_string(pp1));
    d.user_set_int(id_tw_offset_steps_spin, -3);
    EXPECT_EQ(trimmed(d.get_text(id_tw_offset_um)), "-150");
    d.user_set_int(id_tw_time_offset_spin, 30);
    EXPECT_EQ(std::stof(trimmed(d.get_text(id_tw_time_offset_ms))), 1.0f);
    d.user_set_text(id_tw_spike_count, "7");
    d.user_press(1);
  });
  set_events({{100, 1}});
  make_test_waveform_dialog();
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  EXPECT_EQ(n_template2, 2);
  EXPECT_EQ(test_waveform_spins[2], -3);
  EXPECT_EQ(n_events, 0) << "OK discards the events";
  EXPECT_EQ(n_clusters, 0) << "and the clusters";

  // Opened again: the same settings, but the spike count, noise, duration
  // and percentages start afresh.
  n_clusters = 2;
  responder_.expect_dialog(137, [](platform::Dialog& d) {
    EXPECT_EQ(d.get_int(id_tw_offset_steps_spin), -3);
    EXPECT_EQ(d.get_int(id_tw_time_offset_spin), 30);
    EXPECT_EQ(d.get_int(id_tw_scale2_spin), 100);
    EXPECT_EQ(trimmed(d.get_text(id_tw_spike_count)), "1000");
    d.user_press(1);
  });
  make_test_waveform_dialog();
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
}

TEST_F(TestWaveform, DialogMakeInjectTestAndGetAc) {
  sampling_frequency = 5000;  // 1 min is 300,000 samples
  injection_in_place();
  inject_add_template2 = false;
  injection_batch = 5;
  responder_.expect_message_box(platform::answer_ok, "Background noise created");
  responder_.expect_dialog(137, [this](platform::Dialog& d) {
    d.user_set_int(id_tw_duration_spin, 1);
    d.user_press(id_tw_make);
    EXPECT_EQ(n_samples, 300000);
    EXPECT_EQ(trimmed(d.get_text(id_tw_total)), "0");
    d.user_set_int(id_tw_add_template2, 1);
    d.user_set_int(id_tw_template2_spin, 2);
    d.user_set_text(id_tw_spike_count, "200");
    d.user_press(id_tw_inject);
    EXPECT_EQ(trimmed(d.get_text(id_tw_total)), "200");
    EXPECT_EQ(fake_spike_cluster[1], 2) << "the first run after Make records unit 2";
    // A perfect detection: an event on every test spike.
    std::vector<std::pair<int32_t, int32_t>> ev;
    for (int i = 1; i <= n_fake_spikes; ++i) ev.push_back({fake_spike_time[size_t(i)], fake_spike_channel[size_t(i)]});
    set_events(ev);
    d.user_press(id_tw_test);
    d.user_press(id_tw_mask_events);
    d.user_press(id_tw_get_ac);
    d.user_cancel();
  });
  make_test_waveform_dialog();
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  auto lines = platform::run_log_lines();
  auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
  EXPECT_TRUE(has("injecting 200 spikes"));
  EXPECT_TRUE(has("Done injecting spikes"));
  EXPECT_TRUE(has("% correct          = 100.0          200     200"));
  EXPECT_TRUE(has("Finished masking voltages "));
  EXPECT_EQ(n_events, 200) << "closing otherwise keeps the events";
}

// View, opened over the dialog from the cluster waveform window, swaps
// clusters 1 and 2 (their events and templates) and leaves n_template2 at
// a cluster of its own choosing: the template up-downs follow their
// clusters (template 1 shows cluster 2 now, with its fields; template 2
// cluster 1), and Inject injects the second template the dialog shows.
TEST_F(TestWaveform, TheTemplatesFollowTheClustersChangedOverTheDialog) {
  sampling_frequency = 5000;
  injection_in_place();
  inject_add_template2 = false;
  injection_batch = 5;
  responder_.expect_message_box(platform::answer_ok, "Background noise created");
  responder_.expect_dialog(137, [this](platform::Dialog& d) {
    d.user_set_int(id_tw_duration_spin, 1);
    d.user_press(id_tw_make);
    set_events({{1000, 3}, {2000, 6}, {3000, 3}});
    event_cluster[1] = event_cluster[3] = 1;
    event_cluster[2] = 2;
    // The fixture's templates stand for these events (as templates read
    // with them would): nothing recorded of how they were made.
    for (int32_t k = 1; k <= 2; ++k) cluster_templates.set_source(k, TemplateSource{});
    d.user_set_int(id_tw_add_template2, 1);
    d.user_set_int(id_tw_template1_spin, 1);
    d.user_set_int(id_tw_template2_spin, 2);
    {
      OpenDialog view(108, "View, clean and split clusters");
      SortingStateLock state;
      for (int32_t e = 1; e <= n_events; ++e) event_cluster[e] = 3 - event_cluster[e];
      const int32_t perm[] = {2, 1};
      cluster_templates.permute_slots(2, perm);
      std::swap(template_channels(1, 1), template_channels(2, 1));
      n_template2 = 2;
    }
    EXPECT_EQ(d.get_int(id_tw_template1_spin), 2);
    EXPECT_EQ(d.get_int(id_tw_template2_spin), 1);
    EXPECT_EQ(trimmed(d.get_text(id_tw_template1_channel)), "3");
    EXPECT_EQ(trimmed(d.get_text(id_tw_template2_channel)), "6");
    d.user_set_text(id_tw_spike_count, "20");
    d.user_press(id_tw_inject);
    EXPECT_EQ(n_template2, 1) << "the second template injected is the one the dialog shows";
    d.user_cancel();
  });
  make_test_waveform_dialog();
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
}

// A box holding a value it did not take (9999 as template 1's scale, whose
// up-down runs 1..500) holds back no command: each runs with the values in
// use and the box keeps its reason, which names the scale in use.
TEST_F(TestWaveform, ARefusedScaleHoldsBackNoCommand) {
  sampling_frequency = 5000;
  injection_in_place();
  inject_add_template2 = false;
  const auto has = [](const std::string& line) {
    const auto lines = platform::run_log_lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  const auto file_dialog_titled = [this](const std::string& title) {
    for (const auto& seen : responder_.seen())
      if (seen.kind == "file dialog" && seen.text.find(title) != std::string::npos) return true;
    return false;
  };
  struct Case {
    int button;
    std::function<void()> expect;  // what the command will ask
    std::function<void()> check;
  };
  const Case cases[] = {
      {id_tw_make, [this] { responder_.expect_message_box(platform::answer_ok, "Background noise created"); },
       [] { EXPECT_EQ(n_samples, 300000); }},
      {id_tw_inject, {}, [&] { EXPECT_TRUE(has("injecting 200 spikes")); EXPECT_EQ(n_fake_spikes, 200); }},
      {id_tw_test, {}, [&] { EXPECT_TRUE(has("% correct          = 100.0          200     200")); }},
      {id_tw_get_ac, {}, [] { EXPECT_EQ(graph_state.graph_n_sets, 1); }},
      {id_tw_save_as, [this] { responder_.expect_file_dialog(""); },
       [&] { EXPECT_TRUE(file_dialog_titled("Save test waveform")); }},
      {id_tw_import_benchmark, [this] { responder_.expect_file_dialog(""); },
       [&] { EXPECT_TRUE(file_dialog_titled("Open Benchmark data File")); }},
      {id_tw_import_shapes, [this] { responder_.expect_file_dialog(""); },
       [&] { EXPECT_TRUE(file_dialog_titled("Open Collection of spike shapes File")); }},
      {id_tw_in_silico, [this] { responder_.expect_file_dialog(""); },
       [&] { EXPECT_TRUE(file_dialog_titled("Open in silico simulation")); }},
      {id_tw_mask_events, {},
       [&] {
         EXPECT_TRUE(has("Finished masking voltages "));
         EXPECT_EQ(voltage_data(fake_spike_time[1], 1), masked_sample);
       }},
      {id_tw_mask_non_events, {}, [] { EXPECT_EQ(voltage_data(1, 1), masked_sample); }},
  };
  responder_.expect_dialog(137, [&](platform::Dialog& d) {
    d.user_set_int(id_tw_duration_spin, 1);
    d.user_set_int(id_tw_add_template2, 1);
    d.user_set_int(id_tw_template2_spin, 2);
    d.user_set_text(id_tw_spike_count, "200");
    d.user_set_text(1047, "9999");
    ASSERT_TRUE(d.is_refused(1047));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.button);
      if (c.expect) c.expect();
      graph_state.graph_n_sets = 0;
      EXPECT_TRUE(d.user_press(c.button));
      EXPECT_TRUE(responder_.all_used()) << responder_.unused();
      c.check();
      if (c.button == id_tw_inject) {
        // A perfect detection: an event on every test spike.
        std::vector<std::pair<int32_t, int32_t>> ev;
        for (int i = 1; i <= n_fake_spikes; ++i)
          ev.push_back({fake_spike_time[size_t(i)], fake_spike_channel[size_t(i)]});
        set_events(ev);
      }
      EXPECT_EQ(d.refusal(1047),
                "Not taken: \"9999\" is out of range; the value must be a whole number from 1 to 500; 100 stays in use");
    }
    d.user_cancel();
  });
  make_test_waveform_dialog();
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
}

// The spike count as Inject reads it: the whole part of the first number
// in the box, 0 when it holds none (an illegal character also leaves its
// parse line); "injecting N spikes" is written for every press, and a
// count of 0 or less, or above 100000, injects nothing. Every press counts
// a run. The box says which count was used when that is not what it shows.
TEST_F(TestWaveform, InjectReadsTheSpikeCountAsTyped) {
  sampling_frequency = 5000;
  injection_in_place();
  inject_add_template2 = true;
  struct Case {
    const char* text;
    int32_t count;
    bool injects;
    const char* note;
    const char* illegal;  // the parse line, "" none
  };
  const Case cases[] = {
      {"3", 3, true, "", ""},
      {"2.9", 2, true, "\"2.9\": 2 is used", ""},
      {"4 7", 4, true, "\"4 7\": 4 is used", ""},
      {"0", 0, false, "", ""},
      {"-5", -5, false, "", ""},
      {"", 0, false, "\"\": 0 is used", ""},
      {"abc", 0, false, "\"abc\": 0 is used", "Illegal character 97 a 1"},
      {"5 x", 0, false, "\"5 x\": 0 is used", "Illegal character 120 x 3"},
      {"100001", 100001, false, "", ""},
      {"1e30", 2147483647, false, "\"1e30\": 2147483647 is used", ""},
  };
  responder_.expect_message_box(platform::answer_ok, "Background noise created");
  responder_.expect_dialog(137, [&](platform::Dialog& d) {
    d.user_set_int(id_tw_duration_spin, 1);
    d.user_press(id_tw_make);
    d.user_set_int(id_tw_add_template2, 1);
    d.user_set_int(id_tw_template2_spin, 2);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      const int32_t spikes = n_fake_spikes, batch = injection_batch;
      d.user_set_text(id_tw_spike_count, c.text);
      platform::run_log_clear();
      d.user_press(id_tw_inject);
      std::vector<std::string> lines;
      if (*c.illegal) lines.push_back(c.illegal);
      lines.push_back("injecting " + std::to_string(c.count) + " spikes");
      if (c.count <= 100000) lines.push_back("Done injecting spikes");
      EXPECT_EQ(platform::run_log_lines(), lines);
      EXPECT_EQ(n_fake_spikes, spikes + (c.injects ? c.count : 0));
      EXPECT_EQ(injection_batch, batch + (c.count <= 100000 ? 1 : 0));
      EXPECT_EQ(d.refusal(id_tw_spike_count), c.note);
      EXPECT_FALSE(d.is_refused(id_tw_spike_count));
    }
    d.user_cancel();
  });
  make_test_waveform_dialog();
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  platform::run_log_clear();
}

}  // namespace
