// The synthetic demo recording. Sixteen sites in two staggered columns
// 50 µm apart, 30 s at 20 kHz. Six units, each at its own place beside the
// probe with its own waveform, fire at random times with a 2 ms refractory
// period; every site sees a unit's waveform scaled down with its distance
// from the unit, on top of Gaussian noise of 10 µV. The waveforms are
// shaped like extracellular cortical spikes: a trough 0.2-0.4 ms wide at
// half its depth, then a smaller and slower positive rebound. The units
// are large enough for the default detection to find nearly every spike,
// fire often enough over the record for each to make a cluster larger
// than the default minimum size, and lie so that the automatic sort both
// merges (a unit between two sites) and splits (two units at one place).
// The random generator is seeded with a fixed value and sampled through
// our own transforms, so the file is the same on every machine and run.
#include "persistence/demo_recording.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "persistence/tsf_file.h"

// x, y, z (µm), amplitude (µV), trough s.d. (ms), rebound fraction, delay
// and s.d. (ms), rate (Hz). Trough widths at half depth 0.22 to 0.34 ms;
// each unit's trough on its nearest site 140-250 µV deep.
const std::array<DemoUnit, demo_units> demo_unit_table = {{
    {0.0, 50.0, 0.0, 260.0, 0.100, 0.30, 0.45, 0.30, 6.0},     // on site 3 (0, 50)
    {25.0, 112.0, 10.0, 330.0, 0.120, 0.28, 0.50, 0.30, 8.0},  // midway between sites 5 (0, 100) and 6 (50, 125)
    {8.0, 205.0, 15.0, 320.0, 0.100, 0.32, 0.42, 0.28, 7.0},   // by site 9 (0, 200), narrow and large
    {8.0, 205.0, 15.0, 180.0, 0.150, 0.22, 0.60, 0.35, 9.0},   // the same place, wide and smaller
    {45.0, 280.0, 12.0, 270.0, 0.110, 0.30, 0.45, 0.30, 5.0},  // by site 12 (50, 275)
    {5.0, 305.0, 12.0, 250.0, 0.130, 0.25, 0.55, 0.32, 7.0},   // by site 13 (0, 300), 47 µm from unit 5
}};

// The long probe's four units (x, y, z, amplitude, shape, rate as above).
// Trough widths at half depth, with the rebound's tail: 0.23, 0.29, 0.24
// and 0.35 ms; unit 2 sits on site 8.
const std::array<DemoUnit, 4> long_probe_unit_table = {{
    {10.0, 80.0, 15.0, 180.0, 0.105, 0.30, 0.45, 0.30, 8.0},
    {50.0, 175.0, 0.0, 140.0, 0.130, 0.25, 0.55, 0.32, 12.0},
    {-10.0, 270.0, 20.0, 220.0, 0.110, 0.35, 0.42, 0.26, 5.0},
    {35.0, 330.0, 10.0, 150.0, 0.155, 0.22, 0.65, 0.35, 15.0},
}};

namespace {

constexpr uint32_t demo_seed = 20261212u;
constexpr float demo_uv_per_bit = 0.25f;

double uniform01(std::mt19937& g) { return (double(g()) + 0.5) / 4294967296.0; }

double gaussian(std::mt19937& g) {
  double u1 = uniform01(g), u2 = uniform01(g);
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

double gauss(double t, double sd) { return std::exp(-0.5 * (t / sd) * (t / sd)); }

double distance_um(const DemoUnit& u, double x, double y) {
  return std::sqrt((x - u.x_um) * (x - u.x_um) + (y - u.y_um) * (y - u.y_um) + u.z_um * u.z_um);
}

}  // namespace

void demo_site_position(int32_t channel, double& x_um, double& y_um) {
  int32_t k = channel - 1;
  x_um = (k % 2) * 50.0;
  y_um = (k / 2) * demo_site_pitch_um + (k % 2) * demo_site_pitch_um / 2.0;
}

double demo_waveform(const DemoUnit& u, double t_ms) {
  return -gauss(t_ms, u.trough_sd_ms) + u.rebound_fraction * gauss(t_ms - u.rebound_delay_ms, u.rebound_sd_ms);
}

std::vector<DemoUnit> demo_units_for(int32_t channels) {
  if (channels != long_probe_channels) return {demo_unit_table.begin(), demo_unit_table.end()};
  std::vector<DemoUnit> units(long_probe_unit_table.begin(), long_probe_unit_table.end());
  for (int32_t copy = 1; copy <= 3; ++copy)
    for (const DemoUnit& u : long_probe_unit_table) {
      DemoUnit v = u;
      v.y_um += 400.0 * copy;
      v.amplitude_uv *= 1.0 - 0.05 * copy;
      v.rate_hz *= 1.0 - 0.15 * copy;
      units.push_back(v);
    }
  return units;
}

namespace {

// The long probe: the noise of every site first, then each unit's spike
// train and waveforms, all from one generator.
void build_long_probe_content(TsfContent& c, std::vector<std::vector<int16_t>>& ad) {
  const int32_t n_sites = long_probe_channels;
  const std::vector<DemoUnit> unit_list = demo_units_for(long_probe_channels);
  const int32_t n_units = int32_t(unit_list.size());
  const int32_t n = demo_sampling_frequency * long_probe_seconds;
  const double ms_per_sample = 1000.0 / demo_sampling_frequency;
  std::mt19937 gen(demo_seed);

  c = TsfContent{};
  // Format 1001 holds the positions of 56 sites: the long probe is written
  // as 1002, whose items are events (the spikes, clustered by unit).
  c.iformat = 1002;
  for (int32_t k = 1; k <= n_sites; ++k) c.order.push_back(k);
  c.sampling_frequency = demo_sampling_frequency;
  c.n_channels = n_sites;
  c.n_samples = n;
  c.uv_per_bit = demo_uv_per_bit;
  std::vector<double> site_x(n_sites), site_y(n_sites);
  for (int32_t k = 0; k < n_sites; ++k) {
    demo_site_position(k + 1, site_x[size_t(k)], site_y[size_t(k)]);
    c.xy.push_back({int16_t(site_x[size_t(k)]), int16_t(site_y[size_t(k)])});
  }

  std::vector<std::vector<double>> uv(n_sites, std::vector<double>(std::size_t(n)));
  for (auto& row : uv)
    for (double& v : row) v = demo_noise_uv * gaussian(gen);

  // Spike trains, then their waveforms added to every site. The window
  // runs from 1 ms before the trough to 4 ms after it, where every shape
  // of the table has returned to zero.
  struct Spike { int32_t time, unit, channel; };
  std::vector<Spike> spikes;
  const int32_t margin = demo_sampling_frequency / 500;  // 2 ms clear of both ends
  for (int32_t u = 0; u < n_units; ++u) {
    const DemoUnit& du = unit_list[size_t(u)];
    int32_t nearest = 0;
    double best = 1e30;
    for (int32_t k = 0; k < n_sites; ++k) {
      double d = distance_um(du, site_x[size_t(k)], site_y[size_t(k)]);
      if (d < best) best = d, nearest = k;
    }
    std::vector<double> gain(n_sites);
    for (int32_t k = 0; k < n_sites; ++k) {
      double d = distance_um(du, site_x[size_t(k)], site_y[size_t(k)]);
      gain[size_t(k)] = du.amplitude_uv / (1.0 + (d / 40.0) * (d / 40.0));
    }
    std::vector<double> shape;
    for (int32_t j = -margin / 2; j < margin * 2; ++j) shape.push_back(demo_waveform(du, j * ms_per_sample));
    double t = margin;
    for (;;) {
      t += demo_sampling_frequency * (0.002 - std::log(uniform01(gen)) / du.rate_hz);
      if (t >= n - margin) break;
      Spike s{int32_t(t), u + 1, nearest + 1};
      spikes.push_back(s);
      for (int32_t k = 0; k < n_sites; ++k)
        for (std::size_t j = 0; j < shape.size(); ++j) {
          int64_t i = int64_t(s.time) - 1 - margin / 2 + int64_t(j);  // sample s.time is entry s.time - 1
          if (i >= 0 && i < n) uv[std::size_t(k)][std::size_t(i)] += gain[size_t(k)] * shape[j];
        }
    }
  }
  std::stable_sort(spikes.begin(), spikes.end(), [](const Spike& a, const Spike& b) { return a.time < b.time; });
  for (const Spike& s : spikes) {
    c.spike_time.push_back(s.time);
    c.spike_cluster.push_back(s.unit);
    c.spike_channel.push_back(s.channel);
  }

  ad.assign(std::size_t(n_sites), std::vector<int16_t>(std::size_t(n)));
  for (int32_t k = 0; k < n_sites; ++k)
    for (int32_t i = 0; i < n; ++i) {
      double v = std::round(uv[std::size_t(k)][std::size_t(i)] / demo_uv_per_bit);
      ad[std::size_t(k)][std::size_t(i)] = int16_t(std::clamp(v, -32768.0, 32767.0));
    }
  c.channel_samples = [&ad](int32_t ch) { return ad[std::size_t(ch - 1)].data(); };
}

}  // namespace

void build_demo_content(TsfContent& c, std::vector<std::vector<int16_t>>& samples) {
  SyntheticProbeRecording r;
  r.sampling_frequency = demo_sampling_frequency;
  r.seconds = demo_seconds;
  r.seed = demo_seed;
  r.stream_per_unit = true;
  r.sites = probe_sites(demo_channels, demo_site_position);
  r.units.assign(demo_unit_table.begin(), demo_unit_table.end());
  build_synthetic_probe_content(r, c, samples);
}

bool write_demo_recording(const std::string& path, int32_t channels) {
  if (channels != demo_channels && channels != long_probe_channels) return false;
  TsfContent c;
  std::vector<std::vector<int16_t>> samples;
  if (channels == long_probe_channels)
    build_long_probe_content(c, samples);
  else
    build_demo_content(c, samples);
  return write_tsf_content(path, c);
}

// x, y, z (µm), amplitude (µV), trough s.d. (ms), rebound fraction, delay
// and s.d. (ms), rate (Hz). Trough widths at half depth from 0.22 to 0.36 ms.
const std::array<DemoUnit, polytrode_test_units> polytrode_test_unit_table = {{
    {5.0, 20.0, 15.0, 200.0, 0.100, 0.30, 0.45, 0.30, 8.0},
    {25.0, 60.0, 20.0, 150.0, 0.130, 0.25, 0.55, 0.32, 12.0},
    {0.0, 95.0, 10.0, 240.0, 0.110, 0.35, 0.42, 0.26, 5.0},
    {30.0, 130.0, 25.0, 120.0, 0.150, 0.22, 0.65, 0.35, 15.0},
    {10.0, 170.0, 15.0, 180.0, 0.095, 0.28, 0.40, 0.28, 10.0},
    {20.0, 205.0, 30.0, 110.0, 0.140, 0.20, 0.60, 0.34, 6.0},
    {-5.0, 240.0, 20.0, 260.0, 0.105, 0.32, 0.45, 0.30, 4.0},
    {35.0, 275.0, 12.0, 160.0, 0.120, 0.26, 0.50, 0.30, 9.0},
    {15.0, 310.0, 25.0, 130.0, 0.145, 0.24, 0.62, 0.33, 14.0},
    {0.0, 345.0, 15.0, 210.0, 0.100, 0.30, 0.44, 0.28, 7.0},
    {30.0, 375.0, 35.0, 100.0, 0.135, 0.22, 0.58, 0.32, 11.0},
    {10.0, 395.0, 10.0, 190.0, 0.115, 0.28, 0.48, 0.30, 3.0},
}};

void polytrode_test_site_position(int32_t channel, double& x_um, double& y_um) {
  const int32_t k = channel - 1;
  x_um = (k % 2) * 30.0;
  y_um = (k / 2) * 25.0 + (k % 2) * 12.5;
}

bool write_polytrode_test_recording(const std::string& path) {
  SyntheticProbeRecording r;
  r.sampling_frequency = polytrode_test_sampling_frequency;
  r.seconds = polytrode_test_seconds;
  r.seed = demo_seed + 1;
  r.sites = probe_sites(polytrode_test_channels, polytrode_test_site_position);
  r.units.assign(polytrode_test_unit_table.begin(), polytrode_test_unit_table.end());
  return write_synthetic_probe_recording(path, r);
}

std::vector<std::pair<double, double>> probe_sites(int32_t channels, void (*position)(int32_t, double&, double&)) {
  std::vector<std::pair<double, double>> sites;
  for (int32_t k = 1; k <= channels; ++k) {
    double x = 0.0, y = 0.0;
    position(k, x, y);
    sites.push_back({x, y});
  }
  return sites;
}

bool write_synthetic_probe_recording(const std::string& path, const SyntheticProbeRecording& r) {
  TsfContent c;
  std::vector<std::vector<int16_t>> samples;
  return build_synthetic_probe_content(r, c, samples) && write_tsf_content(path, c);
}

bool build_synthetic_probe_content(const SyntheticProbeRecording& r, TsfContent& c,
                                   std::vector<std::vector<int16_t>>& ad) {
  const int32_t fs = r.sampling_frequency;
  const int32_t n = fs * r.seconds;
  const int32_t nc = int32_t(r.sites.size());
  const int32_t n_units = int32_t(r.units.size());
  if (fs < 1000 || n < 1 || nc < 1 || nc > tsf_1001_positions) return false;
  const double ms_per_sample = 1000.0 / fs;
  std::mt19937 gen(r.seed);

  c = TsfContent{};
  c.iformat = 1001;
  c.sampling_frequency = fs;
  c.n_channels = nc;
  c.n_samples = n;
  c.uv_per_bit = demo_uv_per_bit;
  for (const auto& [x, y] : r.sites) c.xy.push_back({int16_t(x), int16_t(y)});
  // Spike trains first (a refractory 2 ms plus exponential intervals).
  struct Spike { int32_t time, unit, channel; };
  std::vector<Spike> spikes;
  const int32_t margin = fs / 500;
  for (int32_t u = 0; u < n_units; ++u) {
    const DemoUnit& du = r.units[size_t(u)];
    int32_t nearest = 0;
    double best = 1e30;
    for (int32_t k = 0; k < nc; ++k) {
      const double d = distance_um(du, r.sites[size_t(k)].first, r.sites[size_t(k)].second);
      if (d < best) best = d, nearest = k;
    }
    std::mt19937 own(r.seed + 1000u * uint32_t(u + 1));
    std::mt19937& draws = r.stream_per_unit ? own : gen;
    double t = margin;
    for (;;) {
      t += fs * (0.002 - std::log(uniform01(draws)) / du.rate_hz);
      if (t >= n - 2 * margin) break;
      spikes.push_back({int32_t(t), u + 1, nearest + 1});
    }
  }
  std::stable_sort(spikes.begin(), spikes.end(), [](const Spike& a, const Spike& b) { return a.time < b.time; });
  for (const Spike& s : spikes) {
    c.spike_time.push_back(s.time);
    c.spike_cluster.push_back(s.unit);
    c.spike_channel.push_back(s.channel);
  }
  // One channel at a time: noise, then every spike's waveform, in A/D units.
  // A unit with an amplitude drift grows linearly from (1 - drift) of its
  // amplitude at the start to its full amplitude at the end.
  std::vector<std::vector<double>> shapes(static_cast<size_t>(n_units));
  for (int32_t u = 0; u < n_units; ++u)
    for (int32_t j = -margin / 2; j < margin * 2; ++j)
      shapes[size_t(u)].push_back(demo_waveform(r.units[size_t(u)], j * ms_per_sample));
  auto drift_factor = [&r, n](int32_t u, int32_t time) {
    const double drift = size_t(u) < r.amplitude_drift.size() ? r.amplitude_drift[size_t(u)] : 0.0;
    return 1.0 - drift * (1.0 - double(time) / double(n));
  };
  ad.assign(static_cast<size_t>(nc), {});
  std::vector<double> uv(static_cast<size_t>(n));
  for (int32_t k = 0; k < nc; ++k) {
    for (double& v : uv) v = demo_noise_uv * gaussian(gen);
    for (const Spike& s : spikes) {
      const DemoUnit& du = r.units[size_t(s.unit - 1)];
      const double d = distance_um(du, r.sites[size_t(k)].first, r.sites[size_t(k)].second);
      const double gain = drift_factor(s.unit - 1, s.time) * du.amplitude_uv / (1.0 + (d / 40.0) * (d / 40.0));
      const std::vector<double>& shape = shapes[size_t(s.unit - 1)];
      for (size_t j = 0; j < shape.size(); ++j) {
        const int64_t i = int64_t(s.time) - 1 - margin / 2 + int64_t(j);
        if (i >= 0 && i < n) uv[size_t(i)] += gain * shape[j];
      }
    }
    ad[size_t(k)].resize(size_t(n));
    for (int32_t i = 0; i < n; ++i)
      ad[size_t(k)][size_t(i)] = int16_t(std::clamp(std::round(uv[size_t(i)] / demo_uv_per_bit), -32768.0, 32767.0));
  }
  c.channel_samples = [&ad](int32_t ch) { return ad[size_t(ch - 1)].data(); };
  return true;
}
