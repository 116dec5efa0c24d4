// Small .plx files for the Plexon tests, written byte by byte at the
// offsets of the file layout (independently of the program's own layout
// code), and a reader of written files' blocks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace plx_fixture {

// Builds a .plx file as an in-memory string and reads the blocks of such a file back. Tests fill a
// PlxFixtureFile, and build lays out a fixed header, then spike, event and slow channel headers,
// then the blocks in the order given. For a finished file, data_start works out from the header's
// channel counts where the blocks begin, and read_blocks walks them from there. The put helpers
// overwrite bytes in place, so the string must already be long enough.
inline void put16(std::string& s, size_t at, int32_t v) {
  s[at] = char(uint32_t(v) & 0xFF);
  s[at + 1] = char((uint32_t(v) >> 8) & 0xFF);
}
inline void put32(std::string& s, size_t at, int64_t v) {
  for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char((uint64_t(v) >> (8 * i)) & 0xFF);
}
inline void put_text(std::string& s, size_t at, const std::string& t) { std::memcpy(&s[at], t.data(), t.size()); }
inline int16_t get16(const std::string& s, size_t at) {
  // Each byte goes through uint8_t first, because a signed char such as 0xFF would sign-extend and
  // set the high bits too.
  return int16_t(uint16_t(uint8_t(s[at]) | (uint8_t(s[at + 1]) << 8)));
}
inline int32_t get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(s[at + size_t(i)])) << (8 * i);
  return int32_t(v);
}

struct Dsp {
  int32_t channel = 1;
  int32_t gain = 1000;
  int32_t units = 0;
  std::string name = "SPK";
};
struct Slow {
  int32_t number = 0;
  int32_t rate = 40000;
  int32_t gain = 1000;
  int32_t preamp = 1;
  std::string name = "WB";
};
// Lies outside the 16-bit range, so it can't clash with a count that the block header can hold; 0
// and small negative counts can still be set explicitly.
constexpr int32_t unset = -99999;

struct Block {
  int32_t type = 1;
  int64_t ticks = 0;
  int32_t channel = 1;
  int32_t unit = 0;
  int32_t n_waveforms = 1;
  int32_t n_samples = unset;  // unset: the size of samples
  std::vector<int16_t> samples;
};
struct PlxFixtureFile {
  int32_t version = 105;
  int32_t ad_frequency = 40000;
  int32_t waveform_freq = 40000;
  int32_t trodalness = 1;
  int32_t bits_spike = 12, bits_slow = 12;
  int32_t max_spike_mv = 3000, max_slow_mv = 5000, spike_preamp = 1;
  double last_timestamp = 0;
  std::vector<Dsp> dsp;
  // Just a count: build names each event header EVT and numbers them from 1.
  int32_t n_event_channels = 0;
  std::vector<Slow> slow;
  std::vector<Block> blocks;
};

// An event block (type 4): no waveform, 16 bytes; its unit field holds
// the event's value.
inline Block event_block(int32_t channel, int32_t value = 0) {
  Block b;
  b.type = 4;
  b.channel = channel;
  b.unit = value;
  b.n_waveforms = 0;
  b.n_samples = 0;
  return b;
}

inline std::string block_bytes(const Block& b) {
  std::string s(16, '\0');
  put16(s, 0, b.type);
  // The tick count is split, with bits 32 to 47 here and the low 32 bits after them: 4294967301 is
  // stored as 1, then 5.
  put16(s, 2, int32_t((uint64_t(b.ticks) >> 32) & 0xFFFF));
  put32(s, 4, int64_t(uint64_t(b.ticks) & 0xFFFFFFFFu));
  put16(s, 8, b.channel);
  put16(s, 10, b.unit);
  put16(s, 12, b.n_waveforms);
  // An explicit n_samples changes only the header, so a test can declare a count that differs from
  // the samples that follow.
  put16(s, 14, b.n_samples != unset ? b.n_samples : int32_t(b.samples.size()));
  for (int16_t v : b.samples) {
    s.push_back(char(uint16_t(v) & 0xFF));
    s.push_back(char(uint16_t(v) >> 8));
  }
  return s;
}

inline std::string build(const PlxFixtureFile& sp) {
  std::string s(7504, '\0');
  put32(s, 0, 0x58454C50);
  put32(s, 4, sp.version);
  put32(s, 136, sp.ad_frequency);
  // The counts come from the vectors, which keeps them in step with the headers appended below;
  // data_start relies on that.
  put32(s, 140, int32_t(sp.dsp.size()));
  put32(s, 144, sp.n_event_channels);
  put32(s, 148, int32_t(sp.slow.size()));
  put32(s, 152, 32);
  put32(s, 156, 8);
  put32(s, 160, 2021);
  put32(s, 164, 6);
  put32(s, 168, 15);
  put32(s, 172, 9);
  put32(s, 176, 30);
  put32(s, 180, 5);
  put32(s, 188, sp.waveform_freq);
  uint64_t bits;
  std::memcpy(&bits, &sp.last_timestamp, 8);
  for (int i = 0; i < 8; ++i) s[192 + size_t(i)] = char((bits >> (8 * i)) & 0xFF);
  s[200] = char(sp.trodalness);
  s[201] = 1;
  s[202] = char(sp.bits_spike);
  s[203] = char(sp.bits_slow);
  put16(s, 204, sp.max_spike_mv);
  put16(s, 206, sp.max_slow_mv);
  put16(s, 208, sp.spike_preamp);
  for (const Dsp& d : sp.dsp) {
    std::string c(1020, '\0');
    put_text(c, 0, d.name);
    put32(c, 64, d.channel);
    put32(c, 80, d.gain);
    put32(c, 96, d.units);
    s += c;
  }
  for (int32_t e = 0; e < sp.n_event_channels; ++e) {
    std::string c(296, '\0');
    put_text(c, 0, "EVT");
    put32(c, 32, e + 1);
    s += c;
  }
  for (const Slow& w : sp.slow) {
    std::string c(296, '\0');
    put_text(c, 0, w.name);
    put32(c, 32, w.number);
    put32(c, 36, w.rate);
    put32(c, 40, w.gain);
    put32(c, 44, 1);
    put32(c, 48, w.preamp);
    s += c;
  }
  for (const Block& b : sp.blocks) s += block_bytes(b);
  return s;
}

// A waveform of n samples with a trough in the middle (values v, v-1, ..).
inline std::vector<int16_t> ramp(int n, int16_t first) {
  std::vector<int16_t> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[size_t(i)] = int16_t(first + i);
  return v;
}

// The blocks of a written file, for checks of the writers.
struct ReadBlock {
  int64_t position;
  int32_t type, channel, unit, n_waveforms, n_samples;
  int64_t ticks;
  std::vector<int16_t> samples;
};
inline std::vector<ReadBlock> read_blocks(const std::string& s, int64_t data_start) {
  std::vector<ReadBlock> out;
  int64_t p = data_start;
  while (p + 16 <= int64_t(s.size())) {
    ReadBlock b;
    b.position = p;
    b.type = get16(s, size_t(p));
    // The low word is made unsigned before widening; otherwise a set bit 31 would subtract from
    // the total. High 1 and low 0x80000000 give 6442450944.
    b.ticks = int64_t(get16(s, size_t(p + 2))) * 4294967296LL + int64_t(uint32_t(get32(s, size_t(p + 4))));
    b.channel = get16(s, size_t(p + 8));
    b.unit = get16(s, size_t(p + 10));
    b.n_waveforms = get16(s, size_t(p + 12));
    b.n_samples = get16(s, size_t(p + 14));
    // Negative counts are taken as 0, so p still advances by at least the 16 header bytes and the
    // loop ends.
    int64_t n = int64_t(std::max(b.n_waveforms, 0)) * std::max(b.n_samples, 0);
    // A block cut off by the end of the file keeps the whole samples present, so samples can be
    // shorter than the header declares.
    for (int64_t j = 0; j < n && p + 16 + 2 * j + 1 < int64_t(s.size()); ++j)
      b.samples.push_back(get16(s, size_t(p + 16 + 2 * j)));
    out.push_back(b);
    p += 16 + 2 * n;
  }
  return out;
}

inline int64_t data_start(const std::string& s) {
  // With 2 spike, 1 event and 3 slow channels: 7504 + 2040 + 296 * 4 = 10728.
  return 7504 + 1020 * int64_t(get32(s, 140)) + 296 * (int64_t(get32(s, 144)) + get32(s, 148));
}

}  // namespace plx_fixture
