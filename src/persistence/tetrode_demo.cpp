// The sorted tetrode demo recording (see tetrode_demo.h).
#include "persistence/tetrode_demo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/file_writer.h"

namespace {

// Builds the demo file one record at a time: shuffled unit numbers pick a spike shape, per-site
// gains scale it, noise is added, and the rounded values are packed into one reused buffer. The
// shuffle, gaps, jitters and noise all draw from one seeded generator, so adding, removing or
// reordering a draw changes everything after it in the file.
constexpr uint32_t seed = 20270105u;
constexpr int32_t rate = 32000;
constexpr int32_t waveform_samples = 32;
constexpr int32_t header_bytes = 16384;
// 48 bytes ahead of the samples plus 32 samples of 4 sites at 2 bytes each (256) make 304.
constexpr int32_t record_bytes = 304;
constexpr int32_t spikes_per_unit = 150;
constexpr double uv_per_bit = 0.1;
constexpr double noise_uv = 10.0;
constexpr double trough_sample = 17.0;  // 1-based sample of the trough in a waveform

struct TetrodeUnit {
  double x, y, z;  // µm
  double amplitude_uv;
  double trough_sd_ms, rebound_fraction, rebound_delay_ms, rebound_sd_ms;
};

const std::array<TetrodeUnit, 3> units = {{
    {5.0, -42.0, 15.0, 220.0, 0.100, 0.30, 0.40, 0.25},
    {4.0, -43.0, 15.0, 214.0, 0.102, 0.30, 0.40, 0.25},
    {42.0, 6.0, 15.0, 200.0, 0.130, 0.25, 0.50, 0.30},
}};

// The sites as the reader lays a tetrode out.
const std::array<std::array<double, 2>, 4> sites = {{{0.0, -50.0}, {-50.0, 0.0}, {50.0, 0.0}, {0.0, 50.0}}};

// The added half keeps the result strictly between 0 and 1, so gaussian never takes the logarithm
// of 0.
double uniform01(std::mt19937& g) { return (double(g()) + 0.5) / 4294967296.0; }

double gaussian(std::mt19937& g) {
  const double u1 = uniform01(g), u2 = uniform01(g);
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

double bell(double t, double sd) { return std::exp(-0.5 * (t / sd) * (t / sd)); }

// The rebound already lifts the trough at t = 0: for the first unit it adds 0.30 * exp(-1.28),
// about 0.08, leaving about -0.92 of the gain.
double waveform(const TetrodeUnit& u, double t_ms) {
  return -bell(t_ms, u.trough_sd_ms) + u.rebound_fraction * bell(t_ms - u.rebound_delay_ms, u.rebound_sd_ms);
}

void put_le(std::string& b, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + size_t(i)] = char((v >> (8 * i)) & 0xFFu);
}

}  // namespace

bool write_tetrode_demo_recording(const std::string& path, int64_t moved_by_us, int64_t later_half_by_us) {
  std::mt19937 gen(seed);
  std::vector<int32_t> order;
  for (int32_t u = 1; u <= int32_t(units.size()); ++u)
    for (int32_t i = 0; i < spikes_per_unit; ++i) order.push_back(u);
  std::shuffle(order.begin(), order.end(), gen);

  std::string header(size_t(header_bytes), '\0');
  // Rate, record size, waveform length and volts per bit are repeated here as text and must change
  // together with the constants above.
  const std::string text =
      "######## Neuralynx Data File Header\r\n"
      "-FileType Spike\r\n"
      "-RecordSize 304\r\n"
      "-SamplingFrequency 32000\r\n"
      "-ADBitVolts 0.0000001 0.0000001 0.0000001 0.0000001\r\n"
      "-WaveformLength 32\r\n"
      "-NumADChannels 4\r\n"
      "\r\n";
  header.replace(0, text.size(), text);

  std::array<std::array<double, 4>, 3> gain{};
  for (size_t u = 0; u < units.size(); ++u)
    for (size_t c = 0; c < 4; ++c) {
      const double dx = sites[c][0] - units[u].x, dy = sites[c][1] - units[u].y;
      const double d = std::sqrt(dx * dx + dy * dy + units[u].z * units[u].z);
      // The gain halves at 40 µm. Unit 1 at site 1: d² = 25 + 64 + 225 = 314, so 220 / 1.196 gives
      // about 184 µV.
      gain[u][c] = units[u].amplitude_uv / (1.0 + (d / 40.0) * (d / 40.0));
    }

  platform::FileWriter out;
  if (!out.open(path) || !out.write(header)) return false;
  uint64_t time_us = 1000000;
  std::string record(size_t(record_bytes), '\0');
  for (size_t r = 0; r < order.size(); ++r) {
    const size_t u = size_t(order[r] - 1);
    time_us += uint64_t(2000.0 + 60000.0 * uniform01(gen));  // 2 to 62 ms apart
    const double jitter = 0.5 * uniform01(gen) - 0.25;     // samples
    std::fill(record.begin(), record.end(), '\0');
    // With 450 records the shift starts at r = 225.
    const uint64_t later = r >= order.size() / 2 ? uint64_t(later_half_by_us) : 0;
    put_le(record, 0, time_us + uint64_t(moved_by_us) + later, 8);
    put_le(record, 8, 0, 4);                   // acquisition channel
    put_le(record, 12, uint64_t(order[r]), 4);  // cell number
    for (int32_t s = 1; s <= waveform_samples; ++s) {
      const double t_ms = (double(s) - trough_sample - jitter) * 1000.0 / double(rate);
      for (size_t c = 0; c < 4; ++c) {
        const double uv = gain[u][c] * waveform(units[u], t_ms) + noise_uv * gaussian(gen);
        const int64_t v = int64_t(std::clamp(std::round(uv / uv_per_bit), -32768.0, 32767.0));
        // The four sites are interleaved within each sample: sample 17 of the third site goes to
        // 48 + 128 + 4 = 180, and the last value ends at byte 304.
        put_le(record, size_t(48 + 8 * (s - 1) + 2 * int32_t(c)), uint64_t(v) & 0xFFFFu, 2);
      }
    }
    if (!out.write(record)) return false;
  }
  return out.commit();
}
