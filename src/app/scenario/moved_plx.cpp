// Moved copies of a .plx file, by the file's byte layout: a 7504-byte file
// header (the spike, event and slow channel header counts at bytes 140, 144
// and 148, LastTimeStamp, a 64-bit real, at 192), headers of 1020, 296 and
// 296 bytes, then blocks of a 16-byte header (type at 0, the time stamp's
// upper 16 bits at 2 and its lower 32 bits at 4, waveforms at 12, samples
// per waveform at 14) followed by their 16-bit samples.
#include "app/scenario/moved_plx.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace scenario {

namespace {

uint32_t u32_at(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(b[at + size_t(i)]);
  return v;
}
int32_t i16_at(const std::string& b, size_t at) {
  return int16_t(uint16_t(uint8_t(b[at]) | (uint16_t(uint8_t(b[at + 1])) << 8)));
}

struct Stamp {
  size_t at = 0;
  bool continuous = false;
  int64_t ticks = 0;
};

}  // namespace

bool move_plx_blocks(std::string& b, int64_t ticks, PlxMove which, std::string& why) {
  if (b.size() < 7504 || u32_at(b, 0) != 0x58454C50u) {
    why = "it is no .plx file";
    return false;
  }
  const int64_t counts[3] = {int32_t(u32_at(b, 140)), int32_t(u32_at(b, 144)), int32_t(u32_at(b, 148))};
  if (counts[0] < 0 || counts[1] < 0 || counts[2] < 0) {
    why = "it announces negative header counts";
    return false;
  }
  std::vector<Stamp> stamps;
  size_t at = size_t(7504 + 1020 * counts[0] + 296 * (counts[1] + counts[2]));
  while (at + 16 <= b.size()) {
    const int32_t waveforms = i16_at(b, at + 12), samples = i16_at(b, at + 14);
    if (waveforms < 0 || samples < 0) {
      why = "the block at byte " + std::to_string(at) + " has a negative count";
      return false;
    }
    const int64_t upper = uint16_t(i16_at(b, at + 2));
    stamps.push_back({at, i16_at(b, at) == 5, (upper << 32) | int64_t(u32_at(b, at + 4))});
    at += 16 + 2 * size_t(waveforms) * size_t(samples);
  }
  std::vector<Stamp> moved;
  if (which == PlxMove::every_block) {
    moved = stamps;
  } else {
    for (auto s = stamps.rbegin(); s != stamps.rend(); ++s)
      if (s->continuous) {
        moved.push_back(*s);
        break;
      }
  }
  if (moved.empty()) {
    why = "it holds no block to move";
    return false;
  }
  constexpr int64_t top = (int64_t(1) << 47) - 1;  // the largest stamp the signed 48-bit field holds
  for (const Stamp& s : moved)
    if (ticks < 0 || s.ticks > top - ticks) {
      why = "the block at byte " + std::to_string(s.at) + " would lie beyond the time stamp field";
      return false;
    }
  for (const Stamp& s : moved) {
    const int64_t t = s.ticks + ticks;
    const uint16_t upper = uint16_t(t >> 32);
    const uint32_t lower = uint32_t(t & 0xFFFFFFFF);
    b[s.at + 2] = char(upper & 0xFF);
    b[s.at + 3] = char(upper >> 8);
    for (int i = 0; i < 4; ++i) b[s.at + 4 + size_t(i)] = char((lower >> (8 * i)) & 0xFF);
  }
  if (which == PlxMove::every_block) {
    double last = 0.0;
    std::memcpy(&last, &b[192], 8);
    last += double(ticks);
    std::memcpy(&b[192], &last, 8);
  }
  return true;
}

bool write_moved_plx(const std::string& from, const std::string& to, int64_t ticks, PlxMove which,
                     std::string& why) {
  std::ifstream in(from, std::ios::binary);
  if (!in) {
    why = "cannot read " + from;
    return false;
  }
  std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!move_plx_blocks(b, ticks, which, why)) {
    why = from + ": " + why;
    return false;
  }
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out.write(b.data(), std::streamsize(b.size()));
  out.close();
  if (!out) {
    why = "cannot write " + to;
    return false;
  }
  return true;
}

}  // namespace scenario
