// Neuroscope .xml/.dat reader. The .xml scan keeps only the five values it
// needs and refuses a file that gives no usable channel count or sampling
// rate; the .dat file is sized from its length before anything is
// allocated and dealt out to the channel rows in large pieces. Writes the
// recording model (n_file_channels, n_channels without a configuration,
// sampling_frequency, uv_per_bit, max_vd_samples, n_samples,
// continuous_recording, voltage_data, channel positions and order,
// n_site_columns, site_spacing, channel_masked).
#include "formats/neuroscope.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <vector>

#include "core/channel_neighbour_tables.h"
#include "core/channel_order.h"
#include "core/message_log.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "detection/channel_noise.h"
#include "formats/byte_file.h"
#include "formats/le_fields.h"
#include "formats/interleaved_samples.h"
#include "numerics/file_names.h"
#include "numerics/number_to_text.h"
#include "numerics/text_parsing.h"
#include "platform/platform.h"

std::string last_neuroscope_refusal;

namespace {

constexpr size_t max_xml_line = 256;

void apply_xml_line(std::string_view line, NeuroscopeParameters& p) {
  static const char* const keys[] = {"nChannels", "samplingRate", "nBits", "voltageRange", "amplification"};
  int key = -1;
  for (int k = 0; k < 5 && key < 0; ++k)
    if (line.find(keys[k]) != std::string_view::npos) key = k;
  if (key < 0) return;
  double values[64];
  int32_t n = 0;
  parse_doubles(line, values, n);
  if (n < 1) return;  // a key line without a number says nothing
  double v = values[0];
  switch (key) {
    case 0: p.n_channels = std::trunc(v); p.has_channels = true; break;
    case 1: p.sampling_rate = std::trunc(v); p.has_rate = true; break;
    case 2: p.n_bits = std::trunc(v); break;
    case 3: p.voltage_range = v; break;
    case 4: p.amplification = v; break;
  }
}

void set_progress(platform::Dialog* progress, int id, int position) {
  if (progress) progress->set_int(id, position);
}

void default_positions() {
  if (n_channels <= 95) {
    for (int32_t c = 1; c <= n_channels; ++c) channel_xy[c] = ChannelXY{0, int16_t(50 * (c - 1))};
    n_site_columns = 1;
    site_spacing = 50;
    return;
  }
  // Columns of 8 sites 40 µm apart, 200 µm between columns; so many columns
  // that x would leave the 16-bit range get a narrower pitch.
  int32_t columns = (n_channels - 1) / 8 + 1;
  int32_t pitch = columns > 1 ? std::min(200, 32767 / (columns - 1)) : 200;
  for (int32_t c = 1; c <= n_channels; ++c)
    channel_xy[c] = ChannelXY{int16_t(pitch * ((c - 1) / 8)), int16_t(40 * ((c - 1) % 8))};
  n_site_columns = columns;
  site_spacing = 40;
}

}  // namespace

NeuroscopeParameters scan_neuroscope_xml(std::string_view text) {
  NeuroscopeParameters p;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, std::min(end - start, max_xml_line));
    apply_xml_line(line, p);
    start = end + 1;
  }
  return p;
}

float neuroscope_scale(const NeuroscopeParameters& p) {
  if (p.n_bits < 1 || p.n_bits > 30 || !(p.voltage_range > 0) || !(p.amplification > 0)) return 0.0f;
  double uv = p.voltage_range * 1.0e6 / (p.amplification * std::ldexp(1.0, int(p.n_bits)));
  if (!std::isfinite(uv) || !(float(uv) > 0.0f)) return 0.0f;
  return float(uv);
}

bool read_neuroscope_parameters(const std::string& xml_path, NeuroscopeParameters& p, std::string& reason) {
  p = NeuroscopeParameters{};
  // The .xml text, read in pieces; lines are cut to their first 256
  // characters as they are collected, so a file without line ends cannot
  // take more than that.
  ByteFile in;
  std::string open_reason;
  if (!in.open(xml_path, open_reason)) {
    reason = "the .xml file cannot be opened";
    return false;
  }
  p.opened = true;
  {
    std::vector<char> piece(size_t(1) << 16);
    std::string line;
    bool cut = false;
    for (;;) {
      int64_t got = in.read(piece.data(), int64_t(piece.size()));
      if (got <= 0) break;
      for (int64_t i = 0; i < got; ++i) {
        char c = piece[size_t(i)];
        if (c == '\n' || c == '\r') {
          apply_xml_line(line, p);
          line.clear();
          cut = false;
        } else if (!cut) {
          line.push_back(c);
          cut = line.size() >= max_xml_line;
        }
      }
    }
    apply_xml_line(line, p);
  }
  in.close();
  if (!p.has_channels || p.n_channels < 1 || p.n_channels > max_channels) {
    reason = "the .xml file gives no channel count (nChannels) within 1.." + std::to_string(max_channels);
    return false;
  }
  if (!p.has_rate || p.sampling_rate < 1 || p.sampling_rate > 1.0e7) {
    reason = "the .xml file gives no sampling rate (samplingRate) within 1 Hz..10 MHz";
    return false;
  }
  return true;
}

NeuroscopeDat neuroscope_dat_times(const std::string& dat_path, int64_t file_channels, int64_t& times,
                                   std::string& reason) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(dat_path, ec)) {
    reason = "there is no .dat file " + dat_path;
    return NeuroscopeDat::missing;
  }
  const int64_t size = int64_t(std::filesystem::file_size(dat_path, ec));
  if (ec) {
    reason = "the .dat file " + dat_path + " cannot be read";
    return NeuroscopeDat::missing;
  }
  // Room for every sample time the .dat file holds (a partial last one
  // included), whatever the configuration keeps of its channels.
  const int64_t values = size / 2;
  times = (values + file_channels - 1) / file_channels;
  if (times + 1000 > int64_t(INT32_MAX) - 1000) {
    reason = "its " + std::to_string(times) + " samples per channel exceed the voltage record's limit";
    return NeuroscopeDat::too_long;
  }
  return NeuroscopeDat::ok;
}

std::string neuroscope_file_problem(const std::string& xml_path) {
  NeuroscopeParameters p;
  std::string reason;
  if (!read_neuroscope_parameters(xml_path, p, reason)) return reason;
  std::string dat = xml_path;
  replace_extension(dat, ".dat", 4);
  int64_t times = 0;
  return neuroscope_dat_times(dat, int64_t(p.n_channels), times, reason) == NeuroscopeDat::ok ? std::string() : reason;
}

void read_neuroscope_xml(bool& ok, bool& stop, platform::Dialog* progress, int progress_id) {
  ok = false;
  stop = false;
  last_neuroscope_refusal.clear();
  const std::string xml_path = data_file_path;
  add_message("Reading " + xml_path);
  if (progress) {
    progress->set_range(progress_id, 0, 100);
    progress->set_step(progress_id, 1);
    progress->set_int(progress_id, 1);
  }
  NeuroscopeParameters p;
  std::string reason;
  if (!read_neuroscope_parameters(xml_path, p, reason)) {
    last_neuroscope_refusal = reason;
    add_message(p.opened ? "Unrecognised .xml file: " + reason : "Cannot open " + xml_path);
    return;
  }
  n_file_channels = int32_t(p.n_channels);
  sampling_frequency = int32_t(p.sampling_rate);
  add_message("Data file has" + int_text(n_file_channels, 4) + " channels");
  if (no_config_file) {
    n_channels = n_file_channels;
    add_message("Warning: missing config file: assigning default channel positions");
    add_message("NB these will not support proper sorting");
  } else if (n_channels > n_file_channels) {
    add_message("More channels in config file than in data file");
    platform::message_box("Number of channels in config file exceeds number in data file", "Error in config file",
                          platform::mb_ok);
    last_neuroscope_refusal = "the configuration has more channels than the data file";
    stop = true;
    return;
  } else {
    add_message("Will use the " + int_text(n_channels, 4) + " channels in the configuration file");
  }
  add_message("Sampling frequency = " + int_text(sampling_frequency, 8) + " Hz");
  float scale = neuroscope_scale(p);
  if (scale > 0.0f) {
    uv_per_bit = scale;
    add_message("Voltage scaling = " + real_text(uv_per_bit, 6) + " \xB5V per bit");
  } else {
    uv_per_bit = neuroscope_default_uv_per_bit;
    add_message("Warning: cannot get voltage scaling from XML file");
    add_message("Assuming default voltage scaling = " + real_text(uv_per_bit, 6) + " \xB5V per bit");
  }
  replace_extension(data_file_path, ".dat", 4);
  int64_t times = 0;
  switch (neuroscope_dat_times(data_file_path, n_file_channels, times, reason)) {
    case NeuroscopeDat::missing: return;
    case NeuroscopeDat::too_long:
      last_neuroscope_refusal = reason;
      add_message(".dat file refused: " + last_neuroscope_refusal);
      stop = true;
      return;
    case NeuroscopeDat::ok: break;
  }
  max_vd_samples = int32_t(times + 1000);
  ok = true;
}

void read_neuroscope_dat(bool& ok, bool& failed, platform::Dialog* progress, int progress_id) {
  ok = false;
  failed = false;
  continuous_recording = true;
  if (!allocate_recording_arrays()) {
    failed = true;
    return;
  }
  add_message("Reading .dat file");
  if (progress) {
    progress->set_range(progress_id, 0, 100);
    progress->set_step(progress_id, 1);
    progress->set_int(progress_id, 1);
  }
  replace_extension(data_file_path, ".dat", 4);
  std::error_code ec;
  int64_t size = int64_t(std::filesystem::file_size(data_file_path, ec));
  if (ec) {
    add_message("Cannot open " + data_file_path);
    failed = true;
    return;
  }
  const int64_t N = n_file_channels;
  InterleavedSamples src;
  src.path = data_file_path;
  src.values_per_frame = int32_t(N);
  src.n_frames = (size / 2 + N - 1) / N;  // a partial last sample time counts
  src.channels.assign(size_t(N), InterleavedChannel{});
  // When a configuration sends two file channels to one program channel,
  // the later one is kept, as a pass in file order leaves it.
  std::vector<char> taken(size_t(max_channels) + 1, 0);
  for (int64_t f = N; f >= 1; --f) {
    int64_t c = no_config_file ? f : channel_map[f];
    if (c < 1 || c > n_channels || taken[size_t(c)]) continue;
    taken[size_t(c)] = 1;
    src.channels[size_t(f - 1)].row = int32_t(c);
  }
  const int64_t whole_blocks = (size / 2) / neuroscope_block_values;
  int shown = 1;
  if (progress && whole_blocks > 0)
    src.progress = [&](int64_t done, int64_t) {
      int64_t blocks = std::min(whole_blocks, done / neuroscope_block_values);
      int position = int(double(blocks) * 100.0 / double(whole_blocks));
      if (position != shown) {
        shown = position;
        progress->set_int(progress_id, position);
      }
    };
  InterleavedReadResult read;
  if (!read_interleaved_samples(src, read)) {
    add_message(".dat file refused: " + read.error);
    last_neuroscope_refusal = read.error;
    failed = true;
    return;
  }
  if (read.values_read < size / 2) platform::run_log_write("Early end to file");
  n_samples = int32_t(std::min<int64_t>((read.values_read + N - 1) / N, max_vd_samples));
  ok = true;
  channel_masked.fill(false);
  if (!no_config_file) {
    order_channels_by_position(40.0f);
    make_channel_neighbours();
    make_near_channels();
  } else {
    default_positions();
    make_channel_neighbours();
    make_near_channels();
    for (int32_t c = 1; c <= n_channels; ++c) channel_order[c] = c;
    add_message("Warning: missing config file: assigning default channel positions");
    add_message("NB these will not support proper sorting");
  }
  set_progress(progress, progress_id, 100);
  add_message("Finished reading .xml/.dat file!");
}
