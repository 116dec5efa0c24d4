// The probe and sorted demo recordings (see demo_variants.h).
//
// Probe: the background activity of a site is the sum of many sources
// placed on a grid around the probe, each weighted by exp(-d / 50 µm) with
// d its distance from the site, plus noise of the site's own of about two
// thirds the shared power. Two sites therefore share less of their signal
// the farther apart they are, and no two distinct sites correlate above
// about 0.7. The sources are slowly varying (a one-pole low-pass of white
// noise) as background activity is.
#include "persistence/demo_variants.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "numerics/file_names.h"
#include "persistence/demo_recording.h"
#include "persistence/tsf_file.h"
#include "platform/file_writer.h"

namespace {

constexpr uint32_t probe_seed = 5112u;
constexpr double source_space_um = 50.0;   // decay length of a source's weight
constexpr double source_depth_um = 20.0;   // distance of the source grid from the probe's face
constexpr double own_noise_fraction = 0.65;  // a site's own noise power / its shared power
constexpr double site_signal_uv = 15.0;    // s.d. of a site's signal

double uniform01(std::mt19937& g) { return (double(g()) + 0.5) / 4294967296.0; }

// Gaussian deviates by the Box-Muller transform, both of each pair used.
class Gaussian {
 public:
  explicit Gaussian(std::mt19937& g) : g_(g) {}
  double operator()() {
    if (have_spare_) {
      have_spare_ = false;
      return spare_;
    }
    const double r = std::sqrt(-2.0 * std::log(uniform01(g_))), phi = 6.283185307179586 * uniform01(g_);
    spare_ = r * std::sin(phi);
    have_spare_ = true;
    return r * std::cos(phi);
  }

 private:
  std::mt19937& g_;
  bool have_spare_ = false;
  double spare_ = 0.0;
};

int16_t to_ad(double uv, float uv_per_bit) {
  return int16_t(std::clamp(std::round(uv / uv_per_bit), -32767.0, 32767.0));
}

}  // namespace

void probe_demo_site_position(int32_t channel, double& x_um, double& y_um) {
  const int32_t k = channel - 1;
  x_um = (k % 2) * 30.0;
  y_um = (k / 2) * 25.0;
}

bool write_probe_demo_recording(const std::string& path) {
  const int32_t n = probe_demo_sampling_frequency * probe_demo_seconds;
  const int32_t nc = probe_demo_channels;
  const size_t n_sites = size_t(nc), n_points = size_t(n);
  std::mt19937 gen(probe_seed);
  Gaussian next_gaussian(gen);

  // Sources on a grid 25 µm apart, reaching 50 to 75 µm beyond the probe.
  struct Source { double x, y; };
  std::vector<Source> sources;
  for (double y = -75.0; y <= 31 * 25.0 + 75.0; y += 25.0)
    for (double x = -50.0; x <= 80.0; x += 25.0) sources.push_back({x, y});

  std::vector<std::vector<double>> weight(n_sites);  // per site, per source
  std::vector<double> shared_power(n_sites, 0.0);
  for (int32_t c = 0; c < nc; ++c) {
    double x = 0, y = 0;
    probe_demo_site_position(c + 1, x, y);
    for (const Source& s : sources) {
      const double d = std::sqrt((x - s.x) * (x - s.x) + (y - s.y) * (y - s.y) + source_depth_um * source_depth_um);
      const double w = std::exp(-d / source_space_um);
      weight[size_t(c)].push_back(w);
      shared_power[size_t(c)] += w * w;
    }
  }

  std::vector<std::vector<double>> uv(n_sites, std::vector<double>(n_points, 0.0));
  // Each source: unit-variance low-passed noise, added to every site with
  // a weight worth adding.
  const double pole = 0.9, gain = std::sqrt(1.0 - pole * pole);
  std::vector<double> s(n_points);
  for (size_t m = 0; m < sources.size(); ++m) {
    double v = next_gaussian();
    for (int32_t i = 0; i < n; ++i) {
      v = pole * v + gain * next_gaussian();
      s[size_t(i)] = v;
    }
    for (int32_t c = 0; c < nc; ++c) {
      const double w = weight[size_t(c)][m];
      if (w < 1e-3) continue;
      double* row = uv[size_t(c)].data();
      for (int32_t i = 0; i < n; ++i) row[i] += w * s[size_t(i)];
    }
  }
  for (int32_t c = 0; c < nc; ++c) {
    const double own = std::sqrt(own_noise_fraction * shared_power[size_t(c)]) *
                       (c + 1 == probe_demo_loud_channel ? 8.0 : 1.0);
    const double scale = site_signal_uv / std::sqrt((1.0 + own_noise_fraction) * shared_power[size_t(c)]);
    for (int32_t i = 0; i < n; ++i) {
      double& v = uv[size_t(c)][size_t(i)];
      v = (v + own * next_gaussian()) * scale;
    }
  }
  // The shorted pair: both sites carry the mean of their two signals.
  for (int32_t i = 0; i < n; ++i) {
    double& a = uv[size_t(probe_demo_shorted_a - 1)][size_t(i)];
    double& b = uv[size_t(probe_demo_shorted_b - 1)][size_t(i)];
    a = b = 0.5 * (a + b);
  }

  std::vector<std::vector<int16_t>> ad(n_sites, std::vector<int16_t>(n_points));
  for (int32_t c = 0; c < nc; ++c)
    for (int32_t i = 0; i < n; ++i) ad[size_t(c)][size_t(i)] = to_ad(uv[size_t(c)][size_t(i)], probe_demo_uv_per_bit);

  TsfContent content;
  content.iformat = 1002;
  content.sampling_frequency = probe_demo_sampling_frequency;
  content.n_channels = nc;
  content.n_samples = n;
  content.uv_per_bit = probe_demo_uv_per_bit;
  for (int32_t c = 1; c <= nc; ++c) {
    // The file's geometry exchanges the positions of two sites.
    const int32_t at = c == probe_demo_exchanged_a   ? probe_demo_exchanged_b
                       : c == probe_demo_exchanged_b ? probe_demo_exchanged_a
                                                     : c;
    double x = 0, y = 0;
    probe_demo_site_position(at, x, y);
    content.xy.push_back({int16_t(x), int16_t(y)});
    content.order.push_back(c);
  }
  content.channel_samples = [&ad](int32_t ch) { return ad[size_t(ch - 1)].data(); };
  if (!write_tsf_content(path, content)) return false;

  const std::string annotations =
      "Stage Time\n"
      "W  00:00:00\n"
      "N1 00:00:02\n"
      "N2 00:00:04\n"
      "N3 00:00:06\n";
  std::string error;
  return platform::write_file(replace_file_extension(path, ".txt"), annotations, error);
}

bool write_sorted_demo_recording(const std::string& path) {
  TsfContent content;
  std::vector<std::vector<int16_t>> samples;
  build_demo_content(content, samples);
  // Each test spike's time is its trough's sample: the event goes a known
  // number of samples before it, in the unit's cluster.
  content.iformat = 1002;
  for (int32_t& t : content.spike_time) t -= sorted_demo_trough_shift;
  for (int32_t c = 1; c <= content.n_channels; ++c) content.order.push_back(c);
  return write_tsf_content(path, content);
}

bool write_sorting_demo_recording(const std::string& path) {
  SyntheticProbeRecording r;
  r.sampling_frequency = sorting_demo_sampling_frequency;
  r.seconds = sorting_demo_seconds;
  r.seed = 36036u;
  r.stream_per_unit = true;
  // The polytrode test recording's layout: two staggered columns 30 µm
  // apart at 25 µm pitch.
  r.sites = probe_sites(sorting_demo_channels, polytrode_test_site_position);
  // x, y, z (µm), amplitude (µV), trough s.d. (ms), rebound fraction, delay
  // and s.d. (ms), rate (Hz). Trough widths at half depth 0.25-0.32 ms.
  r.units = {
      {15.0, 56.25, 12.0, 190.0, 0.110, 0.30, 0.45, 0.30, 12.0},  // midway between sites 5 (0, 50) and 6 (30, 62.5)
      {6.0, 126.0, 12.0, 210.0, 0.115, 0.30, 0.48, 0.30, 11.0},   // beside site 11 (0, 125)
      {6.0, 126.0, 14.0, 150.0, 0.120, 0.28, 0.50, 0.31, 12.0},   // the same place, smaller
      {17.31, 167.79, 12.0, 155.0, 0.120, 0.25, 0.55, 0.32, 7.5},  // 2.5 µm to the site-14 side of the midpoint
      {12.69, 169.71, 12.0, 140.0, 0.135, 0.24, 0.58, 0.33, 7.5},  // of sites 14 (30, 162.5) and 15 (0, 175)
      {4.0, 24.0, 10.0, 170.0, 0.105, 0.32, 0.44, 0.29, 12.0},    // by site 3 (0, 25), drifting
      {4.0, 80.0, 12.0, 150.0, 0.115, 0.30, 0.46, 0.30, 11.0},    // by site 7 (0, 75)
      {4.0, 81.0, 12.0, 128.0, 0.122, 0.28, 0.50, 0.32, 11.0},    // 1 µm from it, a little smaller and wider
      {16.38, 218.17, 12.0, 155.0, 0.120, 0.25, 0.55, 0.32, 7.0},  // 1.5 µm to the site-18 side of the midpoint
      {13.62, 219.33, 12.0, 140.0, 0.135, 0.24, 0.58, 0.33, 7.0},  // of sites 18 (30, 212.5) and 19 (0, 225)
  };
  r.amplitude_drift.assign(r.units.size(), 0.0);
  r.amplitude_drift[5] = 0.2;
  return write_synthetic_probe_recording(path, r);
}
