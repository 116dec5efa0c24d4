// Blackrock NSx continuous reader. Reads the file through explicit
// little-endian fields; every count, size and offset taken from the file is
// checked against the file's length and the channel capacity before use.
// Writes the recording model (date, sampling_frequency, n_file_channels,
// uv_per_bit, n_channels without a configuration, n_samples,
// continuous_recording, voltage_data, default positions, electrode_type).
#include "formats/blackrock_nsx.h"
#include "formats/file_signature.h"
#include "formats/le_fields.h"
#include "formats/interleaved_samples.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "detection/channel_noise.h"
#include "core/recording_duration.h"
#include "platform/platform.h"
#include "core/channel_neighbour_tables.h"
#include "core/channel_order.h"
#include "core/electrode_config.h"
#include "core/message_log.h"
#include "core/recording_model.h"

std::string last_nsx_refusal;

namespace {


bool read_bytes(std::istream& in, int64_t offset, unsigned char* buf, int64_t n) {
  in.clear();
  in.seekg(offset);
  in.read(reinterpret_cast<char*>(buf), n);
  return in.good() && in.gcount() == n;
}

std::string text_field(const unsigned char* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  s = s.substr(0, s.find('\0'));
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n')) s.pop_back();
  return s;
}

// "the file is shorter than its basic header (200 of 314 bytes)".
std::string shorter_than(const char* part, int64_t have, int64_t need) {
  return std::string("the file is shorter than its ") + part + " (" + std::to_string(have) + " of " +
         std::to_string(need) + " bytes)";
}

// The data packets after the first (a paused recording): each a 9-byte
// header (1, time stamp, sample times) and its frames. A packet lies at
// its time stamp, or right after the packet before when its time stamp
// lies earlier; the walk ends at the end of the file, at bytes that are
// no packet header, or at a packet beyond the voltage record's limit.
bool read_later_packets(std::istream& in, int64_t size, NsxHeader& h, std::string& reason) {
  const int64_t C = h.n_file_channels;
  const int64_t frame_bytes = 2 * C;
  auto held_of = [&](int64_t data_offset, int64_t frames) {
    return std::clamp<int64_t>((size - data_offset) / frame_bytes, 0, frames);
  };
  h.packets.clear();
  h.packets.push_back({h.first_timestamp, h.data_offset, h.n_values / C, held_of(h.data_offset, h.n_values / C),
                       h.start_offset});
  constexpr int64_t limit = int64_t(INT32_MAX) - 3000;
  // The headers are read through a window of the file: packets of a few
  // frames lie close together, and a read per header (the stream drops its
  // buffer at every seek) would cost a system call for each of them.
  constexpr int64_t window_bytes = 8192;
  std::vector<unsigned char> window;
  int64_t window_start = 0;
  auto read_header = [&](int64_t at, unsigned char* ph) {
    if (at < window_start || at + nsx_packet_header_bytes > window_start + int64_t(window.size())) {
      window.resize(size_t(std::min(window_bytes, size - at)));
      if (!read_bytes(in, at, window.data(), int64_t(window.size()))) {
        window.clear();
        return read_bytes(in, at, ph, nsx_packet_header_bytes);
      }
      window_start = at;
    }
    std::memcpy(ph, window.data() + (at - window_start), nsx_packet_header_bytes);
    return true;
  };
  int64_t pos = h.data_offset + frame_bytes * h.packets[0].frames;
  while (h.packets.back().held == h.packets.back().frames && pos + nsx_packet_header_bytes <= size) {
    unsigned char ph[nsx_packet_header_bytes];
    if (!read_header(pos, ph)) break;
    const int64_t number = int64_t(h.packets.size()) + 1;
    if (ph[0] != 1) {
      h.packets_end = "the " + std::to_string(size - pos) + " bytes after data packet " + std::to_string(number - 1) +
                      " are no data packet (their first byte is " + std::to_string(int(ph[0])) + ", not 1)";
      break;
    }
    const int64_t ts = int64_t(le_u32(ph + 1));
    const int64_t frames = int64_t(le_u32(ph + 5));
    const int64_t data = pos + nsx_packet_header_bytes;
    pos = data + frame_bytes * frames;
    if (frames == 0) continue;
    if (int64_t(h.packets.size()) >= nsx_max_packets) {
      reason = "it holds more than " + std::to_string(nsx_max_packets) + " data packets";
      return false;
    }
    const NsxPacket& before = h.packets.back();
    const int64_t end_before = before.start + before.frames;
    int64_t start = int64_t(std::trunc(double(ts) * double(h.sampling_frequency) / h.timestamp_resolution));
    if (start < end_before) {
      start = end_before;
      ++h.packets_moved;
    }
    const int64_t held = held_of(data, frames);
    if (start + held > limit) {
      h.packets_end = "data packet " + std::to_string(number) + " (time stamp " + std::to_string(ts) +
                      ") would end at sample " + std::to_string(start + held) + ", beyond the voltage record's limit";
      break;
    }
    h.packets.push_back({ts, data, frames, held, start});
  }
  return true;
}

bool read_neuralcd_header(std::istream& in, int64_t size, NsxHeader& h, std::string& reason) {
  unsigned char b[nsx_basic_header_bytes];
  if (!read_bytes(in, 0, b, nsx_basic_header_bytes)) {
    reason = shorter_than("basic header", size, nsx_basic_header_bytes);
    return false;
  }
  h.comment = text_field(b + 30, 256);
  h.has_date = true;
  h.year = le_i16(b + 294);
  h.month = le_i16(b + 296);
  h.day = le_i16(b + 300);
  h.hour = le_i16(b + 302);
  h.minute = le_i16(b + 304);
  h.second = le_i16(b + 306);
  h.sample_period = le_i32(b + 286);
  int32_t resolution = le_i32(b + 290);
  h.n_file_channels = le_i32(b + 310);
  if (h.n_file_channels < 1 || h.n_file_channels > max_channels) {
    reason = "its channel count " + std::to_string(h.n_file_channels) + " is outside 1.." + std::to_string(max_channels);
    return false;
  }
  if (h.sample_period <= 0 || h.sample_period > 30000) {
    reason = "its sample period " + std::to_string(h.sample_period) + " is outside 1..30000";
    return false;
  }
  if (resolution <= 0) {
    reason = "its time-stamp resolution " + std::to_string(resolution) + " is not positive";
    return false;
  }
  h.sampling_frequency = 30000 / h.sample_period;
  h.timestamp_resolution = double(resolution);
  const int64_t C = h.n_file_channels;
  const int64_t headers_end = nsx_basic_header_bytes + nsx_channel_header_bytes * C;
  if (size < headers_end) {
    reason = shorter_than("channel headers", size, headers_end);
    return false;
  }
  std::vector<unsigned char> ch(size_t(nsx_channel_header_bytes * C));
  if (!read_bytes(in, nsx_basic_header_bytes, ch.data(), int64_t(ch.size()))) {
    reason = "its channel headers cannot be read";
    return false;
  }
  h.scale.assign(size_t(C), 0.0f);
  for (int64_t f = 0; f < C; ++f) {
    const unsigned char* p = ch.data() + f * nsx_channel_header_bytes;
    float min_d = le_i16(p + 22), max_d = le_i16(p + 24), min_a = le_i16(p + 26), max_a = le_i16(p + 28);
    if (max_d == min_d) {
      reason = "file channel " + std::to_string(f + 1) + " has an empty digital range";
      return false;
    }
    float s = (max_a - min_a) / (max_d - min_d);
    if (p[30] == 'm') s *= 1000.0f;
    h.scale[size_t(f)] = s;
  }
  h.samples_per_channel = (size - headers_end) / (2 * C);
  if (size < headers_end + nsx_packet_header_bytes) {
    reason = "the file ends before its first data packet";
    return false;
  }
  unsigned char ph[nsx_packet_header_bytes];
  if (!read_bytes(in, headers_end, ph, nsx_packet_header_bytes)) {
    reason = "its data packet header cannot be read";
    return false;
  }
  int32_t ts = le_i32(ph + 1);
  int32_t points = le_i32(ph + 5);
  h.first_timestamp = ts;
  if (ts < 0 || points < 0) {
    reason = "its first data packet has a negative time stamp or length";
    return false;
  }
  h.n_values = int64_t(points) * C;
  h.start_offset = int64_t(std::trunc(double(ts) * double(h.sampling_frequency) / h.timestamp_resolution));
  h.data_offset = headers_end + nsx_packet_header_bytes;
  return read_later_packets(in, size, h, reason);
}

// The older layout: type, 16-byte label, period, channel count, the channel
// ids, then the interleaved samples to the end of the file. It carries no
// date and no scale: channels with ids up to 128 are amplifier channels at
// 0.25 µV per bit, higher ids analog inputs of +-5 V over +-32767.
bool read_neuralsg_header(std::istream& in, int64_t size, NsxHeader& h, std::string& reason) {
  unsigned char b[32];
  if (!read_bytes(in, 0, b, 32)) {
    reason = shorter_than("basic header", size, 32);
    return false;
  }
  h.comment = text_field(b + 8, 16);
  h.has_date = false;
  h.sample_period = le_i32(b + 24);
  h.n_file_channels = le_i32(b + 28);
  if (h.n_file_channels < 1 || h.n_file_channels > max_channels) {
    reason = "its channel count " + std::to_string(h.n_file_channels) + " is outside 1.." + std::to_string(max_channels);
    return false;
  }
  if (h.sample_period <= 0 || h.sample_period > 30000) {
    reason = "its sample period " + std::to_string(h.sample_period) + " is outside 1..30000";
    return false;
  }
  h.sampling_frequency = 30000 / h.sample_period;
  h.timestamp_resolution = 30000.0;
  const int64_t C = h.n_file_channels;
  const int64_t headers_end = 32 + 4 * C;
  if (size < headers_end) {
    reason = shorter_than("channel list", size, headers_end);
    return false;
  }
  std::vector<unsigned char> ids(size_t(4 * C));
  if (!read_bytes(in, 32, ids.data(), int64_t(ids.size()))) {
    reason = "its channel list cannot be read";
    return false;
  }
  h.scale.assign(size_t(C), 0.25f);
  for (int64_t f = 0; f < C; ++f)
    if (le_i32(ids.data() + 4 * f) > 128) h.scale[size_t(f)] = 5000000.0f / 32767.0f;
  h.samples_per_channel = (size - headers_end) / (2 * C);
  h.n_values = h.samples_per_channel * C;
  h.start_offset = 0;
  h.data_offset = headers_end;
  h.packets = {NsxPacket{0, headers_end, h.samples_per_channel, h.samples_per_channel, 0}};
  return true;
}

// The packets of a paused recording in the message log: how many, and
// where each after the first starts, after how long a gap.
void report_nsx_packets(const NsxHeader& h) {
  if (!h.packets_end.empty()) add_message("Data packets end early: " + h.packets_end + "; the rest is not read");
  if (h.packets.size() < 2) return;
  const double rate = double(h.sampling_frequency);
  add_message("The recording has " + std::to_string(h.packets.size()) +
              " data packets (it was paused); the gaps between them are filled with zeros:");
  constexpr size_t shown = 20;
  for (size_t k = 1; k < h.packets.size() && k <= shown; ++k) {
    const NsxPacket& p = h.packets[k];
    const NsxPacket& before = h.packets[k - 1];
    const int64_t gap = p.start - (before.start + before.frames);
    char when[64];
    std::snprintf(when, sizeof when, " (%.3f s)", double(p.start) / rate);
    char length[64];
    std::snprintf(length, sizeof length, "%.3f s", double(gap) / rate);
    add_message("  packet " + std::to_string(k + 1) + " at time stamp " + std::to_string(p.timestamp) +
                ": sample " + std::to_string(p.start + 1) + when + ", after a gap of " + std::to_string(gap) +
                " samples (" + length + ")");
  }
  if (h.packets.size() > shown + 1)
    add_message("  ... and " + std::to_string(h.packets.size() - shown - 1) + " more packets");
  if (h.packets_moved > 0)
    add_message("  " + std::to_string(h.packets_moved) +
                " packets begin before the end of the packet before them: each follows it directly");
}

}  // namespace

int64_t NsxHeader::record_samples() const {
  int64_t total = samples_per_channel + start_offset;
  for (const NsxPacket& p : packets) total = std::max(total, p.start + p.held);
  return total;
}

bool read_nsx_header(std::istream& in, int64_t file_size, NsxHeader& h, std::string& reason) {
  h = NsxHeader{};
  reason.clear();
  if (file_size <= 0) {
    reason = "the file is empty";
    return false;
  }
  unsigned char type[8];
  int n = int(std::min<int64_t>(file_size, 8));
  if (!read_bytes(in, 0, type, n)) {
    reason = "its first bytes cannot be read";
    return false;
  }
  h.file_type.assign(reinterpret_cast<const char*>(type), size_t(n));
  if (h.file_type == "NEURALCD") return read_neuralcd_header(in, file_size, h, reason);
  if (h.file_type == "NEURALSG") return read_neuralsg_header(in, file_size, h, reason);
  if (h.file_type == "BRSMPGRP") {
    reason = "it is an NSx file of file format 3.0 (\"BRSMPGRP\", 64-bit time stamps), which is not read: only "
             "\"NEURALCD\" (formats 2.2 and 2.3) and \"NEURALSG\" (2.1) files are";
    return false;
  }
  if (n < 8 && (std::string("NEURALCD").compare(0, size_t(n), h.file_type) == 0 ||
                std::string("NEURALSG").compare(0, size_t(n), h.file_type) == 0)) {
    reason = shorter_than("basic header", file_size, 8);
    return false;
  }
  reason = "it is not an NSx file: its first bytes are " + first_bytes_text(type, n) +
           ", where an NSx file has \"NEURALCD\" or \"NEURALSG\"";
  return false;
}

std::string nsx_record_problem(const NsxHeader& h) {
  const int64_t total = h.record_samples();
  if (total > int64_t(INT32_MAX) - 2000)
    return "its sample count " + std::to_string(total) + " (" + std::to_string(h.start_offset) +
           " of them padding before the first data packet) exceeds the voltage record's limit";
  return "";
}

std::string nsx_file_problem(const std::string& path) {
  if (std::string problem = platform::file_read_problem(path); !problem.empty()) return problem;
  std::error_code ec;
  const int64_t size = int64_t(std::filesystem::file_size(path, ec));
  if (ec) return ec.message();
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::strerror(errno);
  NsxHeader h;
  std::string reason;
  if (!read_nsx_header(in, size, h, reason)) return reason;
  return nsx_record_problem(h);
}

void read_blackrock_nsx_file(const std::string& path, bool& failed, bool& aborted, platform::Dialog* progress,
                             int progress_id) {
  failed = true;
  aborted = false;
  last_nsx_refusal.clear();
  // Every refusal says why, in the Messages dialog and to the caller.
  auto refuse = [](const std::string& why) {
    last_nsx_refusal = why;
    add_message("NSx file refused: " + why);
  };
  std::string problem = platform::file_read_problem(path);
  if (!problem.empty()) return refuse(problem);
  std::error_code ec;
  int64_t size = int64_t(std::filesystem::file_size(path, ec));
  if (ec) return refuse(ec.message());
  std::ifstream in(path, std::ios::binary);
  if (!in) return refuse(std::strerror(errno));

  NsxHeader h;
  std::string reason;
  if (!read_nsx_header(in, size, h, reason)) return refuse(reason);
  if (h.has_date) {
    recording_year = h.year;
    recording_month = h.month;
    recording_day = h.day;
    recording_hour = h.hour;
    recording_minute = h.minute;
    recording_second = h.second;
    report_experiment_date();
  } else {
    recording_year = recording_month = recording_day = 0;
    recording_hour = recording_minute = recording_second = 0;
  }
  if (!h.comment.empty()) add_message(h.comment);
  sampling_frequency = h.sampling_frequency;
  n_file_channels = h.n_file_channels;
  uv_per_bit = h.scale[0];

  if (no_config_file) n_channels = h.n_file_channels;
  // A configuration that sends a file channel the file does not have to a
  // channel would leave that channel flat.
  if (const std::string beyond = config_map_beyond_recording(h.n_file_channels); !beyond.empty()) return refuse(beyond);
  if (n_channels < 1 || n_channels > max_channels) return refuse("no channel of the file is in use");
  // The samples before the first packet's time stamp are padding, so that
  // sample indices keep the recording's clock; say how many there are.
  if (h.start_offset > 0)
    add_message("The first data packet starts at time stamp " + std::to_string(h.first_timestamp) + ": the first " +
                std::to_string(h.start_offset) + " samples of every channel are padding (zeros)");
  report_nsx_packets(h);
  // The capacity n_samples + 1000 must fit the 32-bit sample indices.
  int64_t total = h.record_samples();
  if (const std::string why = nsx_record_problem(h); !why.empty()) return refuse(why);
  // The record must fit the memory there is before anything is allocated:
  // a time stamp can ask for far more padding than the file holds samples.
  const int64_t needed = recording_bytes_needed(n_channels, total + 1000);
  if (needed < 0 || needed > recording_memory_available()) {
    report_recording_memory_shortage(n_channels, total + 1000);
    if (h.start_offset > 0)
      platform::message_box(std::to_string(h.start_offset) + " of the " + std::to_string(total) +
                                " samples per channel are padding before the file's first data packet "
                                "(time stamp " + std::to_string(h.first_timestamp) + "); the packet itself holds " +
                                std::to_string(h.n_values / h.n_file_channels) + ".",
                            "Suggestion", platform::mb_ok);
    aborted = true;
    return;
  }
  n_samples = int32_t(total);
  continuous_recording = true;
  if (!allocate_recording_arrays()) {
    aborted = true;
    return;
  }
  // A data packet cut short: the samples the file does not hold stay 0.
  const NsxPacket& last = h.packets.back();
  const int64_t C = h.n_file_channels;
  const int64_t last_held = std::max<int64_t>(0, (size - last.data_offset) / 2);
  if (last.frames * C > last_held)
    add_message("The file ends inside " +
                (h.packets.size() == 1 ? std::string("its data packet")
                                       : "data packet " + std::to_string(h.packets.size())) +
                ": it holds " + std::to_string(last_held / C) + " of the " + std::to_string(last.frames) +
                " samples per channel that the packet announces; the rest are 0");

  // The samples: file channel f goes to its program channel (f itself
  // without a configuration), rescaled to channel 1's scale when its own
  // differs; each packet from its own first sample on. Progress moves by
  // blocks of 25,000 values over all packets.
  InterleavedSamples src;
  src.path = path;
  src.values_per_frame = h.n_file_channels;
  src.channels.resize(size_t(h.n_file_channels));
  for (int32_t f = 1; f <= h.n_file_channels; ++f) {
    InterleavedChannel& ch = src.channels[size_t(f - 1)];
    const int32_t target = no_config_file ? f : channel_map[f];
    ch.row = target >= 1 && target <= n_channels ? target : 0;
    if (h.scale[size_t(f - 1)] != uv_per_bit) {
      ch.conversion = SampleConversion::rescale;
      ch.scale = h.scale[size_t(f - 1)];
      ch.reference = uv_per_bit;
    }
  }
  int64_t all_values = 0;
  for (const NsxPacket& p : h.packets) all_values += p.frames * C;
  const int64_t full_blocks = all_values / nsx_block_values;
  int shown = -1;
  int64_t values_before = 0;
  if (progress && full_blocks > 0)
    src.progress = [&](int64_t done, int64_t) {
      const int64_t blocks = std::min(full_blocks, (values_before + done) / nsx_block_values);
      const int position = blocks > 0 ? int(std::trunc(double(blocks) * 95.0 / double(full_blocks))) : -1;
      if (position > shown) {
        shown = position;
        progress->set_int(progress_id, position);
      }
    };
  // One descriptor for every packet: a paused recording can hold many
  // short ones.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    last_nsx_refusal = std::string("it cannot be opened: ") + std::strerror(errno);
    add_message("NSx file refused: " + last_nsx_refusal);
    return;
  }
  struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
  } closer{fd};
  src.fd = fd;
  for (const NsxPacket& p : h.packets) {
    src.data_offset = p.data_offset;
    src.n_frames = p.frames;
    src.first_sample = p.start + 1;
    InterleavedReadResult read;
    if (!read_interleaved_samples(src, read)) {
      last_nsx_refusal = read.error;
      add_message("NSx file refused: " + read.error);
      return;
    }
    values_before += p.frames * C;
  }
  if (progress) progress->set_int(progress_id, 100);

  if (no_config_file) {
    add_message("Warning: missing config file: assigning default channel positions");
    add_message("NB these will not support proper sorting");
    // A 150 µm grid of 10 columns; above 2,190 channels the rows would
    // leave the 16-bit range, so the pitch shrinks to fit.
    int32_t rows = (n_channels - 1) / 10;
    int32_t pitch = rows > 0 ? std::min(150, 32767 / rows) : 150;
    for (int32_t k = 1; k <= n_channels; ++k) {
      channel_xy[k].x = int16_t(((k - 1) % 10) * pitch);
      channel_xy[k].y = int16_t(((k - 1) / 10) * pitch);
    }
    n_site_columns = 10;
  }
  make_channel_neighbours();
  order_channels_by_position(1.0f);
  make_near_channels();
  electrode_type = 10;
  failed = false;
}
