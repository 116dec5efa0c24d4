// Neuropixels SpikeGLX reader. The side files are opened by absolute path
// beside the .bin file (the current folder is never changed). The .meta
// keys are checked before anything is allocated: the stored channel count
// must cover the channels read, the site and channel counts stay within
// the channel tables, and the record holds exactly the sample times of the
// file. Writes the recording model (channel_xy, the recording date,
// n_channels, n_file_channels, sampling_frequency, sampling_frequency_exact,
// uv_per_bit, continuous_recording, n_samples, voltage_data,
// channel_order, recording_file_path).
#include "formats/spikeglx.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "core/channel_neighbour_tables.h"
#include "core/message_log.h"
#include "core/preferences.h"
#include "core/recording_duration.h"
#include "detection/channel_noise.h"
#include "formats/byte_file.h"
#include "formats/le_fields.h"
#include "formats/interleaved_samples.h"
#include "numerics/file_names.h"
#include "numerics/number_to_text.h"
#include "numerics/text_parsing.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

// Emptied at the start of each read_neuropixels_file and filled where a file is refused. When the
// recording arrays cannot be allocated it stays empty although failed is true, so aborted has to
// be looked at too.
std::string last_spikeglx_refusal;

namespace {

constexpr size_t max_meta_line = 256;
// Compared after the carriage return has been removed, so a line of 79 characters passes with
// either kind of line ending.
constexpr size_t max_geometry_line = 79;
constexpr int64_t spikeglx_block_bytes = 50000;

// substr stops at the end of the line, so a line shorter than the key compares unequal instead of
// throwing.
bool starts_with(std::string_view line, std::string_view key) { return line.substr(0, key.size()) == key; }

// The whole numbers of one "(...)" group of a table, separated by blanks
// or commas; false at anything else.
bool group_numbers(std::string_view group, std::vector<int64_t>& out) {
  // The caller hands in the same vector for each group, so what the previous group left must go
  // first. An empty group returns true with no numbers; the caller's count check turns it away.
  out.clear();
  size_t i = 0;
  while (i < group.size()) {
    if (group[i] == ' ' || group[i] == ',') {
      ++i;
      continue;
    }
    if (group[i] < '0' || group[i] > '9') return false;
    int64_t v = 0;
    while (i < group.size() && group[i] >= '0' && group[i] <= '9') {
      // Once v reaches 2^40 further digits are passed over without being added, so a long run of
      // digits cannot overflow. The value left is still far above the channel limits it is
      // compared with.
      if (v < int64_t(1) << 40) v = 10 * v + (group[i] - '0');
      ++i;
    }
    out.push_back(v);
  }
  return true;
}

// The imro table: a header group (type, entry count), then one group per
// channel. Entries of six numbers (channel bank reference AP-gain LF-gain
// filter) give the AP gain of their channel; tables of other entries give
// none (an empty result).
std::vector<double> imro_ap_gains(std::string_view table) {
  // Example: "(0,2)(0 0 0 500 250 1)(1 0 0 250 250 1)" gives {500, 250}. The first group is
  // skipped as the header, and the fourth number of each later group is stored under its first.
  std::vector<double> gains;
  std::vector<int64_t> numbers;
  bool header = true;
  size_t at = 0;
  while ((at = table.find('(', at)) != std::string_view::npos) {
    size_t end = table.find(')', at);
    // A group without its closing bracket ends the scan; the gains read before it are kept.
    if (end == std::string_view::npos) break;
    std::string_view group = table.substr(at + 1, end - at - 1);
    at = end + 1;
    // The header is passed over unparsed, so its form and its count of numbers do not matter.
    if (header) {
      header = false;
      continue;
    }
    // One entry of another form drops the gains of the whole table, so spikeglx_ap_gain then falls
    // back to imChan0apGain or 80 for all channels rather than mixing sources.
    if (!group_numbers(group, numbers) || numbers.size() != 6) return {};
    const int64_t channel = numbers[0];
    // group_numbers accepts no minus sign, so only the upper bound needs a test. It also limits
    // how far the resize below can grow the vector.
    if (channel >= max_channels || numbers[3] <= 0) return {};
    // Entries may come in any order. Channels that are skipped hold 0.0, which spikeglx_ap_gain
    // takes as no gain given.
    if (int64_t(gains.size()) <= channel) gains.resize(size_t(channel) + 1, 0.0);
    gains[size_t(channel)] = double(numbers[3]);
  }
  return gains;
}

// snsSaveChanSubset: "all", or a list of channels and ranges "a:b" separated
// by commas. The acquisition channels stored, in order; empty for "all" or
// a list that cannot be read (every channel is then taken as stored).
std::vector<int64_t> saved_channel_subset(std::string_view list) {
  std::vector<int64_t> channels;
  if (list.substr(0, 3) == "all") return channels;
  size_t i = 0;
  // Reads one number at i and moves i past it. Without a digit at i it returns false and leaves
  // both i and v alone.
  auto number = [&](int64_t& v) {
    if (i >= list.size() || list[i] < '0' || list[i] > '9') return false;
    v = 0;
    while (i < list.size() && list[i] >= '0' && list[i] <= '9') {
      if (v < int64_t(1) << 40) v = 10 * v + (list[i] - '0');
      ++i;
    }
    return true;
  };
  // Example: "0:2,5" gives {0, 1, 2, 5}, so stored channel 4 is acquisition channel 5. The line
  // end is tested as well because the list may still carry it.
  while (i < list.size() && list[i] != '\r' && list[i] != '\n') {
    int64_t a = 0, b = 0;
    if (!number(a)) return {};
    // A single number is treated as a range of one channel.
    b = a;
    if (i < list.size() && list[i] == ':') {
      ++i;
      if (!number(b) || b < a) return {};
    }
    for (int64_t c = a; c <= b; ++c) {
      // Tested before each channel is added, so a huge range such as 0:999999999 stops at the
      // limit instead of filling memory. The limit is the one spikeglx_meta_problem sets for
      // nSavedChans.
      if (int64_t(channels.size()) >= 2 * max_channels) return {};
      channels.push_back(c);
    }
    // A comma at the very end of the list is accepted; any other character after a number or range
    // makes the whole list unreadable.
    if (i < list.size() && list[i] == ',') ++i;
    else if (i < list.size() && list[i] != '\r' && list[i] != '\n') return {};
  }
  return channels;
}

// Handles one line without its line feed. A line with none of the keys leaves m as it was, and the
// has_ flags let the readers tell a missing key from a value of zero.
void apply_meta_line(std::string_view line, SpikeglxMeta& m) {
  // Call it only with a key the line has been found to start with: substr throws when its start
  // lies past the end of the line.
  auto value = [&](std::string_view key) { return line.substr(key.size()); };
  if (starts_with(line, "fileCreateTime=")) {
    double v[50];
    int32_t n = 0;
    parse_doubles(value("fileCreateTime="), v, n);
    // All six parts are needed. With fewer, has_create_time is not set here and
    // read_neuropixels_meta_file leaves the recording date alone.
    if (n >= 6) {
      m.has_create_time = true;
      // Clamped first because converting a double beyond the int32_t range is undefined behaviour.
      m.year = int32_t(std::clamp(v[0], -1e9, 1e9));
      m.month = int32_t(std::clamp(v[1], -1e9, 1e9));
      m.day = int32_t(std::clamp(v[2], -1e9, 1e9));
      m.hour = int32_t(std::clamp(v[3], -1e9, 1e9));
      m.minute = int32_t(std::clamp(v[4], -1e9, 1e9));
      m.second = int32_t(std::clamp(v[5], -1e9, 1e9));
    }
  } else if (starts_with(line, "fileSizeBytes=")) {
    parse_int8(value("fileSizeBytes="), m.file_size_bytes);
    m.has_file_size = true;
  } else if (starts_with(line, "nSavedChans=")) {
    parse_int8(value("nSavedChans="), m.n_saved_channels);
    // The flag says only that the key was there. Whether the count is usable is decided in
    // spikeglx_meta_problem.
    m.has_saved_channels = true;
  } else if (starts_with(line, "snsApLfSy=")) {
    double v[50];
    int32_t n = 0;
    parse_doubles(value("snsApLfSy="), v, n);
    if (n >= 1) {
      // Kept as a double; both users clamp it before narrowing it to int32_t.
      m.n_ap_channels = std::trunc(v[0]);
      m.has_ap_channels = true;
    }
  } else if (starts_with(line, "imSampRate=")) {
    double v[50];
    int32_t n = 0;
    parse_doubles(value("imSampRate="), v, n);
    if (n >= 1) {
      m.sample_rate = v[0];
      m.has_sample_rate = true;
    }
  } else if (starts_with(line, "imAiRangeMax=")) {
    double v[50];
    int32_t n = 0;
    parse_doubles(value("imAiRangeMax="), v, n);
    if (n >= 1) {
      m.range_max = v[0];
      m.has_range_max = true;
    }
  } else if (starts_with(line, "imMaxInt=")) {
    parse_int8(value("imMaxInt="), m.max_int);
    // The value becomes a divisor in spikeglx_channel_scale, so zero or less counts as not given
    // and the assumed 512 or 8192 is used.
    m.has_max_int = m.max_int > 0;
  } else if (starts_with(line, "imChan0apGain=")) {
    double v[50];
    int32_t n = 0;
    parse_doubles(value("imChan0apGain="), v, n);
    // A divisor too: a gain that is zero, negative or not finite counts as not given.
    m.has_chan0_ap_gain = n >= 1 && v[0] > 0.0 && std::isfinite(v[0]);
    if (m.has_chan0_ap_gain) m.chan0_ap_gain = v[0];
  } else if (starts_with(line, "~imroTbl=")) {
    m.imro_ap_gain = imro_ap_gains(value("~imroTbl="));
  } else if (starts_with(line, "snsSaveChanSubset=")) {
    m.saved_subset = saved_channel_subset(value("snsSaveChanSubset="));
  }
}

// A whole side file as text, or false when it cannot be read; files larger
// than `limit` bytes are refused.
bool read_side_file(const std::string& path, int64_t limit, std::string& text) {
  ByteFile in;
  std::string open_reason;
  // The size is tested before the text is allocated, so an oversized file costs no memory.
  if (!in.open(path, open_reason) || in.size() > limit) return false;
  text.resize(size_t(in.size()));
  return in.read_exact(text.data(), in.size());
}

void set_progress(platform::Dialog* progress, int id, int position) {
  if (progress) progress->set_int(id, position);
}

}  // namespace

// Later lines are applied over earlier ones. Unlike in parse_geometry_text, a last line without a
// line feed is used.
SpikeglxMeta scan_spikeglx_meta(std::string_view text) {
  SpikeglxMeta m;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    // The imro table holds an entry per channel: its line is taken whole.
    const bool table = text.substr(start, 9) == "~imroTbl=";
    std::string_view line = text.substr(start, table ? end - start : std::min(end - start, max_meta_line));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    apply_meta_line(line, m);
    // After a last line without a line feed this is one past the text's size, which ends the loop.
    start = end + 1;
  }
  return m;
}

// Example: with the saved subset {0, 1, 2, 5}, k = 4 looks up entry 5 of the imro table; with no
// subset it looks up entry 3. The result is above zero on each path, so it can be divided by.
double spikeglx_ap_gain(const SpikeglxMeta& m, int32_t k) {
  if (!m.imro_ap_gain.empty()) {
    int64_t channel = k - 1;
    // A k outside the subset becomes -1, which fails the range test below and goes on to the
    // fallback gains.
    if (!m.saved_subset.empty()) channel = k >= 1 && k <= int64_t(m.saved_subset.size()) ? m.saved_subset[size_t(k - 1)] : -1;
    if (channel >= 0 && channel < int64_t(m.imro_ap_gain.size()) && m.imro_ap_gain[size_t(channel)] > 0.0)
      return m.imro_ap_gain[size_t(channel)];
  }
  if (m.has_chan0_ap_gain) return m.chan0_ap_gain;
  return 80.0;
}

double spikeglx_max_int(const SpikeglxMeta& m) {
  if (m.has_max_int) return double(m.max_int);
  return m.imro_ap_gain.empty() ? 8192.0 : 512.0;
}

// Example: a range of 0.6 V, max int 512 and gain 500 give 600000 / 256000 = 2.34375 µV; gain 250
// gives 4.6875 µV.
double spikeglx_channel_scale(const SpikeglxMeta& m, int32_t k) {
  if (!m.has_range_max) return 0.0;
  return m.range_max * 1.0e6 / (spikeglx_max_int(m) * spikeglx_ap_gain(m, k));
}

float spikeglx_scale(const SpikeglxMeta& m, int32_t n, bool& valid) {
  valid = false;
  if (!m.has_range_max) return 1.0f;
  double v = 0.0;
  // n is clamped so that channel 1 is looked at even when n is 0, and no more than max_channels
  // are tried. For gains 500 and 250 in the example above the result is 4.6875, the scale of the
  // lower gain.
  for (int32_t k = 1; k <= std::clamp(n, 1, max_channels); ++k) v = std::max(v, spikeglx_channel_scale(m, k));
  if (!(v > 0.01 && v < 10.0)) return 1.0f;
  valid = true;
  return float(v);
}

// Site k is stored at sites[k - 1]. After a refusal the vector still holds the sites read before
// the bad line, so it is to be used only when the result is true.
bool parse_geometry_text(std::string_view text, std::vector<ChannelXY>& sites, std::string& reason) {
  sites.clear();
  size_t start = 0;
  int64_t line_number = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) return true;  // a last line without a line feed is not used
    // Counts lines of the file, not sites, so the number in a refusal still points to the right
    // line after lines that were skipped.
    ++line_number;
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    if (line.size() > max_geometry_line) {
      reason = "line " + std::to_string(line_number) + " is longer than 79 characters";
      return false;
    }
    float v[max_parsed_numbers];
    int32_t n = 0;
    bool error = false;
    parse_numbers(line, v, n, error);
    if (error) continue;  // not a site (the run log names the character)
    // Fractions are cut towards zero (11.7 becomes 11, -11.7 becomes -11). A missing number counts
    // as 0 and numbers after the second are ignored.
    double x = n >= 1 ? std::trunc(double(v[0])) : 0.0;
    double y = n >= 2 ? std::trunc(double(v[1])) : 0.0;
    // Written so that a value that is not a number is refused as well.
    if (!(x >= -32768.0 && x <= 32767.0 && y >= -32768.0 && y <= 32767.0)) {
      reason = "the position on line " + std::to_string(line_number) + " is outside -32768..32767 \xB5m";
      return false;
    }
    if (int64_t(sites.size()) >= max_channels) {
      reason = "it lists more than " + std::to_string(max_channels) + " sites";
      return false;
    }
    sites.push_back(ChannelXY{int16_t(x), int16_t(y)});
  }
  return true;
}

// Sets the recording's globals without judging them: n_channels may be out of range afterwards.
// The caller has to pass the keys through spikeglx_meta_problem before it sizes or indexes
// anything by them.
void read_neuropixels_meta_file(bool& found, int64_t& expected_size, int32_t& n_stored, SpikeglxMeta* meta_out) {
  found = false;
  std::string text;
  std::string path = replace_file_extension(data_file_path, ".meta");
  // .meta files are a few tens of kB; anything above 64 MB is not one.
  if (!read_side_file(path, int64_t(64) << 20, text)) return;
  SpikeglxMeta m = scan_spikeglx_meta(text);
  if (m.has_create_time) {
    recording_year = m.year;
    recording_month = m.month;
    recording_day = m.day;
    recording_hour = m.hour;
    recording_minute = m.minute;
    recording_second = m.second;
    report_experiment_date();
  }
  // Left unchanged when the key is missing, as is n_stored below, so the caller must give both a
  // starting value.
  if (m.has_file_size) expected_size = m.file_size_bytes;
  if (m.has_saved_channels) n_stored = int32_t(std::clamp<int64_t>(m.n_saved_channels, INT32_MIN, INT32_MAX));
  if (m.has_ap_channels) {
    n_channels = int32_t(std::clamp(m.n_ap_channels, -1e9, 1e9));
    platform::run_log_write("n spike channels in meta file = " + std::to_string(n_channels));
  }
  if (m.has_sample_rate) {
    // The exact rate keeps its fraction while sampling_frequency holds the nearest whole number:
    // 30000.4 is kept in the first and becomes 30000 in the second.
    sampling_frequency_exact = m.sample_rate;
    sampling_frequency = int32_t(std::clamp(std::round(m.sample_rate), -2e9, 2e9));
    platform::run_log_write("SampleFrequency8= " + std::to_string(m.sample_rate));
  }
  bool valid = false;
  // The flag is dropped here: without a valid scale uv_per_bit is 1.0. read_neuropixels_file calls
  // spikeglx_scale again to learn which case it was.
  uv_per_bit = spikeglx_scale(m, n_channels, valid);
  if (meta_out) *meta_out = m;
  found = true;
}

std::string spikeglx_meta_problem(const SpikeglxMeta& meta, int64_t bin_size) {
  if (!meta.has_ap_channels || !meta.has_saved_channels)
    return "its .meta file gives no " + std::string(meta.has_ap_channels ? "nSavedChans" : "snsApLfSy");
  // The same clamps as in read_neuropixels_meta_file, so the values checked here are those that
  // n_channels and n_stored receive.
  const int32_t n = int32_t(std::clamp(meta.n_ap_channels, -1e9, 1e9));
  const int32_t C = int32_t(std::clamp<int64_t>(meta.n_saved_channels, INT32_MIN, INT32_MAX));
  if (n < 1 || n > max_channels)
    return "its " + std::to_string(n) + " channels are outside 1.." + std::to_string(max_channels);
  // With n at least 1 this also keeps C above zero for the division below.
  if (C < n || C > 2 * max_channels)
    return "nSavedChans " + std::to_string(C) + " is outside " + std::to_string(n) + ".." +
           std::to_string(2 * max_channels);
  // Written as a negated range so that a rate that is not a number is refused as well.
  if (!meta.has_sample_rate || !(meta.sample_rate >= 1.0 && meta.sample_rate <= 1.0e7))
    return "its .meta file gives no sampling rate (imSampRate) within 1 Hz..10 MHz";
  // Each sample time takes 2 bytes per stored channel. With C = 385 that is 770 bytes, so
  // 77,000,000 bytes hold 100,000 times; a rest too short for a whole sample time is not counted.
  const int64_t times = bin_size / (2 * int64_t(C));
  if (times < 1 || times > int64_t(INT32_MAX) - 2000)
    return "its " + std::to_string(times) + " sample times do not fit the voltage record";
  return "";
}

// Repeats the checks of read_neuropixels_file in the same order (geometry, size, .meta) but writes
// no globals. A check added to one belongs in the other. The reader can still fail later, while
// allocating or reading samples.
std::string spikeglx_file_problem(const std::string& bin_path) {
  const fs::path folder = fs::absolute(fs::path(bin_path)).parent_path();
  std::vector<ChannelXY> sites;
  std::string text, reason;
  // reason is filled only by the parser, so an empty one means that the file itself could not be
  // read.
  if (!read_side_file((folder / "geometry.txt").string(), int64_t(16) << 20, text) ||
      !parse_geometry_text(text, sites, reason))
    return reason.empty() ? "geometry.txt cannot be read" : "geometry.txt: " + reason;
  std::error_code ec;
  const int64_t size = int64_t(fs::file_size(bin_path, ec));
  if (ec) return "the .bin file cannot be read";
  const std::string meta_path = replace_file_extension(bin_path, ".meta");
  if (!read_side_file(meta_path, int64_t(64) << 20, text)) return "there is no matching .meta file " + meta_path;
  return spikeglx_meta_problem(scan_spikeglx_meta(text), size);
}

void read_neuropixels_file(bool& failed, bool& aborted, platform::Dialog* progress, int progress_id) {
  // True from the start, so each early return reports failure; only the last statement clears it.
  failed = true;
  aborted = false;
  last_spikeglx_refusal.clear();
  continuous_recording = true;
  if (progress) {
    progress->set_range(progress_id, 0, 100);
    progress->set_step(progress_id, 1);
    progress->set_int(progress_id, 1);
  }
  const std::string bin_path = data_file_path;
  const fs::path folder = fs::absolute(fs::path(bin_path)).parent_path();

  std::vector<ChannelXY> sites;
  std::string text, reason;
  if (!read_side_file((folder / "geometry.txt").string(), int64_t(16) << 20, text) ||
      !parse_geometry_text(text, sites, reason)) {
    if (!reason.empty()) platform::run_log_write("geometry.txt: " + reason);
    add_message("Error reading Site geometry file");
    last_spikeglx_refusal = reason.empty() ? "geometry.txt cannot be read" : "geometry.txt: " + reason;
    return;
  }
  add_message("Site geometry file read correctly");

  std::error_code ec;
  int64_t size = int64_t(fs::file_size(bin_path, ec));
  if (ec) {
    last_spikeglx_refusal = "the .bin file cannot be read";
    return;
  }
  bool found = false;
  int64_t expected = -1;
  int32_t C = 0;
  SpikeglxMeta meta;
  // Cleared so that a .meta file without snsApLfSy does not leave the count of an earlier
  // recording in place.
  n_channels = 0;
  read_neuropixels_meta_file(found, expected, C, &meta);
  if (!found) {
    add_message("Matching .meta file not found, cancelling read");
    platform::message_box("Missing matching .meta file, cancelling read", ".meta file not found", platform::mb_ok);
    last_spikeglx_refusal = "no .meta file";
    return;
  }
  auto refuse = [&](const std::string& why) {
    last_spikeglx_refusal = why;
    add_message("Neuropixels file refused: " + why);
  };
  // Has to pass before the division by C and before n_channels is used to index the channel
  // tables. The date, rate and scale have already been replaced by this point, even when the file
  // is refused.
  if (const std::string why = spikeglx_meta_problem(meta, size); !why.empty()) {
    refuse(why);
    return;
  }
  const int64_t times = size / (2 * int64_t(C));
  // Too few sites bring a warning only, and the read goes on.
  if (int32_t(sites.size()) < n_channels)
    platform::message_box("Number of channels in geometry.txt is less than number given in .meta file", "Warning",
                          platform::mb_ok | platform::mb_icon_information);
  add_message("Total number of channels in .bin file=" + int_text(C, 4));
  add_message("Number of channels being read=" + int_text(n_channels, 4));
  add_message("Neuropixels meta file read correctly");
  bool scale_valid = false;
  // Called for the flag alone; uv_per_bit already holds the value.
  spikeglx_scale(meta, n_channels, scale_valid);
  double gain_low = spikeglx_ap_gain(meta, 1), gain_high = gain_low;
  for (int32_t k = 2; k <= n_channels; ++k) {
    gain_low = std::min(gain_low, spikeglx_ap_gain(meta, k));
    gain_high = std::max(gain_high, spikeglx_ap_gain(meta, k));
  }
  if (scale_valid) {
    auto number = [](double v) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.6g", v);
      return std::string(buf);
    };
    const std::string gain = number(gain_low) + (gain_low == gain_high ? "" : " to " + number(gain_high));
    add_message("Voltage scaling = " + number(uv_per_bit) + " \xB5V per bit (imAiRangeMax " + number(meta.range_max) +
                " V, imMaxInt " + number(spikeglx_max_int(meta)) + ", AP gain " + gain + ")");
    if (!meta.has_max_int)
      add_message(meta.imro_ap_gain.empty() ? "imMaxInt not given: 8192 assumed"
                                            : "imMaxInt not given: 512 assumed (a probe with gains in its imro table)");
    add_message(!meta.imro_ap_gain.empty() ? "AP gain from the imro table"
                : meta.has_chan0_ap_gain  ? "AP gain from imChan0apGain"
                                          : "AP gain not given (no gains in the imro table, no imChan0apGain): 80 assumed");
    if (gain_low != gain_high) add_message("Channels of a higher AP gain are rescaled to this scale");
  } else {
    add_message("Warning: no valid voltage scale in the .meta file (imAiRangeMax, imMaxInt); using 1.0 \xB5V per bit");
  }
  // A mismatch only warns, because the number of sample times comes from the actual size and not
  // from this key.
  if (meta.has_file_size && expected != size) {
    platform::message_box("Size of recording file does not match number of bytes in meta file", "Warning",
                          platform::mb_ok);
    platform::run_log_write("n_file_bytes");
    platform::run_log_write("   in .meta file: " + std::to_string(expected));
    platform::run_log_write("     actual file: " + std::to_string(size));
  }

  // sites counts from 0 and channel_xy from 1. Sites beyond n_channels are stored too.
  for (size_t k = 0; k < sites.size() && int64_t(k) < max_channels; ++k) channel_xy[int32_t(k) + 1] = sites[k];
  n_file_channels = C;
  if (!allocate_recording_arrays()) {
    aborted = true;
    return;
  }
  InterleavedSamples src;
  src.path = bin_path;
  src.values_per_frame = C;
  src.n_frames = times;
  // One entry per stored value of a sample time. Those past n_channels, such as the sync channel,
  // are given no row here.
  src.channels.assign(size_t(C), InterleavedChannel{});
  for (int32_t c = 1; c <= n_channels; ++c) {
    InterleavedChannel& ch = src.channels[size_t(c - 1)];
    ch.row = c;
    const double scale = spikeglx_channel_scale(meta, c);
    // Compared as float because uv_per_bit was narrowed from the same double: channels at the
    // largest scale then match exactly and are not converted. Without a valid scale uv_per_bit is
    // a plain 1.0, not a common scale, so nothing is rescaled.
    if (scale_valid && scale > 0.0 && float(scale) != uv_per_bit) {
      ch.conversion = SampleConversion::rescale;
      ch.scale = float(scale);
      ch.reference = uv_per_bit;
    }
  }
  // Progress moves by the 50,000-byte blocks read.
  const int64_t full_blocks = size / spikeglx_block_bytes;
  int shown = 1;
  // A file below 50,000 bytes has no full block, and the percentage would divide by zero, so it
  // gets no progress calls.
  if (progress && full_blocks > 0)
    src.progress = [&](int64_t done, int64_t) {
      // 2 * done turns 16-bit values into bytes: 1,000,000 values are 40 blocks, which is position
      // 40 in a file of 100 full blocks. The minimum keeps a last partial block from going past
      // 100.
      int64_t blocks = std::min(full_blocks, 2 * done / spikeglx_block_bytes);
      int position = int(std::trunc(double(blocks) * 100.0 / double(full_blocks)));
      // The dialog is touched only when the whole percentage changes, not on each call.
      if (position != shown) {
        shown = position;
        progress->set_int(progress_id, position);
      }
    };
  InterleavedReadResult read;
  // By now the channel positions, counts and arrays belong to the new file, so a failure here does
  // not bring the earlier recording back.
  if (!read_interleaved_samples(src, read)) {
    refuse(read.error);
    return;
  }
  // Set only once the samples are in, so a failed read does not change the path.
  recording_file_path = data_file_path;
  make_channel_neighbours();
  for (int32_t c = 1; c <= n_channels; ++c) channel_order[c] = c;
  make_near_channels();
  set_progress(progress, progress_id, 100);
  failed = false;
}
