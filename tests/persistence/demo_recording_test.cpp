// The demo recording's units, measured from the file as a user would see
// them: each unit's mean waveform on its own site (the average over its
// ground-truth spikes) has a trough 0.2-0.4 ms wide at half depth and a
// smaller, slower positive rebound; its footprint falls off over tens of
// µm; one unit sits on a site.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <vector>

#include "app/close_recording.h"
#include "core/event_list.h"
#include "core/recording_model.h"
#include "persistence/demo_recording.h"
#include "persistence/test_spike_list.h"
#include "persistence/tsf_file.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace {

struct Shape {
  double depth_uv = 0, trough_width_ms = 0, rebound_uv = 0, rebound_delay_ms = 0, rebound_width_ms = 0;
  int n_spikes = 0;
};

// Width (ms) of the part of `w` around index i0 that lies beyond half of
// w[i0], by linear interpolation between samples.
double width_at_half(const std::vector<double>& w, int i0, double ms_per_sample) {
  double half = w[size_t(i0)] / 2.0;
  auto beyond = [&](int i) { return half < 0 ? w[size_t(i)] < half : w[size_t(i)] > half; };
  int l = i0, h = i0;
  while (l > 0 && beyond(l - 1)) --l;
  while (h + 1 < int(w.size()) && beyond(h + 1)) ++h;
  double left = l - (w[size_t(l)] - half) / (w[size_t(l)] - w[size_t(l - 1)]);
  double right = h + (w[size_t(h)] - half) / (w[size_t(h)] - w[size_t(h + 1)]);
  return (right - left) * ms_per_sample;
}

// Mean waveform of a unit on channel `ch`, 1 ms before to 3 ms after its
// spike times, measured.
Shape measure(int unit, int ch) {
  const int before = 20, after = 60;
  std::vector<double> sum(size_t(before + after + 1), 0.0);
  Shape s;
  for (int k = 1; k <= n_fake_spikes; ++k) {
    if (fake_spike_cluster[size_t(k)] != unit) continue;
    int t = fake_spike_time[size_t(k)];
    for (int j = -before; j <= after; ++j) sum[size_t(j + before)] += voltage_data(t + j, ch) * uv_per_bit;
    ++s.n_spikes;
  }
  for (double& v : sum) v /= std::max(s.n_spikes, 1);
  const double ms = 1000.0 / sampling_frequency;
  int trough = before;
  for (int i = before - 3; i <= before + 3; ++i)
    if (sum[size_t(i)] < sum[size_t(trough)]) trough = i;
  int peak = trough;
  for (int i = trough; i < int(sum.size()); ++i)
    if (sum[size_t(i)] > sum[size_t(peak)]) peak = i;
  s.depth_uv = -sum[size_t(trough)];
  s.trough_width_ms = width_at_half(sum, trough, ms);
  s.rebound_uv = sum[size_t(peak)];
  s.rebound_delay_ms = (peak - trough) * ms;
  s.rebound_width_ms = width_at_half(sum, peak, ms);
  return s;
}

TEST(DemoRecording, UnitsLookLikeCorticalSpikes) {
  platform::headless::ScriptedResponder r;
  platform::headless::HeadlessFrontEnd fe(&r);
  platform::set_front_end(&fe);
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("bw_demo_shape_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "demo.tsf").string();
  ASSERT_TRUE(write_demo_recording(path));
  int32_t status = -1;
  bool memory_error = false;
  read_tsf_file(path, nullptr, 0, status, memory_error);
  ASSERT_EQ(status, 0);

  for (int u = 1; u <= demo_units; ++u) {
    int ch = 0;
    for (int k = 1; k <= n_fake_spikes && ch == 0; ++k)
      if (fake_spike_cluster[size_t(k)] == u) ch = fake_spike_channel[size_t(k)];
    ASSERT_GT(ch, 0) << "unit " << u << " fires";
    Shape s = measure(u, ch);
    SCOPED_TRACE("unit " + std::to_string(u) + " on channel " + std::to_string(ch));
    std::cout << "unit " << u << " on channel " << ch << ": " << s.n_spikes << " spikes, trough " << s.depth_uv
              << " uV, " << s.trough_width_ms << " ms at half depth; rebound " << s.rebound_uv << " uV, "
              << s.rebound_delay_ms << " ms after the trough, " << s.rebound_width_ms << " ms wide\n";
    EXPECT_GE(s.n_spikes, 30);
    EXPECT_GT(s.depth_uv, 8 * demo_noise_uv);
    EXPECT_GE(s.trough_width_ms, 0.2);
    EXPECT_LE(s.trough_width_ms, 0.4);
    // The rebound: positive, smaller than the trough, later and slower.
    EXPECT_GT(s.rebound_uv, 0.15 * s.depth_uv);
    EXPECT_LT(s.rebound_uv, 0.5 * s.depth_uv);
    EXPECT_GE(s.rebound_delay_ms, 0.3);
    EXPECT_LE(s.rebound_delay_ms, 0.8);
    EXPECT_GT(s.rebound_width_ms, 1.5 * s.trough_width_ms);

    // The footprint: a site 100 µm or more from the unit sees under a
    // fifth of the depth that its own site sees.
    const DemoUnit& du = demo_unit_table[size_t(u - 1)];
    for (int c = 1; c <= demo_channels; ++c) {
      double x = 0, y = 0;
      demo_site_position(c, x, y);
      if (std::hypot(x - du.x_um, y - du.y_um) < 100.0) continue;
      EXPECT_LT(measure(u, c).depth_uv, 0.2 * s.depth_uv) << "channel " << c;
    }
  }

  // At least one unit right on a site.
  int on_site = 0;
  for (const DemoUnit& du : demo_unit_table)
    for (int c = 1; c <= demo_channels; ++c) {
      double x = 0, y = 0;
      demo_site_position(c, x, y);
      if (x == du.x_um && y == du.y_um && du.z_um == 0.0) ++on_site;
    }
  EXPECT_GE(on_site, 1);
  // The file's positions are the sites'.
  for (int c = 1; c <= demo_channels; ++c) {
    double x = 0, y = 0;
    demo_site_position(c, x, y);
    EXPECT_EQ(channel_xy[c].x, int16_t(x));
    EXPECT_EQ(channel_xy[c].y, int16_t(y));
  }

  close_recording();
  clear_test_spike_list();
  platform::set_front_end(nullptr);
  std::filesystem::remove_all(dir);
}

TEST(DemoRecording, LongProbeVariant) {
  platform::headless::ScriptedResponder r;
  platform::headless::HeadlessFrontEnd fe(&r);
  platform::set_front_end(&fe);
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("bw_demo_64_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "demo64.tsf").string();
  EXPECT_FALSE(write_demo_recording(path, 32));
  ASSERT_TRUE(write_demo_recording(path, 64));
  int32_t status = -1;
  bool memory_error = false;
  read_tsf_file(path, nullptr, 0, status, memory_error);
  ASSERT_EQ(status, 0) << last_tsf_read.refusal;
  EXPECT_EQ(n_channels, 64);
  EXPECT_EQ(channel_xy[64].y, 31 * 50 + 25);
  const std::vector<DemoUnit> units = demo_units_for(64);
  ASSERT_EQ(units.size(), 16u);
  // The spikes open as events clustered by unit. Every unit fires, with
  // its spikes on the site nearest to it, and the copies further down keep
  // a deep trough there.
  for (int u = 1; u <= 16; ++u) {
    int ch = 0, n = 0;
    std::vector<double> mean(11, 0.0);
    for (int32_t e = 1; e <= n_events; ++e) {
      if (event_cluster[e] != u) continue;
      ch = event_channel[e];
      ++n;
      for (int j = -5; j <= 5; ++j) mean[size_t(j + 5)] += voltage_data(event_time[e] + j, ch) * uv_per_bit;
    }
    ASSERT_GE(n, 20) << "unit " << u;
    double x = 0, y = 0;
    demo_site_position(ch, x, y);
    EXPECT_LT(std::hypot(x - units[size_t(u - 1)].x_um, y - units[size_t(u - 1)].y_um), 50.0) << "unit " << u;
    EXPECT_LT(*std::min_element(mean.begin(), mean.end()) / n, -8 * demo_noise_uv) << "unit " << u;
  }
  close_recording();
  clear_test_spike_list();
  platform::set_front_end(nullptr);
  std::filesystem::remove_all(dir);
}

}  // namespace
