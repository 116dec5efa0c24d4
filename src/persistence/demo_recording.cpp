// The synthetic demo recording. Sixteen sites in two staggered columns
// (spacing 50 µm), 10 s at 20 kHz. Four units, each at a place on the
// probe with its own biphasic waveform, fire at random times with a 2 ms
// refractory period; every site sees a unit's waveform scaled down with
// its distance from the unit, on top of Gaussian noise of 10 µV. The
// random generator is seeded with a fixed value and sampled through our own
// transforms, so the file is the same on every machine and run.
#include "persistence/demo_recording.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "persistence/tsf_file.h"

namespace {

struct DemoUnit {
  double x, y;          // µm
  double amplitude_uv;  // trough depth at the unit's own place
  double width_ms;      // trough half width
  double rate_hz;
};

constexpr DemoUnit demo_unit_table[demo_units] = {
    {0.0, 75.0, 180.0, 0.20, 8.0},
    {50.0, 175.0, 140.0, 0.30, 12.0},
    {0.0, 275.0, 220.0, 0.15, 5.0},
    {50.0, 325.0, 120.0, 0.40, 15.0},
};

constexpr uint32_t demo_seed = 20261212u;
constexpr float demo_uv_per_bit = 0.25f;
constexpr double demo_noise_uv = 10.0;

double uniform01(std::mt19937& g) { return (double(g()) + 0.5) / 4294967296.0; }

double gaussian(std::mt19937& g) {
  double u1 = uniform01(g), u2 = uniform01(g);
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

// Waveform value (µV per µV of amplitude) at t ms from the trough.
double waveform(double t_ms, double width_ms) {
  double trough = -std::exp(-0.5 * (t_ms / width_ms) * (t_ms / width_ms));
  double d = t_ms - 3.0 * width_ms;
  double rebound = 0.35 * std::exp(-0.5 * (d / (2.0 * width_ms)) * (d / (2.0 * width_ms)));
  return trough + rebound;
}

}  // namespace

bool write_demo_recording(const std::string& path) {
  const int32_t n = demo_sampling_frequency * demo_seconds;
  const double ms_per_sample = 1000.0 / demo_sampling_frequency;
  std::mt19937 gen(demo_seed);

  TsfContent c;
  c.iformat = 1001;
  c.sampling_frequency = demo_sampling_frequency;
  c.n_channels = demo_channels;
  c.n_samples = n;
  c.uv_per_bit = demo_uv_per_bit;
  for (int32_t k = 0; k < demo_channels; ++k)
    c.xy.push_back({int16_t((k % 2) * 50), int16_t(50 * k / 2 + (k % 2) * 25)});

  std::vector<std::vector<double>> uv(demo_channels, std::vector<double>(std::size_t(n)));
  for (auto& row : uv)
    for (double& v : row) v = demo_noise_uv * gaussian(gen);

  // Spike trains, then their waveforms added to every site.
  struct Spike { int32_t time, unit, channel; };
  std::vector<Spike> spikes;
  const int32_t margin = demo_sampling_frequency / 500;  // 2 ms clear of both ends
  for (int32_t u = 0; u < demo_units; ++u) {
    const DemoUnit& du = demo_unit_table[u];
    int32_t nearest = 0;
    double best = 1e30;
    for (int32_t k = 0; k < demo_channels; ++k) {
      double d = std::hypot(c.xy[std::size_t(k)].x - du.x, c.xy[std::size_t(k)].y - du.y);
      if (d < best) best = d, nearest = k;
    }
    double t = margin;
    for (;;) {
      t += demo_sampling_frequency * (0.002 - std::log(uniform01(gen)) / du.rate_hz);
      if (t >= n - margin) break;
      spikes.push_back({int32_t(t), u + 1, nearest + 1});
    }
    for (const Spike& s : spikes) {
      if (s.unit != u + 1) continue;
      for (int32_t k = 0; k < demo_channels; ++k) {
        double d = std::hypot(c.xy[std::size_t(k)].x - du.x, c.xy[std::size_t(k)].y - du.y);
        double a = du.amplitude_uv / (1.0 + (d / 40.0) * (d / 40.0));
        for (int32_t j = -margin / 2; j < margin * 2; ++j) {
          int32_t i = s.time - 1 + j;  // sample s.time is entry s.time - 1
          if (i >= 0 && i < n) uv[std::size_t(k)][std::size_t(i)] += a * waveform(j * ms_per_sample, du.width_ms);
        }
      }
    }
  }
  std::stable_sort(spikes.begin(), spikes.end(), [](const Spike& a, const Spike& b) { return a.time < b.time; });
  for (const Spike& s : spikes) {
    c.spike_time.push_back(s.time);
    c.spike_cluster.push_back(s.unit);
    c.spike_channel.push_back(s.channel);
  }

  std::vector<std::vector<int16_t>> ad(demo_channels, std::vector<int16_t>(std::size_t(n)));
  for (int32_t k = 0; k < demo_channels; ++k)
    for (int32_t i = 0; i < n; ++i) {
      double v = std::round(uv[std::size_t(k)][std::size_t(i)] / demo_uv_per_bit);
      ad[std::size_t(k)][std::size_t(i)] = int16_t(std::clamp(v, -32768.0, 32767.0));
    }
  c.channel_samples = [&ad](int32_t ch) { return ad[std::size_t(ch - 1)].data(); };
  return write_tsf_content(path, c);
}
