// Spike-only recordings in which many spikes share their time stamp with a
// larger spike on another channel, as real acquisition systems write them
// (cross-talk, artefacts, a unit seen on neighbouring electrodes): a
// Blackrock .nev of four channels and a Plexon tetrode file of two
// tetrodes, built byte by byte, for the tests of what the program makes of
// such recordings in the layout of waveform records.
//
// The .nev (30 kHz, 48 samples a waveform, every packet sorted as unit 1
// of its channel): each channel has one unit of its own, `per_channel`
// spikes, a trough at sample 24 of depth `depth` A/D units (100, 800, 500
// and 80 on channels 1..4) with a rebound and a little noise of each
// spike's own. Channel 2's spikes come every 30 ms, channel 3's 10 ms after
// them; the first `shared` spikes of channel 1 carry the time stamps of
// channel 2's (eight times larger), and those of channel 4 the time stamps
// of channel 3's (six times larger); their other spikes lie 15 and 20 ms
// after channel 2's. Every waveform is kept here, so that what the program
// builds from them can be checked against them.
//
// The tetrode file (40 kHz, 32 samples a waveform): tetrode 1 (channels
// 1..4) and tetrode 2 (channels 5..8), each a unit of its own seen on its
// four channels, every group sorted as unit 1; tetrode 2's spikes come
// every 30 ms and are six times larger than tetrode 1's, and the first
// `shared` spikes of tetrode 1 carry tetrode 2's time stamps.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/nev_fixture.h"
#include "formats/plexon_fixture.h"

namespace coincident_spikes {

// A small noise of each spike's own (-6..6 A/D units), the same every run.
inline int32_t wiggle(uint32_t seed, int32_t p) {
  uint32_t x = seed * 2654435761u + uint32_t(p) * 40503u + 12345u;
  x ^= x >> 13;
  x *= 0x5bd1e995u;
  x ^= x >> 15;
  return int32_t(x % 13u) - 6;
}

// A spike of n samples with its trough at sample n / 2.
inline std::vector<int16_t> spike(int32_t n, double depth, uint32_t seed) {
  std::vector<int16_t> w(static_cast<size_t>(n));
  for (int32_t p = 0; p < n; ++p) {
    const double x = double(p - n / 2);
    const double shape = -std::exp(-x * x / 6.0) + 0.35 * std::exp(-(x - 5.0) * (x - 5.0) / 10.0);
    w[size_t(p)] = int16_t(std::lround(depth * shape) + wiggle(seed, p));
  }
  return w;
}

// ---------------------------------------------------------------- .nev

inline constexpr int32_t nev_channels = 4, nev_samples = 48, per_channel = 80, shared = 60;
inline constexpr double nev_depth[nev_channels + 1] = {0.0, 100.0, 800.0, 500.0, 80.0};

// The packets of the .nev, in time order (channel order within a time).
inline std::vector<NevPacket> nev_packets() {
  std::vector<NevPacket> p;
  for (int32_t j = 0; j < per_channel; ++j) {
    const uint32_t t2 = 3000u + 900u * uint32_t(j), t3 = t2 + 300u;
    const uint32_t t1 = j < shared ? t2 : t2 + 450u, t4 = j < shared ? t3 : t2 + 600u;
    for (auto [c, t] : {std::pair{1, t1}, std::pair{2, t2}, std::pair{3, t3}, std::pair{4, t4}})
      p.push_back({t, c, 1, spike(nev_samples, nev_depth[c], uint32_t(1000 * c + j))});
  }
  std::stable_sort(p.begin(), p.end(), [](const NevPacket& a, const NevPacket& b) {
    return a.t != b.t ? a.t < b.t : a.id < b.id;
  });
  return p;
}

inline std::string nev_bytes() {
  NevSpec s;
  s.packet_bytes = 8 + 2 * nev_samples;
  s.electrodes = {{1, 250}, {2, 250}, {3, 250}, {4, 250}};
  s.packets = nev_packets();
  return build_nev(s);
}

// How many packets share their time stamp with a packet of another channel.
inline int32_t nev_coincident_packets() {
  const std::vector<NevPacket> p = nev_packets();
  int32_t n = 0;
  for (size_t a = 0; a < p.size(); ++a) {
    bool shared_stamp = false;
    for (size_t b = 0; b < p.size() && !shared_stamp; ++b) shared_stamp = b != a && p[b].t == p[a].t && p[b].id != p[a].id;
    n += shared_stamp ? 1 : 0;
  }
  return n;
}

// ---------------------------------------------------------------- tetrodes

inline constexpr int32_t tetrode_samples = 32, tetrode_spikes = 80, tetrode_shared = 60;
// Depth of tetrode g's unit on the w-th channel of the tetrode (0..3).
inline double tetrode_depth(int32_t g, int32_t w) {
  const double on_channel[4] = {1.0, 0.8, 0.7, 0.6};
  return (g == 1 ? 120.0 : 720.0) * on_channel[w];
}

inline std::string tetrode_plx_bytes() {
  plx_fixture::PlxFixtureFile f;
  f.trodalness = 4;
  for (int32_t c = 1; c <= 8; ++c) f.dsp.push_back(plx_fixture::Dsp{c, 1000, 1});
  struct Group {
    int64_t ticks;
    int32_t tetrode, j;
  };
  std::vector<Group> groups;
  for (int32_t j = 0; j < tetrode_spikes; ++j) {
    const int64_t t2 = 4000 + 1200 * int64_t(j);  // every 30 ms at 40 kHz
    groups.push_back({j < tetrode_shared ? t2 : t2 + 600, 1, j});
    groups.push_back({t2, 2, j});
  }
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    return a.ticks != b.ticks ? a.ticks < b.ticks : a.tetrode < b.tetrode;
  });
  for (const Group& g : groups)
    for (int32_t w = 0; w < 4; ++w) {
      plx_fixture::Block b;
      b.type = 1;
      b.channel = 4 * (g.tetrode - 1) + w + 1;
      b.unit = 1;
      b.ticks = g.ticks;
      b.samples = spike(tetrode_samples, tetrode_depth(g.tetrode, w), uint32_t(5000 * g.tetrode + 100 * g.j + w));
      f.blocks.push_back(b);
    }
  f.last_timestamp = double(groups.back().ticks);
  return plx_fixture::build(f);
}

}  // namespace coincident_spikes
