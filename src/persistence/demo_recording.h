// A synthetic demo recording: a 16-channel polytrode record with a few
// units of known spike times in Gaussian noise, saved as a test-spike file
// with its ground-truth spikes, for first runs and tests; and the longer
// 64-channel probe beside it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct TsfContent;

constexpr int32_t demo_channels = 16;
constexpr int32_t demo_sampling_frequency = 20000;
constexpr int32_t demo_seconds = 30;
constexpr int32_t demo_units = 6;
constexpr double demo_noise_uv = 10.0;       // s.d. of the Gaussian noise on every site
constexpr double demo_site_pitch_um = 50.0;  // along each column; the columns are 50 µm apart

// One unit of the demo: where it sits, how it looks and how often it fires.
// The waveform at distance d (µm, in three dimensions) from the unit is
// amplitude_uv / (1 + (d / 40)²) times the unit's shape: a Gaussian trough
// of s.d. trough_sd_ms and a smaller, slower Gaussian rebound
// (rebound_fraction of the trough's depth, s.d. rebound_sd_ms, peaking
// rebound_delay_ms after the trough).
struct DemoUnit {
  double x_um, y_um, z_um;  // z: distance from the probe's face
  double amplitude_uv;
  double trough_sd_ms;
  double rebound_fraction;
  double rebound_delay_ms;
  double rebound_sd_ms;
  double rate_hz;
};

// Unit k of the demo's test spikes (cluster k) is entry k - 1. What the
// sort meets: unit 1 sits on site 3; unit 2 midway between sites 5 and 6
// (its spikes are found on both); units 3 and 4 at one place by site 9
// with different shapes and sizes (one cluster of that site holds both);
// units 5 and 6 are neighbours by sites 12 and 13 with similar shapes.
extern const std::array<DemoUnit, demo_units> demo_unit_table;

// Position of site (channel) k = 1..16 (or 64): two columns, x = 0 and
// 50 µm, the second offset by half a pitch.
void demo_site_position(int32_t channel, double& x_um, double& y_um);

// The unit's waveform (µV per µV of amplitude) at t ms from its trough.
double demo_waveform(const DemoUnit& unit, double t_ms);

// The longer probe: 64 sites in the demo's two staggered columns, 10 s at
// the demo's rate, four units along its first 400 µm and three copies of
// them further down (400, 800 and 1200 µm lower, each copy a little
// smaller and slower-firing), sixteen units in all.
constexpr int32_t long_probe_channels = 64;
constexpr int32_t long_probe_seconds = 10;
extern const std::array<DemoUnit, 4> long_probe_unit_table;

// The units of a demo of 16 or 64 channels: the 16-channel demo has the
// units of demo_unit_table, the 64-channel one those of
// long_probe_unit_table and their three copies.
std::vector<DemoUnit> demo_units_for(int32_t channels);

// Writes the demo recording to `path`: with 16 channels, format 1001 with
// its test spikes (each spike's time is its trough's sample, its channel
// the site nearest the unit), 30 s; for channels = 64 the longer probe
// (format 1002, whose spikes open as events clustered by unit). The same
// file results on every call. False when the file cannot be written or
// channels is neither 16 nor 64.
bool write_demo_recording(const std::string& path, int32_t channels = demo_channels);
// The 16-channel demo recording's content with its samples, which
// `samples` holds (channel k - 1, samples 1..n) while `content` is used.
void build_demo_content(TsfContent& content, std::vector<std::vector<int16_t>>& samples);

// A larger test recording for accuracy runs: a two-column polytrode of 32
// sites (25 µm pitch, the columns 30 µm apart, the second offset by half a
// pitch), 30 kHz, 60 s, 12 units of the demo's waveform family placed along
// the probe at 10-40 µm from its face, amplitudes 90-260 µV, troughs
// 0.2-0.4 ms wide at half depth, rates 3-15 Hz, and Gaussian noise of
// demo_noise_uv on every site; the ground-truth spikes are stored as the
// file's test spikes. The table of units is fixed, so the same file
// results on every call. False when the file cannot be written.
constexpr int32_t polytrode_test_channels = 32;
constexpr int32_t polytrode_test_units = 12;
constexpr int32_t polytrode_test_seconds = 60;
constexpr int32_t polytrode_test_sampling_frequency = 30000;
extern const std::array<DemoUnit, polytrode_test_units> polytrode_test_unit_table;
void polytrode_test_site_position(int32_t channel, double& x_um, double& y_um);
bool write_polytrode_test_recording(const std::string& path);

// A test recording of the demo's waveform family on any site layout:
// format 1001 at sampling_frequency for `seconds`, every unit firing at
// random (2 ms refractory period plus exponential intervals at its rate),
// its waveform scaled by amplitude_uv / (1 + (d / 40 µm)²) on each site,
// Gaussian noise of demo_noise_uv, the ground-truth spikes (trough sample,
// nearest site) stored as the file's test spikes. amplitude_drift[u], when
// given, lets unit u + 1 grow linearly from (1 - drift) of its amplitude at
// the start to its full amplitude at the end (an electrode drifting
// towards the cell). The random generator is seeded with `seed`: the same
// file results on every call. False when the file cannot be written or the
// layout has more than 56 sites.
struct SyntheticProbeRecording {
  int32_t sampling_frequency = 20000;
  int32_t seconds = 10;
  uint32_t seed = 1;
  std::vector<std::pair<double, double>> sites;  // x, y (µm) of channel k + 1
  std::vector<DemoUnit> units;
  std::vector<double> amplitude_drift;
  // Each unit's spike train from a generator of its own (seeded from seed
  // and the unit's number), so that one unit's rate leaves the others'
  // spikes and the noise as they were.
  bool stream_per_unit = false;
};
bool write_synthetic_probe_recording(const std::string& path, const SyntheticProbeRecording& r);
// The same recording's content, with its samples in `samples` (channel
// k - 1) while `content` is used. False (content unset) on the layouts
// the writer refuses.
bool build_synthetic_probe_content(const SyntheticProbeRecording& r, TsfContent& content,
                                   std::vector<std::vector<int16_t>>& samples);
// The sites of channels 1..channels of a layout, placed by its rule.
std::vector<std::pair<double, double>> probe_sites(int32_t channels, void (*position)(int32_t, double&, double&));
