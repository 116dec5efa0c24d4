// The project's real .nev and copies of it whose acquisition clock had run
// before the file began: every packet's time stamp moved on by a number of
// ticks (half an hour of the file's clock, or as far as the 32-bit field
// goes), built from the real file's bytes; a copy with a digital-input
// packet before its first waveform packet; and the waveform packets' time
// stamps read from a file's bytes at the format's offsets, independently of
// the program's reader: a 336-byte basic header (the packet size at byte
// 16, the ticks per second at 20, the count of 32-byte extended headers at
// 332), then packets of a 4-byte time stamp, a 2-byte packet identifier
// (0 digital input, 1.. electrode) and the rest. And the read of such a
// file with each of its channels made a cluster, for the tests of what
// the program measures and writes of it.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/close_recording.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/program_state.h"
#include "core/recording_duration.h"
#include "core/recording_model.h"
#include "core/template_settings.h"
#include "formats/blackrock_nev.h"
#include "templates/cluster_refresh.h"

namespace nev_clock {

inline const std::filesystem::path real_nev =
    std::filesystem::path(BW_SHARED_DIR) / "data/formats/blackrock/spec2_3/FileSpec2.3001.nev";

// Electrodes of the real file's "NEUEVWAV" headers: 1..144.
constexpr int32_t real_nev_electrodes = 144;
// Half an hour at the real file's 30,000 ticks a second.
constexpr int64_t half_hour_ticks = 54000000;

inline std::string file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline uint32_t u32_at(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(b[at + size_t(i)]);
  return v;
}
inline int32_t i16_at(const std::string& b, size_t at) {
  return int16_t(uint16_t(uint8_t(b[at]) | (uint16_t(uint8_t(b[at + 1])) << 8)));
}
inline void put_u32_at(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

inline size_t packet_bytes(const std::string& b) { return u32_at(b, 16); }
inline int32_t ticks_per_second(const std::string& b) { return int32_t(u32_at(b, 20)); }
inline size_t data_start(const std::string& b) { return 336 + 32 * size_t(u32_at(b, 332)); }

// A time stamp in whole µs, toward zero.
inline int64_t stamp_us(uint32_t ticks, int32_t per_second) { return int64_t(ticks) * 1000000 / per_second; }

// The file with every packet's stamp (waveform, digital and any other)
// moved on by `ticks`; empty when a stamp would pass the 32-bit field.
inline std::string moved(std::string b, int64_t ticks) {
  const size_t B = packet_bytes(b);
  for (size_t at = data_start(b); at + B <= b.size(); at += B) {
    const int64_t t = int64_t(u32_at(b, at)) + ticks;
    if (t < 0 || t > int64_t(UINT32_MAX)) return {};
    put_u32_at(b, at, uint32_t(t));
  }
  return b;
}

// The largest stamp of any packet.
inline uint32_t last_stamp(const std::string& b) {
  const size_t B = packet_bytes(b);
  uint32_t last = 0;
  for (size_t at = data_start(b); at + B <= b.size(); at += B) last = std::max(last, u32_at(b, at));
  return last;
}

// The move that puts the file's last packet at 2^32 - 1 ticks.
inline int64_t move_to_top(const std::string& b) { return int64_t(UINT32_MAX) - int64_t(last_stamp(b)); }

// The file with a digital-input packet (identifier 0, all other bytes 0)
// stamped t put before its first packet.
inline std::string with_digital_packet_first(const std::string& b, uint32_t t) {
  std::string packet(packet_bytes(b), '\0');
  put_u32_at(packet, 0, t);
  std::string out = b;
  out.insert(data_start(b), packet);
  return out;
}

// The waveform packets of electrodes 1..electrodes, in file order: the
// records the reader makes events of.
struct Packet {
  uint32_t ticks = 0;
  int32_t electrode = 0;
};
inline std::vector<Packet> waveform_packets(const std::string& b, int32_t electrodes = real_nev_electrodes) {
  std::vector<Packet> out;
  const size_t B = packet_bytes(b);
  for (size_t at = data_start(b); at + B <= b.size(); at += B) {
    const int32_t p = i16_at(b, at + 4);
    if (p >= 1 && p <= electrodes) out.push_back({u32_at(b, at), p});
  }
  return out;
}

// The earliest stamp of the waveform packets, in µs.
inline int64_t first_waveform_us(const std::string& b, int32_t electrodes = real_nev_electrodes) {
  int64_t first = INT64_MAX;
  for (const Packet& p : waveform_packets(b, electrodes))
    first = std::min(first, stamp_us(p.ticks, ticks_per_second(b)));
  return first;
}

// FNV-1a, 64 bits, of a file's bytes.
inline uint64_t digest(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// The real file and its moved copies, by name.
struct Variant {
  const char* name;
  std::string bytes;
  int64_t ticks_moved;
  // Whether the move is a whole number of µs: every time from the first
  // packet is then the real file's to the µs.
  bool whole_us() const { return ticks_moved * 1000000 % 30000 == 0; }
};
inline std::vector<Variant> real_nev_variants() {
  const std::string real = file_bytes(real_nev);
  return {
      {"unmoved", real, 0},
      {"moved half an hour", moved(real, half_hour_ticks), half_hour_ticks},
      {"moved to 2^32 - 1", moved(real, move_to_top(real)), move_to_top(real)},
      {"moved half an hour, a digital packet first", with_digital_packet_first(moved(real, half_hour_ticks), 0),
       half_hour_ticks},
  };
}

// The real file's electrodes with packets, in order: they become clusters
// 1..4.
inline const std::vector<int32_t> sorted_channels = {1, 3, 5, 7};
inline int32_t cluster_of_channel(int32_t c) {
  const auto at = std::find(sorted_channels.begin(), sorted_channels.end(), c);
  return at == sorted_channels.end() ? 0 : int32_t(at - sorted_channels.begin()) + 1;
}

// Every cluster's template channel count (close_recording leaves them).
inline void clear_template_channel_counts() {
  for (int32_t k = 1; k <= 4000; ++k) n_template_channels[k] = 0;
}

// Writes the bytes of a variant of the real file to `file` and reads it as
// File > Open does without a configuration file (the recording duration
// computed as after a read), in the layout of waveform records; then makes
// each channel with packets a cluster (sorted_channels) with its template.
// The reason when that fails, else empty.
inline std::string open_sorted(const std::string& bytes, const std::filesystem::path& file) {
  if (bytes.empty()) return "no file";
  close_recording();
  clear_template_channel_counts();
  no_config_file = true;
  electrode_name.clear();
  n_epochs = 1;
  treat_event_based_as_continuous = false;
  layout_for_next_read = 0;
  std::error_code ec;
  std::filesystem::remove(file, ec);
  std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  data_file_path = file.string();
  recording_format = format_nev;
  bool failed = true, aborted = true;
  read_blackrock_nev_file(data_file_path, failed, aborted, nullptr, 0);
  if (failed || aborted) return "not read: " + last_nev_refusal;
  recording_file_path = data_file_path;
  compute_recording_duration();
  for (int32_t c = 1; c <= n_channels; ++c) channel_masked[c] = false;
  if (n_events != 964) return "read " + std::to_string(n_events) + " events";
  for (int32_t i = 1; i <= n_events; ++i) event_cluster[i] = cluster_of_channel(event_channel[i]);
  n_clusters = int32_t(sorted_channels.size());
  current_cluster = 1;
  if (!make_all_templates()) return "no templates";
  for (int32_t k = 1; k <= n_clusters; ++k)
    if (n_template_channels[k] < 1 || template_channels(k, 1) != sorted_channels[size_t(k - 1)])
      return "cluster " + std::to_string(k) + " is not centred on its channel";
  return {};
}

}  // namespace nev_clock
