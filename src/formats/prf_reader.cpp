// Polytrode Recording Format reader. Writes electrode_name,
// recording_date_text, sampling_frequency, n_channels, channel_masked,
// channel_xy, uv_per_bit, the epoch tables, n_samples and voltage_data
// (and, through the probe table, the layout of a known probe).
#include "formats/prf_reader.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/message_log.h"
#include "core/recording_duration.h"
#include "core/recording_model.h"
#include "formats/bounded_file_reader.h"
#include "formats/interleaved_samples.h"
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

namespace {

bool usable_scale(float uv) { return uv > 0.0f && std::isfinite(uv); }

std::string scale_text(float uv) {
  char shown[32];
  std::snprintf(shown, sizeof shown, "%g", double(uv));
  return shown;
}

// What the header and the epoch headers of a .prf file say, checked
// against the file's length and the voltage record's limits.
struct PrfHeader {
  std::string header, comments, name, date;
  int32_t format = 0, frequency = 0, channels = 0, epochs = 0;
  std::vector<unsigned char> tables;  // masks, positions, scales of the channels
  float scale = 0.0f;                 // the recording's: the last channel's
  std::vector<float> scales;          // each channel's (entry c - 1)
  std::vector<EpochHeader> eh;
};

bool read_prf_header(BoundedFileReader& in, PrfHeader& h, std::string& reason) {
  auto fail = [&](const std::string& why) {
    reason = why;
    return false;
  };
  // Fixed header.
  if (!in.text(h.header, 16)) return fail("the file is shorter than its header");
  if (h.header != "Polytrode Data  ") return fail("it does not begin with \"Polytrode Data\"");
  if (!in.i32(h.format)) return fail("the file is shorter than its header");
  if (h.format != -1) return fail("its format number " + std::to_string(h.format) + " is not -1");
  if (!in.text(h.comments, 1024) || !in.text(h.name, 64) || !in.text(h.date, 32) || !in.i32(h.frequency) ||
      !in.i32(h.channels))
    return fail("the file is shorter than its header");
  if (h.channels < 1 || h.channels > max_channels)
    return fail("its channel count " + std::to_string(h.channels) + " is outside 1.." + std::to_string(max_channels));
  if (h.frequency < 1 || h.frequency > 1000000)
    return fail("its sampling frequency " + std::to_string(h.frequency) + " Hz is outside 1..1000000");
  const int64_t N = h.channels;
  if (in.remaining() < 20 * N + 4) return fail("the file ends inside its channel tables");
  h.tables.resize(size_t(20 * N));
  in.read(h.tables.data(), 20 * N);
  const unsigned char* positions = h.tables.data() + 8 * N;
  const unsigned char* scales = h.tables.data() + 16 * N;
  for (int64_t c = 0; c < N; ++c) {
    int32_t x = le_i32_at(positions + 8 * c), y = le_i32_at(positions + 8 * c + 4);
    if (x < INT16_MIN || x > INT16_MAX || y < INT16_MIN || y > INT16_MAX)
      return fail("the position (" + std::to_string(x) + ", " + std::to_string(y) + ") of channel " +
                  std::to_string(c + 1) + " is outside the 16-bit range");
  }
  // The last channel's scale is the recording's, so it must be usable; a
  // channel of another usable scale has its samples rescaled to it, one
  // without a usable scale keeps its values as read.
  h.scales.resize(size_t(N));
  for (int64_t c = 0; c < N; ++c) h.scales[size_t(c)] = le_f32_at(scales + 4 * c);
  h.scale = h.scales.back();
  if (!usable_scale(h.scale))
    return fail("its voltage scale " + std::to_string(h.scale) + " uV per unit is not a positive number");
  in.i32(h.epochs);
  if (h.epochs < 0 || h.epochs > max_epochs)
    return fail("its epoch count " + std::to_string(h.epochs) + " is outside 0.." + std::to_string(max_epochs));

  // Every epoch's header and samples must lie in the file, and every epoch
  // with the one-second gap after it must fit the voltage record.
  const int64_t capacity = in.size() / (2 * N) + 5000000;
  h.eh.assign(static_cast<size_t>(h.epochs), EpochHeader{});
  int64_t end_index = 0;
  for (int32_t e = 0; e < h.epochs; ++e) {
    EpochHeader& eh = h.eh[size_t(e)];
    if (!in.text(eh.name, 256) || !in.i64(eh.start_time) || !in.i64(eh.n_samples))
      return fail("the file ends inside the header of epoch " + std::to_string(e + 1));
    eh.data_at = in.pos();
    if (eh.n_samples < 0 || eh.n_samples > in.remaining() / (2 * N))
      return fail("epoch " + std::to_string(e + 1) + " announces " + std::to_string(eh.n_samples) +
                  " samples per channel, which the file does not hold");
    if (end_index + eh.n_samples > std::min<int64_t>(capacity, INT32_MAX - 1000))
      return fail("epoch " + std::to_string(e + 1) + " does not fit the voltage record with its one-second gaps");
    end_index += eh.n_samples + h.frequency;
    in.skip(2 * N * eh.n_samples);
  }
  if (end_index > std::min<int64_t>(capacity, INT32_MAX - 1000))
    return fail("its epochs with their one-second gaps do not fit the voltage record");
  return true;
}

}  // namespace

std::string prf_file_problem(const std::string& path) {
  BoundedFileReader in;
  if (!in.open(path)) return "the file cannot be opened";
  PrfHeader h;
  std::string reason;
  return read_prf_header(in, h, reason) ? std::string() : reason;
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
  PrfHeader ph;
  std::string reason;
  if (!read_prf_header(in, ph, reason)) {
    refuse(reason);
    return;
  }
  platform::run_log_write(ph.header);
  platform::run_log_write("format= " + std::to_string(ph.format));
  platform::run_log_write("Comments " + trimmed(ph.comments));
  platform::run_log_write("Polytrode name " + trimmed(ph.name.substr(0, 10)));
  platform::run_log_write(trimmed(ph.name) + " " + trimmed(ph.date));
  platform::run_log_write(std::to_string(ph.frequency) + " " + std::to_string(ph.channels));
  platform::run_log_write("Epochs= " + std::to_string(ph.epochs));
  const int32_t frequency = ph.frequency, channels = ph.channels, epochs = ph.epochs;
  const std::string& name = ph.name;
  const std::string& date = ph.date;
  const int64_t N = channels;
  const unsigned char* masks = ph.tables.data();
  const unsigned char* positions = ph.tables.data() + 8 * N;
  const float scale = ph.scale;
  const std::vector<EpochHeader>& eh = ph.eh;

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
  // Channels of other scales are brought to the recording's, as every
  // reader of a recording with one scale per channel does: their samples
  // would otherwise show other microvolts than they hold. A channel whose
  // own scale is zero, negative or not a number has nothing to be brought
  // from: its values stay as read, and the run log names it.
  std::vector<char> rescale(size_t(N), 0);
  int32_t rescaled_channels = 0;
  for (int64_t c = 0; c < N; ++c) {
    const float own = ph.scales[size_t(c)];
    if (!usable_scale(own)) {
      platform::run_log_write("Channel " + std::to_string(c + 1) + " voltage scale " + scale_text(own) +
                              " uV per unit is not usable: its values are kept as read");
      continue;
    }
    rescale[size_t(c)] = own != scale;
    rescaled_channels += rescale[size_t(c)];
  }
  if (rescaled_channels > 0)
    add_message("Channel scales differ: " + std::to_string(rescaled_channels) +
                (rescaled_channels == 1 ? " channel" : " channels") + " rescaled to " + scale_text(scale) +
                " uV per unit (the last channel's scale)");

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
      const float own = ph.scales[size_t(c - 1)];
      if (rescale[size_t(c - 1)])
        for (int64_t i = 0; i < h.n_samples; ++i) row[i] = rescaled_sample(row[i], own, scale);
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
