// The sorted spike-train demo recording (see spike_train_demo.h).
#include "persistence/spike_train_demo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "persistence/demo_recording.h"
#include "persistence/tsf_file.h"

namespace {

// Builds a recording in memory in steps and hands it to write_tsf_content: spike trains first,
// then noise on each channel, then each spike's waveform added on top, then rounding to 16-bit
// steps. One generator with a fixed seed supplies the train draws and after them the noise draws,
// so adding, dropping or reordering a draw changes what follows it in the file. Unit numbers and
// channels are 1-based in the spikes and 0-based in the arrays.
constexpr uint32_t seed = 20261213u;
constexpr float uv_per_bit_demo = 0.25f;
constexpr double noise_uv = 10.0;

// x, y, z (µm), amplitude (µV), trough s.d. (ms), rebound fraction, delay
// and s.d. (ms); the rate is not used (the trains are built below).
const std::array<DemoUnit, 4> units = {{
    {10.0, 80.0, 15.0, 220.0, 0.105, 0.30, 0.45, 0.30, 0.0},   // a
    {15.0, 90.0, 20.0, 110.0, 0.110, 0.30, 0.45, 0.30, 0.0},   // b: smaller, beside a
    {35.0, 330.0, 10.0, 180.0, 0.130, 0.25, 0.55, 0.32, 0.0},  // c
    {-10.0, 230.0, 15.0, 160.0, 0.155, 0.22, 0.65, 0.35, 0.0}, // d
}};

// The added 0.5 keeps the result strictly between 0 and 1 for every 32-bit draw, so the logarithms
// taken of it here stay finite.
double uniform01(std::mt19937& g) { return (double(g()) + 0.5) / 4294967296.0; }

double gaussian(std::mt19937& g) {
  // Two declarators are evaluated in order, so u1 is always the earlier draw; two calls inside one
  // expression could be taken in either order.
  double u1 = uniform01(g), u2 = uniform01(g);
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

struct Spike {
  int32_t time, unit, channel;
};

}  // namespace

bool write_spike_train_demo(const std::string& path) {
  const int32_t fs = spike_train_demo_frequency;
  const int32_t n = fs * spike_train_demo_seconds;
  const double ms_per_sample = 1000.0 / fs;
  std::mt19937 gen(seed);

  std::vector<double> site_x(demo_channels), site_y(demo_channels);
  for (int32_t k = 0; k < demo_channels; ++k) demo_site_position(k + 1, site_x[size_t(k)], site_y[size_t(k)]);

  // The trains: a first, b and c following some of a's spikes, d regular.
  std::vector<Spike> spikes;
  const int32_t margin = fs / 100;  // 10 ms clear of both ends
  double t = margin;
  for (;;) {
    // 600 samples of fixed gap plus an exponential gap of mean 1/8 s (3750 samples): about 145 ms
    // on average from one spike of unit 1 to the next.
    t += fs * (0.020 - std::log(uniform01(gen)) / 8.0);
    int32_t ta = int32_t(t);
    if (ta + spike_train_demo_c_delay >= n - margin) break;
    spikes.push_back({ta, 1, 0});
    if (uniform01(gen) < 0.6) spikes.push_back({ta + spike_train_demo_b_delay, 2, 0});
    if (uniform01(gen) < 0.5) spikes.push_back({ta + spike_train_demo_c_delay, 3, 0});
  }
  for (int32_t td = margin + 210; td < n - margin; td += spike_train_demo_d_period) spikes.push_back({td, 4, 0});
  std::stable_sort(spikes.begin(), spikes.end(), [](const Spike& x, const Spike& y) { return x.time < y.time; });

  std::vector<std::vector<double>> uv(static_cast<size_t>(demo_channels), std::vector<double>(static_cast<size_t>(n)));
  for (auto& row : uv)
    for (double& v : row) v = noise_uv * gaussian(gen);
  // Waveforms from 1 ms before the trough to 3 ms after it.
  const int32_t before = fs / 1000, after = 3 * fs / 1000;
  std::array<std::array<double, demo_channels>, 4> gain{};
  std::array<int32_t, 4> nearest{};
  for (size_t u = 0; u < units.size(); ++u) {
    double best = 1e30;
    for (int32_t k = 0; k < demo_channels; ++k) {
      double dx = site_x[size_t(k)] - units[u].x_um, dy = site_y[size_t(k)] - units[u].y_um;
      double d = std::sqrt(dx * dx + dy * dy + units[u].z_um * units[u].z_um);
      // Falls to half the amplitude at 40 µm: unit 1 seen from 15 µm gives 220 / 1.140625, about
      // 193 µV.
      gain[u][size_t(k)] = units[u].amplitude_uv / (1.0 + (d / 40.0) * (d / 40.0));
      if (d < best) best = d, nearest[u] = k + 1;
    }
  }
  for (Spike& s : spikes) {
    size_t u = size_t(s.unit - 1);
    // The trains leave channel at 0; the site nearest the unit fills it in, the lower channel on a
    // tie.
    s.channel = nearest[u];
    for (int32_t j = -before; j <= after; ++j) {
      int64_t i = int64_t(s.time) - 1 + j;  // sample s.time is entry s.time - 1
      if (i < 0 || i >= n) continue;
      double w = demo_waveform(units[u], j * ms_per_sample);
      for (int32_t k = 0; k < demo_channels; ++k) uv[size_t(k)][size_t(i)] += gain[u][size_t(k)] * w;
    }
  }

  TsfContent c;
  c.iformat = 1002;
  c.sampling_frequency = fs;
  c.n_channels = demo_channels;
  c.n_samples = n;
  c.uv_per_bit = uv_per_bit_demo;
  for (int32_t k = 0; k < demo_channels; ++k) {
    c.xy.push_back({int16_t(site_x[size_t(k)]), int16_t(site_y[size_t(k)])});
    c.order.push_back(k + 1);
  }
  for (const Spike& s : spikes) {
    c.spike_time.push_back(s.time);
    c.spike_cluster.push_back(s.unit);
    c.spike_channel.push_back(s.channel);
  }
  std::vector<std::vector<int16_t>> ad(static_cast<size_t>(demo_channels), std::vector<int16_t>(static_cast<size_t>(n)));
  for (int32_t k = 0; k < demo_channels; ++k)
    for (int32_t i = 0; i < n; ++i)
      ad[size_t(k)][size_t(i)] =
          int16_t(std::clamp(std::round(uv[size_t(k)][size_t(i)] / uv_per_bit_demo), -32768.0, 32767.0));
  // Refers to ad without copying it, so ad must live until write_tsf_content returns.
  c.channel_samples = [&ad](int32_t ch) { return ad[size_t(ch - 1)].data(); };
  return write_tsf_content(path, c);
}
