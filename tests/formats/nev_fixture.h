// NEV fixtures written field by field: a basic header, extended headers and
// spike packets, for the reader and export tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "reader_test_support.h"

struct NevPacket {
  uint32_t t = 0;
  int32_t id = 1;
  uint8_t unit = 0;
  std::vector<int16_t> wave{};  // S samples; missing ones are written as k
};

struct NevSpec {
  int32_t packet_bytes = 104;  // S = 48
  int32_t resolution = 30000;
  int32_t rate = 30000;
  std::string application = "Fixture writer";
  std::string comment = "fixture comment";
  std::vector<std::pair<int32_t, int32_t>> electrodes = {{1, 250}, {2, 250}};  // number, nV
  std::vector<std::string> other_headers = {"NEUEVLBL"};
  std::vector<NevPacket> packets{};
  int32_t extended_override = -1;

  int32_t samples() const { return (packet_bytes - 8) / 2; }
};

// A waveform whose samples say where they came from: 1000 x (packet number
// from 1) + sample number.
inline std::vector<int16_t> tagged_wave(int32_t packet, int32_t samples) {
  std::vector<int16_t> w(static_cast<size_t>(samples));
  for (int32_t j = 0; j < samples; ++j) w[size_t(j)] = int16_t((1000 * packet + j) % 32000);
  return w;
}

inline std::string build_nev(const NevSpec& s) {
  Bytes b;
  int32_t X = int32_t(s.electrodes.size() + s.other_headers.size());
  b.text("NEURALEV", 8).i16(0x0302).i16(0).i32(0);
  b.i32(s.packet_bytes).i32(s.resolution).i32(s.rate);
  b.i16(2021).i16(3).i16(1).i16(15).i16(10).i16(22).i16(33).i16(0);
  b.text(s.application, 32).text(s.comment, 256);
  b.i32(s.extended_override >= 0 ? s.extended_override : X);
  for (const auto& [e, nv] : s.electrodes) {
    b.text("NEUEVWAV", 8).i16(e).i16(1).i16(nv).i16(0);
    for (int i = 0; i < 16; ++i) b.u8(0);
  }
  for (const auto& id : s.other_headers) {
    b.text(id, 8);
    for (int i = 0; i < 24; ++i) b.u8(0);
  }
  int32_t n = 0;
  for (const auto& p : s.packets) {
    ++n;
    b.i32(p.t).i16(p.id).u8(p.unit).u8(0);
    std::vector<int16_t> w = p.wave.empty() ? tagged_wave(n, s.samples()) : p.wave;
    for (int32_t j = 0; j < s.samples(); ++j) b.i16(j < int32_t(w.size()) ? w[size_t(j)] : 0);
    for (int32_t k = 8 + 2 * s.samples(); k < s.packet_bytes; ++k) b.u8(0xEE);  // odd packet sizes
  }
  return b.b;
}
