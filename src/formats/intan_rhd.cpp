// Intan RHD2000 reader. The header is read field by field through the
// bounded byte file; every text length and channel count is checked against
// the bytes left before it is used, and the voltage record is sized from
// the number of data blocks the file really holds. The amplifier samples
// (unsigned, offset 32768) are stored as signed A/D units. Writes the
// recording model (sampling_frequency, uv_per_bit, n_channels,
// n_file_channels, n_samples, continuous_recording, voltage_data, default
// positions without a configuration).
#include "formats/intan_rhd.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <vector>

#include "core/channel_neighbour_tables.h"
#include "core/channel_order.h"
#include "core/message_log.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "detection/channel_noise.h"
#include "formats/byte_file.h"
#include "formats/le_fields.h"
#include "numerics/number_to_text.h"
#include "platform/platform.h"

std::string last_rhd_refusal;

namespace {

bool version_at_least(const RhdHeader& h, int32_t major, int32_t minor) {
  return h.major > major || (h.major == major && h.minor >= minor);
}

// A text field: a uint32 byte count (0xFFFFFFFF: no text) and that many
// bytes of UTF-16 code units. Keeps the low byte of each unit.
bool read_rhd_text(ByteFile& in, std::string& text, std::string& reason) {
  unsigned char b[4];
  text.clear();
  if (!in.read_exact(b, 4)) {
    reason = "the file ends inside its header";
    return false;
  }
  uint32_t n = le_u32(b);
  if (n == 0xFFFFFFFFu) return true;
  if (n % 2 != 0 || int64_t(n) > in.remaining()) {
    reason = "a text field of " + std::to_string(n) + " bytes does not fit the file";
    return false;
  }
  std::vector<unsigned char> units(n);
  if (!in.read_exact(units.data(), n)) {
    reason = "the file ends inside its header";
    return false;
  }
  text.reserve(n / 2);
  for (uint32_t i = 0; i < n; i += 2) text.push_back(char(units[i]));
  return true;
}

bool read_i16(ByteFile& in, int32_t& v, std::string& reason) {
  unsigned char b[2];
  if (!in.read_exact(b, 2)) {
    reason = "the file ends inside its header";
    return false;
  }
  v = le_i16(b);
  return true;
}

// K samples of one channel, unsigned with offset 32768, to signed A/D units.
inline void convert_amplifier_run(const unsigned char* src, int16_t* dst, int32_t k) {
  if constexpr (std::endian::native == std::endian::little) {
    for (int32_t i = 0; i < k; ++i) {
      uint16_t u;
      std::memcpy(&u, src + 2 * i, 2);
      dst[i] = int16_t(u ^ 0x8000u);
    }
  } else {
    for (int32_t i = 0; i < k; ++i) dst[i] = int16_t(le_u16(src + 2 * i) ^ 0x8000u);
  }
}

// Row start (sample 0) of each amplifier channel's target, or null when it
// is dropped. When a configuration maps two amplifier channels to one
// program channel the later one is kept, as a channel-by-channel pass in
// file order would leave it.
std::vector<int16_t*> amplifier_targets(int64_t A) {
  std::vector<int16_t*> dest(size_t(A), nullptr);
  std::vector<char> taken(size_t(max_channels) + 1, 0);
  for (int64_t a = A; a >= 1; --a) {
    int64_t target = no_config_file ? a : channel_map[a];
    if (target < 1 || target > n_channels || taken[size_t(target)]) continue;
    taken[size_t(target)] = 1;
    dest[size_t(a - 1)] = voltage_data.ptr(0, int32_t(target));
  }
  return dest;
}

std::vector<int16_t*> current_targets;

}  // namespace

int64_t rhd_block_bytes(const RhdCounts& c, int32_t temperature_sensors, int32_t block_samples) {
  const int64_t K = block_samples;
  int64_t bytes = 4 * K + 2 * c.amplifier * K + 2 * (c.auxiliary * K / 4) + 2 * c.supply +
                  2 * int64_t(temperature_sensors) + 2 * c.analog_input * K;
  if (c.digital_input > 0) bytes += 2 * K;
  if (c.digital_output > 0) bytes += 2 * K;
  return bytes;
}

bool read_rhd_signal_group(ByteFile& in, RhdCounts& counts, std::string& reason) {
  std::string name;
  if (!read_rhd_text(in, name, reason) || !read_rhd_text(in, name, reason)) return false;
  int32_t enabled = 0, n = 0, unused = 0;
  if (!read_i16(in, enabled, reason) || !read_i16(in, n, reason) || !read_i16(in, unused, reason)) return false;
  if (n < 0) {
    reason = "a signal group has " + std::to_string(n) + " channels";
    return false;
  }
  if (enabled != 1 || n == 0) return true;
  // Each channel record takes at least its two text counts and 28 bytes.
  if (int64_t(n) * 36 > in.remaining()) {
    reason = "a signal group of " + std::to_string(n) + " channels does not fit the file";
    return false;
  }
  for (int32_t i = 0; i < n; ++i) {
    if (!read_rhd_text(in, name, reason) || !read_rhd_text(in, name, reason)) return false;
    unsigned char r[28];
    if (!in.read_exact(r, 28)) {
      reason = "the file ends inside its header";
      return false;
    }
    int32_t type = le_i16(r + 4);
    int32_t channel_enabled = le_i16(r + 6);
    if (channel_enabled != 1) continue;
    switch (type) {
      case 0: ++counts.amplifier; break;
      case 1: ++counts.auxiliary; break;
      case 2: ++counts.supply; break;
      case 3: ++counts.analog_input; break;
      case 4: ++counts.digital_input; break;
      case 5: ++counts.digital_output; break;
      default: break;  // an unknown signal type counts nowhere
    }
  }
  return true;
}

bool read_rhd_header(ByteFile& in, RhdHeader& h, std::string& reason) {
  h = RhdHeader{};
  reason.clear();
  unsigned char b[48];
  in.seek(0);
  if (in.size() < 4 || !in.read_exact(b, 4)) {
    reason = "not an RHD file";
    return false;
  }
  if (le_u32(b) != rhd_magic) {
    reason = "not an RHD file";
    return false;
  }
  if (!in.read_exact(b + 4, 44)) {
    reason = "the file is shorter than its 48-byte header";
    return false;
  }
  h.major = le_i16(b + 4);
  h.minor = le_i16(b + 6);
  h.sampling_rate = le_f32(b + 8);
  if (h.major < 1 || h.minor < 0) {
    reason = "its version " + std::to_string(h.major) + "." + std::to_string(h.minor) + " is unknown";
    return false;
  }
  if (!(h.sampling_rate >= 1.0f && h.sampling_rate <= 1.0e7f)) {
    reason = "its sampling rate is outside 1 Hz..10 MHz";
    return false;
  }
  for (auto& note : h.notes)
    if (!read_rhd_text(in, note, reason)) return false;
  if (version_at_least(h, 1, 1)) {
    if (!read_i16(in, h.temperature_sensors, reason)) return false;
    if (h.temperature_sensors < 0) {
      reason = "it has " + std::to_string(h.temperature_sensors) + " temperature sensors";
      return false;
    }
  }
  int32_t unused = 0;
  if (version_at_least(h, 1, 3) && !read_i16(in, unused, reason)) return false;
  h.block_samples = 60;
  if (version_at_least(h, 2, 0)) {
    std::string reference;
    if (!read_rhd_text(in, reference, reason)) return false;
    h.block_samples = 128;
  }
  if (!read_i16(in, h.n_signal_groups, reason)) return false;
  // A signal group takes at least two text counts and three 16-bit fields.
  if (h.n_signal_groups < 0 || int64_t(h.n_signal_groups) * 14 > in.remaining()) {
    reason = "its " + std::to_string(h.n_signal_groups) + " signal groups do not fit the file";
    return false;
  }
  for (int32_t g = 0; g < h.n_signal_groups; ++g)
    if (!read_rhd_signal_group(in, h.counts, reason)) return false;
  if (h.counts.amplifier < 1 || h.counts.amplifier > max_channels) {
    reason = "its " + std::to_string(h.counts.amplifier) + " amplifier channels are outside 1.." +
             std::to_string(max_channels);
    return false;
  }
  h.data_offset = in.position();
  h.block_bytes = rhd_block_bytes(h.counts, h.temperature_sensors, h.block_samples);
  return true;
}

bool read_rhd_data_block(const unsigned char* block, int64_t available, const RhdHeader& h, int64_t m,
                         bool& complete) {
  const int64_t K = h.block_samples;
  complete = false;
  if (available < 4 * K) return false;
  const int64_t A = h.counts.amplifier;
  for (int64_t a = 0; a < A; ++a) {
    int64_t at = 4 * K + 2 * a * K;
    if (at + 2 * K > available) return true;  // this channel and the rest are cut
    int16_t* row = current_targets.empty() ? nullptr : current_targets[size_t(a)];
    if (row) convert_amplifier_run(block + at, row + m + 1, int32_t(K));
  }
  complete = available >= h.block_bytes;
  return true;
}

bool rhd_data_blocks(const RhdHeader& h, int64_t file_size, int64_t& blocks, std::string& reason) {
  // A last block cut short still counts when its time stamps are there.
  const int64_t K = h.block_samples;
  const int64_t data_bytes = file_size - h.data_offset;
  blocks = data_bytes / h.block_bytes;
  if (data_bytes % h.block_bytes >= 4 * K) ++blocks;
  if (blocks < 1) {
    reason = "it holds no data block";
    return false;
  }
  if (blocks * K > int64_t(INT32_MAX) - 2000) {
    reason = "its " + std::to_string(blocks * K) + " samples per channel exceed the voltage record's limit";
    return false;
  }
  return true;
}

std::string rhd_file_problem(const std::string& path) {
  ByteFile in;
  std::string reason;
  if (!in.open(path, reason)) return reason;
  RhdHeader h;
  int64_t blocks = 0;
  if (!read_rhd_header(in, h, reason)) {
    if (reason == "not an RHD file") return "it is not an Intan RHD2000 file (no RHD2000 magic number)";
    return reason;
  }
  return rhd_data_blocks(h, in.size(), blocks, reason) ? std::string() : reason;
}

void read_intan_rhd_file(const std::string& path, bool& failed, bool& aborted, platform::Dialog* progress,
                         int progress_id) {
  failed = true;
  aborted = false;
  last_rhd_refusal.clear();
  ByteFile in;
  std::string open_reason;
  if (!in.open(path, open_reason)) {
    add_message("Failed to Open RHD file");
    return;
  }
  continuous_recording = true;
  if (progress) {
    progress->set_range(progress_id, 0, 100);
    progress->set_step(progress_id, 1);
    progress->set_int(progress_id, 1);
  }
  RhdHeader h;
  std::string reason;
  if (!read_rhd_header(in, h, reason)) {
    if (reason == "not an RHD file") {
      add_message("Not an Intan RHD2000 file (no RHD2000 magic number)");
      return;
    }
    last_rhd_refusal = reason;
    add_message("RHD file refused: " + reason);
    return;
  }
  add_message("RHD Version=" + real_text(float(h.major) + float(h.minor) * 0.1f, 4));
  for (size_t k = 0; k < 3; ++k)
    if (!h.notes[k].empty()) add_message("User comment " + std::to_string(k + 1) + ": " + h.notes[k]);
  add_message("# of signal groups =" + int_text(h.n_signal_groups, 4));

  const int64_t K = h.block_samples;
  const int64_t data_bytes = in.size() - h.data_offset;
  int64_t blocks = 0;
  if (!rhd_data_blocks(h, in.size(), blocks, reason)) {
    last_rhd_refusal = reason;
    add_message("RHD file refused: " + last_rhd_refusal);
    return;
  }
  sampling_frequency = int32_t(h.sampling_rate);
  uv_per_bit = rhd_uv_per_bit;
  n_file_channels = int32_t(h.counts.amplifier);
  n_channels = n_file_channels;
  n_samples = int32_t(blocks * K);
  if (!allocate_recording_arrays()) {
    aborted = true;
    return;
  }
  add_message("Reading waveforms, please wait ...");

  current_targets = amplifier_targets(h.counts.amplifier);
  const int64_t A = h.counts.amplifier;
  // The whole blocks are read in pieces of about 4 MB, the pieces dealt out
  // to the threads in contiguous stretches (each thread reads its own with
  // its own file handle), so every thread fills its own stretch of every
  // row and takes its page faults side by side with the others; one
  // parallel region, no barrier per piece. The samples stored do not
  // depend on the number of threads.
  const int64_t whole_blocks = data_bytes / h.block_bytes;
  const int64_t per_piece = std::min(std::max<int64_t>(1, whole_blocks),
                                     std::max<int64_t>(1, (int64_t(4) << 20) / h.block_bytes));
  const int64_t n_pieces = (whole_blocks + per_piece - 1) / per_piece;
  ready_record_for_filling(1, whole_blocks * K, 1, n_channels);
  std::atomic<int64_t> first_missing{whole_blocks};  // first block a read did not bring
  std::atomic<bool> trouble{false};
  int16_t* const* dest = current_targets.data();
#pragma omp parallel if (multi_threaded && n_pieces > 1)
  {
    ByteFile piece_file;
    std::vector<unsigned char> buf;
    std::string why;
    try {
      buf.resize(size_t(per_piece * h.block_bytes));
      if (!piece_file.open(path, why)) trouble = true;
    } catch (...) {
      trouble = true;
    }
    int last_position = 1;
#pragma omp for schedule(static)
    for (int64_t g = 0; g < n_pieces; ++g) {
      if (trouble) continue;
      const int64_t b0 = g * per_piece;
      const int64_t nb = std::min(per_piece, whole_blocks - b0);
      piece_file.seek(h.data_offset + b0 * h.block_bytes);
      const int64_t got = piece_file.read(buf.data(), nb * h.block_bytes) / h.block_bytes;
      if (got < nb) {
        int64_t seen = first_missing.load();
        while (b0 + got < seen && !first_missing.compare_exchange_weak(seen, b0 + got)) {
        }
      }
      for (int64_t b = 0; b < got; ++b) {
        const unsigned char* block = buf.data() + b * h.block_bytes + 4 * K;
        int16_t* const* row = dest;
        for (int64_t a = 0; a < A; ++a)
          if (row[a]) convert_amplifier_run(block + 2 * a * K, row[a] + (b0 + b) * K + 1, int32_t(K));
      }
      if (progress && omp_get_thread_num() == 0) {
        // The first thread's share of the pieces stands for all.
        int position = int(std::trunc(double(b0 + nb) * 100.0 * omp_get_num_threads() / double(std::max<int64_t>(1, whole_blocks))));
        position = std::min(position, 100);
        if (position > last_position) progress->set_int(progress_id, position);
        last_position = std::max(last_position, position);
      }
    }
  }
  if (trouble) {
    current_targets.clear();
    last_rhd_refusal = "the file cannot be read (or no memory for its pieces)";
    add_message("RHD file refused: " + last_rhd_refusal);
    return;
  }
  int64_t stored = first_missing.load() * K;
  if (first_missing.load() < whole_blocks) {
    platform::run_log_write("Error or end of file");  // the file shrank while it was read
  } else {
    // A cut last block counts when its time stamps are there.
    const int64_t rest = data_bytes - whole_blocks * h.block_bytes;
    std::vector<unsigned char> tail(size_t(std::max<int64_t>(rest, 1)));
    in.seek(h.data_offset + whole_blocks * h.block_bytes);
    bool complete = false;
    if (rest > 0 && read_rhd_data_block(tail.data(), in.read(tail.data(), rest), h, stored, complete)) {
      stored += K;
      platform::run_log_write("Error or end of file");
    } else {
      platform::run_log_write("Expected end of file");
    }
  }
  n_samples = int32_t(std::min<int64_t>(stored, max_vd_samples));
  current_targets.clear();
  in.close();

  add_message("Voltage scaling (uV/bit) =" + real_text(uv_per_bit, 6));
  add_message("Number of channels in file =" + int_text(n_file_channels, 4));
  add_message("Number of channels read =" + int_text(n_channels, 4));
  if (no_config_file) {
    add_message("Warning: missing config file: assigning default channel positions");
    add_message("NB these will not support proper sorting");
    // One column, 100 µm apart; a column longer than the 16-bit range
    // allows gets a smaller pitch.
    int32_t pitch = n_channels > 1 ? std::min(100, 32767 / (n_channels - 1)) : 100;
    for (int32_t k = 1; k <= n_channels; ++k) channel_xy[k] = ChannelXY{0, int16_t((k - 1) * pitch)};
  }
  make_channel_neighbours();
  order_channels_by_position(1.0f);
  make_near_channels();
  if (progress) progress->set_int(progress_id, 100);
  platform::run_log_write("Allocating memory for " + std::to_string(n_samples) + " voltage samples");
  failed = false;
}
