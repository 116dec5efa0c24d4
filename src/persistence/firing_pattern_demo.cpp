// The sorted firing-pattern demo recording (see firing_pattern_demo.h).
#include "persistence/firing_pattern_demo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "persistence/demo_recording.h"
#include "persistence/tsf_file.h"

namespace {

// The one generator feeds trains and noise in turn, so adding, removing or reordering a draw
// changes everything after it.
constexpr uint32_t seed = 20261214u;
constexpr float uv_per_bit_demo = 0.25f;
constexpr double noise_uv = 10.0;
constexpr std::array<double, firing_pattern_demo_channels> site_y_um = {0.0, 50.0};

// x, y, z (µm), amplitude (µV), trough s.d. (ms), rebound fraction, delay
// and s.d. (ms); the rate is not used (the trains are built below).
const std::array<DemoUnit, 4> units = {{
    {10.0, 5.0, 15.0, 200.0, 0.105, 0.30, 0.45, 0.30, 0.0},
    {-10.0, 45.0, 20.0, 170.0, 0.120, 0.28, 0.50, 0.32, 0.0},
    {15.0, 25.0, 10.0, 150.0, 0.140, 0.25, 0.55, 0.34, 0.0},
    {-15.0, -10.0, 15.0, 230.0, 0.160, 0.22, 0.65, 0.36, 0.0},
}};

// The half step keeps the result strictly between 0 and 1, so the logarithms below never see zero.
double uniform01(std::mt19937& g) { return (double(g()) + 0.5) / 4294967296.0; }
double exponential(std::mt19937& g, double rate) { return -std::log(uniform01(g)) / rate; }
// Box-Muller transform: two uniform draws give one standard normal value, and the second value
// they could give is not used.
double gaussian(std::mt19937& g) {
  const double u1 = uniform01(g), u2 = uniform01(g);
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

struct Spike {
  double t;  // seconds
  int32_t unit;
};

std::vector<Spike> build_trains(std::mt19937& g, double t0, double t1) {
  std::vector<Spike> s;
  // Unit 1 fires at random with a 1.5 ms dead time: the mean interval is 1.5 + 166.7 ms, about 5.9
  // spikes per second.
  for (double t = t0 + exponential(g, 6.0); t < t1; t += 0.0015 + exponential(g, 6.0)) s.push_back({t, 1});
  // Summing two exponential waits makes very short intervals rare; the mean is 2/16 s, or 8 spikes
  // per second.
  for (double t = t0 + exponential(g, 16.0); t < t1; t += exponential(g, 16.0) + exponential(g, 16.0)) s.push_back({t, 2});
  // Unit 3 fires bursts of 2 to 5 spikes, 3 to 6 ms apart. The next burst is timed from this one's
  // start, at least 50 ms on; a burst spans at most 24 ms, so bursts cannot overlap.
  for (double t = t0 + exponential(g, 0.8); t < t1; t += 0.05 + exponential(g, 0.8)) {
    const int n = 2 + int(uniform01(g) * 4.0);
    double b = t;
    for (int i = 0; i < n && b < t1; ++i, b += 0.003 + 0.003 * uniform01(g)) s.push_back({b, 3});
  }
  // Unit 4 follows an 8 Hz rhythm: each cycle has a 0.6 chance of a spike, with 8 ms s.d. of
  // jitter around its centre.
  for (double c = t0 + 0.0625; c < t1; c += 0.125) {
    if (uniform01(g) >= 0.6) continue;
    const double t = c + 0.008 * gaussian(g);
    if (t > t0 && t < t1) s.push_back({t, 4});
  }
  // The trains were appended unit by unit, so they are merged into time order here; on equal times
  // the lower unit stays first.
  std::stable_sort(s.begin(), s.end(), [](const Spike& a, const Spike& b) { return a.t < b.t; });
  return s;
}

}  // namespace

bool write_firing_pattern_demo(const std::string& path) {
  const int32_t fs = firing_pattern_demo_frequency;
  const int32_t n = fs * firing_pattern_demo_seconds;
  constexpr int32_t nc = firing_pattern_demo_channels;
  std::mt19937 gen(seed);
  // The 10 ms margins leave room for the whole waveform, 1 ms before to 3 ms after the trough, at
  // both ends.
  const std::vector<Spike> spikes = build_trains(gen, 0.01, double(firing_pattern_demo_seconds) - 0.01);

  std::array<std::array<double, nc>, 4> gain{};
  std::array<int32_t, 4> nearest{};
  for (std::size_t u = 0; u < units.size(); ++u) {
    double best = 1e30;
    for (int32_t k = 0; k < nc; ++k) {
      const double dx = units[u].x_um, dy = site_y_um[std::size_t(k)] - units[u].y_um, dz = units[u].z_um;
      const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
      // Amplitude halves at 40 µm. Unit 1 is 18.7 µm from the first site, so it gets 200 / 1.219,
      // about 164 µV there.
      gain[u][std::size_t(k)] = units[u].amplitude_uv / (1.0 + (d / 40.0) * (d / 40.0));
      // The strict comparison gives a tie to the lower channel: unit 3, midway between the sites,
      // is assigned channel 1.
      if (d < best) best = d, nearest[u] = k + 1;
    }
  }
  // Waveforms from 1 ms before the trough to 3 ms after it, sampled once per unit.
  const int32_t before = fs / 1000, after = 3 * fs / 1000;
  std::array<std::vector<double>, 4> shape;
  for (std::size_t u = 0; u < units.size(); ++u)
    for (int32_t j = -before; j <= after; ++j) shape[u].push_back(demo_waveform(units[u], j * 1000.0 / fs));

  std::vector<std::vector<int16_t>> ad(static_cast<std::size_t>(nc), std::vector<int16_t>(static_cast<std::size_t>(n)));
  std::vector<float> uv(static_cast<std::size_t>(n));
  for (int32_t k = 0; k < nc; ++k) {
    for (float& v : uv) v = float(noise_uv * gaussian(gen));
    for (const Spike& s : spikes) {
      const std::size_t u = std::size_t(s.unit - 1);
      // Truncated just as for spike_time below; the two must agree, or the listed times would miss
      // the troughs.
      const int64_t centre = int64_t(s.t * fs);  // entry of the trough's sample
      for (int32_t j = -before; j <= after; ++j) {
        const int64_t i = centre + j;
        if (i < 0 || i >= n) continue;
        uv[std::size_t(i)] += float(gain[u][std::size_t(k)] * shape[u][std::size_t(j + before)]);
      }
    }
    for (int32_t i = 0; i < n; ++i)
      ad[std::size_t(k)][std::size_t(i)] =
          int16_t(std::clamp(std::round(double(uv[std::size_t(i)]) / uv_per_bit_demo), -32768.0, 32767.0));
  }

  TsfContent c;
  c.iformat = 1002;
  c.sampling_frequency = fs;
  c.n_channels = nc;
  c.n_samples = n;
  c.uv_per_bit = uv_per_bit_demo;
  for (int32_t k = 0; k < nc; ++k) {
    c.xy.push_back({0, int16_t(site_y_um[std::size_t(k)])});
    c.order.push_back(k + 1);
  }
  for (const Spike& s : spikes) {
    c.spike_time.push_back(int32_t(s.t * fs) + 1);  // 1-based sample of the trough
    c.spike_cluster.push_back(s.unit);
    c.spike_channel.push_back(nearest[std::size_t(s.unit - 1)]);
  }
  // The pointer leads into ad, captured by reference, so ad must stay alive and unresized until
  // the write returns.
  c.channel_samples = [&ad](int32_t ch) { return ad[std::size_t(ch - 1)].data(); };
  return write_tsf_content(path, c);
}
