// Polytrode Recording Format reader. Writes electrode_name,
// recording_date_text, sampling_frequency, n_channels, channel_masked,
// channel_xy, uv_per_bit, the epoch tables, n_samples and voltage_data
// (and, through the probe table, the layout of a known probe).
#include "formats/prf_reader.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <vector>

#include "core/message_log.h"
#include "core/recording_duration.h"
#include "core/recording_model.h"
#include "formats/bounded_file_reader.h"
#include "formats/probe_layouts.h"
#include "numerics/number_to_text.h"
#include "platform/platform.h"

std::string last_prf_refusal;

namespace {

void refuse(const std::string& reason) {
  last_prf_refusal = reason;
  add_message("PRF file refused: " + reason);
}

std::string trimmed(const std::string& s) {
  std::string t = s.substr(0, s.find('\0'));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

struct EpochHeader {
  std::string name;
  int64_t start_time = 0;  // s
  int64_t n_samples = 0;   // per channel
  int64_t data_at = 0;     // file offset of its first sample
};

// The milliseconds from one epoch's start time (s) to another's, as text;
// start times whose difference no 64-bit count of milliseconds holds (a
// damaged header) read "out of range".
std::string milliseconds_between(int64_t from_s, int64_t to_s) {
  int64_t seconds = 0, ms = 0;
  if (__builtin_sub_overflow(to_s, from_s, &seconds) || __builtin_mul_overflow(seconds, int64_t(1000), &ms))
    return "out of range";
  return std::to_string(ms);
}

}  // namespace

std::string stimulus_code_from_name(const std::string& name) {
  static const std::pair<const char*, const char*> table[] = {
      {"driftbar", "OR"}, {"csd", "CS"},        {"blank", "BL"},      {"spont", "SP"},  {"grating", "GR"},
      {"mseq", "MS"},     {"MVI", "MV"},        {"f-1_noise", "F1"}, {"sparsebars", "SB"}, {"jitter", "JI"},
  };
  for (const auto& [keyword, code] : table)
    if (name.find(keyword) != std::string::npos) return code;
  return " ?";
}

void read_prf_file(bool& ok, platform::Dialog* progress, int progress_id, bool& allocation_failed) {
  ok = false;
  allocation_failed = false;
  last_prf_refusal.clear();
  const std::string path = trimmed(data_file_path);
  platform::run_log_write("opening " + path);
  BoundedFileReader in;
  if (!in.open(path)) {
    refuse("the file cannot be opened");
    return;
  }

  // Fixed header.
  std::string header;
  if (!in.text(header, 16)) {
    refuse("the file is shorter than its header");
    return;
  }
  platform::run_log_write(header);
  if (header != "Polytrode Data  ") {
    refuse("it does not begin with \"Polytrode Data\"");
    return;
  }
  int32_t format = 0;
  std::string comments, name, date;
  int32_t frequency = 0, channels = 0;
  if (!in.i32(format)) {
    refuse("the file is shorter than its header");
    return;
  }
  platform::run_log_write("format= " + std::to_string(format));
  if (format != -1) {
    refuse("its format number " + std::to_string(format) + " is not -1");
    return;
  }
  if (!in.text(comments, 1024) || !in.text(name, 64) || !in.text(date, 32) || !in.i32(frequency) ||
      !in.i32(channels)) {
    refuse("the file is shorter than its header");
    return;
  }
  platform::run_log_write("Comments " + trimmed(comments));
  platform::run_log_write("Polytrode name " + trimmed(name.substr(0, 10)));
  platform::run_log_write(trimmed(name) + " " + trimmed(date));
  platform::run_log_write(std::to_string(frequency) + " " + std::to_string(channels));
  if (channels < 1 || channels > max_channels) {
    refuse("its channel count " + std::to_string(channels) + " is outside 1.." + std::to_string(max_channels));
    return;
  }
  if (frequency < 1 || frequency > 1000000) {
    refuse("its sampling frequency " + std::to_string(frequency) + " Hz is outside 1..1000000");
    return;
  }
  const int64_t N = channels;
  if (in.remaining() < 20 * N + 4) {
    refuse("the file ends inside its channel tables");
    return;
  }
  std::vector<unsigned char> tables(size_t(20 * N));
  in.read(tables.data(), 20 * N);
  const unsigned char* masks = tables.data();
  const unsigned char* positions = tables.data() + 8 * N;
  const unsigned char* scales = tables.data() + 16 * N;
  for (int64_t c = 0; c < N; ++c) {
    int32_t x = le_i32_at(positions + 8 * c), y = le_i32_at(positions + 8 * c + 4);
    if (x < INT16_MIN || x > INT16_MAX || y < INT16_MIN || y > INT16_MAX) {
      refuse("the position (" + std::to_string(x) + ", " + std::to_string(y) + ") of channel " +
             std::to_string(c + 1) + " is outside the 16-bit range");
      return;
    }
  }
  // Only the last channel's scale is used, for all channels.
  const float scale = le_f32_at(scales + 4 * (N - 1));
  if (!(scale > 0.0f) || !std::isfinite(scale)) {
    refuse("its voltage scale " + std::to_string(scale) + " uV per unit is not a positive number");
    return;
  }
  int32_t epochs = 0;
  in.i32(epochs);
  platform::run_log_write("Epochs= " + std::to_string(epochs));
  if (epochs < 0 || epochs > max_epochs) {
    refuse("its epoch count " + std::to_string(epochs) + " is outside 0.." + std::to_string(max_epochs));
    return;
  }

  // Every epoch's header and samples must lie in the file, and every epoch
  // with the one-second gap after it must fit the voltage record.
  const int64_t capacity = in.size() / (2 * N) + 5000000;
  std::vector<EpochHeader> eh(static_cast<size_t>(epochs));
  int64_t end_index = 0;
  for (int32_t e = 0; e < epochs; ++e) {
    EpochHeader& h = eh[size_t(e)];
    if (!in.text(h.name, 256) || !in.i64(h.start_time) || !in.i64(h.n_samples)) {
      refuse("the file ends inside the header of epoch " + std::to_string(e + 1));
      return;
    }
    h.data_at = in.pos();
    if (h.n_samples < 0 || h.n_samples > in.remaining() / (2 * N)) {
      refuse("epoch " + std::to_string(e + 1) + " announces " + std::to_string(h.n_samples) +
             " samples per channel, which the file does not hold");
      return;
    }
    if (end_index + h.n_samples > std::min<int64_t>(capacity, INT32_MAX - 1000)) {
      refuse("epoch " + std::to_string(e + 1) + " does not fit the voltage record with its one-second gaps");
      return;
    }
    end_index += h.n_samples + frequency;
    in.skip(2 * N * h.n_samples);
  }
  if (end_index > std::min<int64_t>(capacity, INT32_MAX - 1000)) {
    refuse("its epochs with their one-second gaps do not fit the voltage record");
    return;
  }

  electrode_name = name.substr(0, 10);
  recording_date_text = date;
  sampling_frequency = frequency;
  n_channels = channels;
  n_file_channels = channels;
  for (int64_t c = 1; c <= N; ++c) {
    channel_masked[int32_t(c)] = le_i32_at(masks + 4 * (c - 1)) != 0;
    channel_xy[int32_t(c)].x = int16_t(le_i32_at(positions + 8 * (c - 1)));
    channel_xy[int32_t(c)].y = int16_t(le_i32_at(positions + 8 * (c - 1) + 4));
  }
  uv_per_bit = scale;

  platform::run_log_write("Allocating memory for prf file");
  recording_format = format_prf;
  continuous_recording = true;
  if (!allocate_recording_arrays()) {
    allocation_failed = true;
    return;
  }
  platform::run_log_write(std::to_string(max_vd_samples));
  if (progress) progress->set_int(progress_id, 1);
  n_samples = 0;
  n_epochs = epochs;
  int64_t o = 0;
  for (int32_t e = 1; e <= epochs; ++e) {
    const EpochHeader& h = eh[size_t(e - 1)];
    add_message("Reading data from recording epoch" + int_text(e, 4));
    add_message("Name of epoch is " + trimmed(h.name));
    epoch_start_time[size_t(e)] = h.start_time;
    epoch_n_samples[size_t(e)] = h.n_samples;
    float minutes = float(h.n_samples / frequency) / 60.0f;
    platform::run_log_write("Epoch= " + std::to_string(e));
    platform::run_log_write("Begins (mins) at " + std::to_string((double(h.start_time) - double(eh[0].start_time)) / 60.0));
    platform::run_log_write("Duration (mins) = " + std::to_string(minutes));
    add_message("Recording duration was " + real_text(minutes, 6) + " minutes");
    add_message("Please wait ...");
    if (!in.seek(h.data_at)) {
      refuse("the samples of epoch " + std::to_string(e) + " cannot be read");
      return;
    }
    for (int32_t c = 1; c <= channels; ++c) {
      int16_t* row = voltage_data.ptr(int32_t(o + 1), c);
      if (!in.read(row, 2 * h.n_samples)) {
        refuse("the samples of epoch " + std::to_string(e) + " cannot be read");
        return;
      }
      if constexpr (std::endian::native == std::endian::big)
        for (int64_t i = 0; i < h.n_samples; ++i) row[i] = int16_t(uint16_t((uint16_t(row[i]) >> 8) | (uint16_t(row[i]) << 8)));
    }
    epoch_names[size_t(e)] = h.name;
    add_message(int8_text(h.n_samples, 10) + " voltage values read");
    add_message(" ");
    epoch_first_sample[size_t(e)] = o + 1;
    o += h.n_samples + frequency;
    epoch_stimulus_code[size_t(e)] = stimulus_code_from_name(h.name);
    if (progress) progress->set_int(progress_id, int(float(e) * 98.0f / float(epochs)));
  }
  n_samples = int32_t(o);
  platform::run_log_write(std::to_string(n_samples));

  // Start times are in seconds: the gap between two epochs' starts and each
  // epoch's length are shown in milliseconds.
  platform::run_log_write("Checking time stamps");
  for (int32_t e = 1; e < epochs; ++e) {
    const EpochHeader& a = eh[size_t(e - 1)];
    const EpochHeader& b = eh[size_t(e)];
    platform::run_log_write(std::to_string(e) + " " + milliseconds_between(a.start_time, b.start_time) + " " +
                            std::to_string(a.n_samples * 1000 / frequency));
  }

  // A known probe's layout replaces the file's positions only when it has
  // as many channels as the file: the voltage record holds N rows.
  const ProbeDesign* design = find_probe_design(electrode_name);
  if (design && design->n_channels != channels) {
    add_message("Warning: the probe " + trimmed(design->name.substr(design->name[0] == '\xB5' ? 1 : 0)) + " has " +
                std::to_string(design->n_channels) + " channels, the file " + std::to_string(channels) +
                ": the file's channel positions are kept");
  } else {
    bool unknown = false;
    electrode_type_from_name(unknown);
  }
  ok = true;
}
