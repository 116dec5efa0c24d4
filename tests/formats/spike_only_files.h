// The source files of a spike-only .plx export, parsed from their bytes
// at the offsets of their formats (independently of the program's
// readers), and the fields of a written .plx file the tests compare with
// them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "plexon_fixture.h"

namespace spike_only_files {

using plx_fixture::get16;
using plx_fixture::get32;

inline const std::filesystem::path real_nev =
    std::filesystem::path(BW_SHARED_DIR) / "data/formats/blackrock/spec2_3/FileSpec2.3001.nev";

inline uint32_t u32_at(const std::string& b, size_t at) { return uint32_t(get32(b, at)); }

// The spike packets of a .nev, from its bytes: a 336-byte basic header
// whose bytes 332..335 count the 32-byte extended headers after it, the
// size of a packet at byte 16; a packet holds its time stamp (4 bytes), the
// electrode (2), the unit (1), a byte, then its samples.
struct NevWave {
  uint32_t t = 0;
  int32_t electrode = 0;
  int32_t unit = 0;
  std::vector<int16_t> wave;
};
inline std::vector<NevWave> nev_waves(const std::string& b) {
  std::vector<NevWave> out;
  const size_t headers = 336 + 32 * size_t(u32_at(b, 332)), packet = u32_at(b, 16), samples = (packet - 8) / 2;
  for (size_t at = headers; at + packet <= b.size(); at += packet) {
    NevWave w;
    w.t = u32_at(b, at);
    w.electrode = get16(b, at + 4);
    w.unit = uint8_t(b[at + 6]);
    if (w.electrode < 1 || w.electrode > 2048) continue;
    for (size_t j = 0; j < samples; ++j) w.wave.push_back(get16(b, at + 8 + 2 * j));
    out.push_back(w);
  }
  return out;
}

// The records of a .ntt, from its bytes: a 16384-byte header, then records
// of 304 bytes: the time stamp in µs (8 bytes), the spike channel (4), the
// cell (4), eight features (4 each), then 32 samples of the four channels,
// interleaved.
struct NttRecord {
  int64_t t = 0;
  int32_t cell = 0;
  std::array<std::vector<int16_t>, 4> wave;
  // The channel (1..4) of the largest peak-to-peak, the first of equal ones:
  // the record's own channel.
  int32_t own_channel() const {
    int32_t best = 0, channel = 1;
    for (int32_t c = 1; c <= 4; ++c) {
      const auto [lo, hi] = std::minmax_element(wave[size_t(c - 1)].begin(), wave[size_t(c - 1)].end());
      if (int32_t(*hi) - int32_t(*lo) > best) {
        best = int32_t(*hi) - int32_t(*lo);
        channel = c;
      }
    }
    return channel;
  }
};
inline std::vector<NttRecord> ntt_records(const std::string& b) {
  std::vector<NttRecord> out;
  for (size_t at = 16384; at + 304 <= b.size(); at += 304) {
    NttRecord r;
    r.t = int64_t(uint64_t(u32_at(b, at)) | (uint64_t(u32_at(b, at + 4)) << 32));
    r.cell = get32(b, at + 12);
    for (size_t s = 0; s < 32; ++s)
      for (size_t c = 0; c < 4; ++c) r.wave[c].push_back(get16(b, at + 48 + 8 * s + 2 * c));
    out.push_back(r);
  }
  return out;
}

inline double last_time_stamp(const std::string& s) {
  double v = 0;
  std::memcpy(&v, s.data() + 192, 8);
  return v;
}
// Count-table entry (channel, unit) of the table at `table` (256: spikes,
// 2856: waveforms): 130 channels x 5 units, channel-major.
inline int32_t count_entry(const std::string& s, size_t table, int32_t channel, int32_t unit) {
  return get32(s, table + 4 * size_t(5 * channel + unit));
}

}  // namespace spike_only_files
