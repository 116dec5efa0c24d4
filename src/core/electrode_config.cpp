// Electrode configuration file: search beside the recording and the reader.
// Reads the file named by config_file_path; writes electrode_name,
// channel_map, channel_xy, no_config_file, config_file_chosen. Runs in the
// recording reader thread (its question and file dialog go through the
// platform layer). Paths are used as given (absolute); the current folder
// is never changed.
#include "core/electrode_config.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "numerics/number_to_text.h"
#include "numerics/text_parsing.h"
#include "platform/platform.h"
#include "core/message_log.h"
#include "numerics/file_names.h"
#include "core/recording_model.h"

namespace fs = std::filesystem;

std::string config_file_path;
bool config_file_chosen = false;
std::string config_file_refusal;

namespace {

bool is_regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Number of entries of the folder whose name ends in .cfg (any case).
int count_cfg_files(const fs::path& folder) {
  std::error_code ec;
  int n = 0;
  fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::string ext = it->path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == ".cfg") ++n;
  }
  return n;
}

// The lines of a text, accepting CR LF, LF and CR line ends.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(cur);
      cur.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

void error_path(int32_t& count) {
  (void)count;
  no_config_file = true;
  config_file_refusal = "it cannot be read";
  platform::run_log_write("Error opening config file " + config_file_path);
  platform::run_log_write(" ");
}

}  // namespace

bool find_electrode_config_file(const std::string& data_path, bool& chosen) {
  chosen = false;
  fs::path data(data_path);
  fs::path folder = data.parent_path();
  if (count_cfg_files(folder) == 0) return true;
  std::string first = replace_file_extension(data_path, ".cfg");
  if (is_regular_file(first)) {
    config_file_path = first;
    return false;
  }
  std::string second = (folder / "electrode.cfg").string();
  if (is_regular_file(second)) {
    config_file_path = second;
    return false;
  }
  int answer = platform::message_box("Cannot find a default electrode configuration file: choose a specific one?",
                                     "Looking for file", platform::mb_yes_no | platform::mb_icon_information);
  if (answer != platform::answer_yes) return true;
  platform::FileDialogRequest req;
  req.title = "Choose channel configuration file";
  req.filters = {{"Channel config files(*.CFG)", "*.cfg"}};
  req.filter_index = 1;
  req.initial_path = second;
  req.default_extension = "cfg";
  platform::FileDialogAnswer a = platform::file_dialog(req);
  if (!a.ok || a.path.empty()) return true;
  config_file_path = a.path;
  chosen = true;
  return false;
}

bool find_electrode_config_file(const std::string& data_path, const std::string& source_path, bool& chosen) {
  chosen = false;
  if (!source_path.empty() && source_path != data_path) {
    const fs::path data(data_path);
    for (const std::string& own : {replace_file_extension(data_path, ".cfg"), (data.parent_path() / "electrode.cfg").string()})
      if (is_regular_file(own)) {
        config_file_path = own;
        return false;
      }
    if (!find_electrode_config_file(source_path, chosen)) {
      add_message("Reading the electrode configuration of " + source_path + ", which " + data.filename().string() +
                  " is a copy of");
      return false;
    }
  }
  return find_electrode_config_file(data_path, chosen);
}

void read_electrode_config_file(int32_t& count, bool chosen) {
  count = 0;
  config_file_chosen = false;
  config_file_refusal.clear();
  // The first reason the file is refused for.
  auto refuse = [](const std::string& why) {
    if (config_file_refusal.empty()) config_file_refusal = why;
  };
  std::ifstream in(config_file_path, std::ios::binary);
  if (!in) {
    error_path(count);
    return;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) {
    error_path(count);
    return;
  }
  std::vector<std::string> lines = split_lines(ss.str());
  if (lines.empty()) {  // not even the name line
    error_path(count);
    return;
  }
  std::string name = lines[0].substr(0, 10);
  name.resize(10, ' ');
  electrode_name = name;
  channel_map.fill(0);

  bool bad_line = false;
  // Channel lines read, and those of them that map their file channel to
  // channel 0: such a file channel is left out of the recording.
  int32_t lines_read = 0, left_out = 0;
  for (size_t li = 1; li < lines.size(); ++li) {
    // Only the first 79 characters of a line are looked at.
    std::string line = lines[li].substr(0, 79);
    float v[max_parsed_numbers];
    int32_t nv = 0;
    bool err = false;
    parse_numbers(line, v, nv, err);
    if (err || nv == 0) continue;
    if (nv < 4) {
      // A channel of its own that the file lost part of (a file cut short
      // ends this way): without its position it cannot be placed, and
      // dropping it would leave a gap or a channel missing unseen.
      platform::run_log_write("Config file line " + std::to_string(li + 1) + " has fewer than four numbers: " + line);
      refuse("line " + std::to_string(li + 1) + " holds " + std::to_string(nv) +
             (nv == 1 ? " number" : " numbers") + " where a channel needs four (file channel, channel, x, y)" +
             (li + 1 == lines.size() ? "; the file may be cut short" : ""));
      bad_line = true;
      continue;
    }
    // Integer parts, checked against the room in the tables before use.
    auto fits = [](float x, double lo, double hi) { return std::isfinite(x) && std::trunc(x) >= lo && std::trunc(x) <= hi; };
    // A mapped channel of 0 drops the file channel (it has no position).
    if (!fits(v[0], 0, max_channels) || !fits(v[1], 0, max_channels) || !fits(v[2], -32768, 32767) ||
        !fits(v[3], -32768, 32767)) {
      platform::run_log_write("Config file line " + std::to_string(li + 1) +
                              " has no room in the channel tables: " + line);
      refuse("line " + std::to_string(li + 1) + " has values outside the channel tables (file channel 0.." +
             std::to_string(max_channels) + ", channel 0.." + std::to_string(max_channels) +
             ", x and y -32768..32767)");
      bad_line = true;
      continue;
    }
    int32_t fc = int32_t(v[0]), mc = int32_t(v[1]);
    ++lines_read;
    channel_map[fc] = mc;
    if (mc >= 1) {
      channel_xy[mc].x = int16_t(int32_t(v[2]));
      channel_xy[mc].y = int16_t(int32_t(v[3]));
    } else {
      ++left_out;
    }
  }

  // Every program channel 1..largest must be mapped by exactly one file channel.
  std::vector<int32_t> mapped(size_t(max_channels) + 1, 0);
  int32_t largest = 0;
  for (int32_t fc = 0; fc <= max_channels; ++fc) {
    int32_t mc = channel_map[fc];
    if (mc >= 1 && mc <= max_channels) ++mapped[size_t(mc)];
    largest = std::max(largest, mc);
  }
  bool map_error = false;
  for (int32_t c = 1; c <= largest; ++c) {
    if (mapped[size_t(c)] != 1) {
      platform::run_log_write("   mapping error for channel " + std::to_string(c) + "; there are " +
                              std::to_string(mapped[size_t(c)]) + " mapped channels in file");
      refuse("channel " + std::to_string(c) + " is mapped by " + std::to_string(mapped[size_t(c)]) +
             " file channels, where every channel from 1 to " + std::to_string(largest) + " needs exactly one");
      map_error = true;
    }
  }
  if (lines_read == 0) {
    platform::run_log_write("No channel lines in config file");
    refuse("it holds no channel line");
    map_error = true;
  } else if (largest == 0) {
    platform::run_log_write("No channel in config file: every line maps its file channel to channel 0");
    refuse("every line maps its file channel to channel 0, which leaves no channel");
    map_error = true;
  }
  // The recording has one channel for each mapped channel 1..largest, each
  // fed by exactly one file channel once the map is consistent. A line
  // mapping to channel 0 adds none (it leaves its file channel out), and a
  // line repeated adds none either: counting lines would give the recording
  // flat channels at (0, 0) that no file channel feeds.
  count = largest;
  if (left_out > 0)
    platform::run_log_write("Config file leaves out " + std::to_string(left_out) +
                            (left_out == 1 ? " file channel" : " file channels") + " (mapped to channel 0)");
  if (map_error || bad_line) {
    platform::run_log_write("Channel map error in config file");
    no_config_file = true;
    return;
  }
  no_config_file = false;
  if (chosen) config_file_chosen = true;
  add_message("Reading channel configuration file " + fs::path(config_file_path).filename().string());
}

std::string electrode_config_text(const std::string& name, const std::vector<ConfigChannel>& channels) {
  std::string text = name.substr(0, std::min(name.find('\0'), size_t(10)));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  text += "\r\n";
  for (const ConfigChannel& c : channels)
    text += std::to_string(c.file_channel) + " " + std::to_string(c.channel) + " " + std::to_string(c.x) + " " +
            std::to_string(c.y) + "\r\n";
  return text;
}

bool config_file_gives_channels(const std::string& path, const std::vector<ConfigChannel>& channels,
                                std::string& why) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  if (in) ss << in.rdbuf();
  if (!in || in.bad()) {
    why = "it cannot be read";
    return false;
  }
  // Each file channel's line as the reader takes it: the later of two
  // lines of one file channel stands.
  const std::vector<std::string> lines = split_lines(ss.str());
  std::map<int32_t, ConfigChannel> given;
  for (size_t li = 1; li < lines.size(); ++li) {
    const std::string line = lines[li].substr(0, 79);
    float v[max_parsed_numbers];
    int32_t nv = 0;
    bool err = false;
    parse_numbers(line, v, nv, err, false);
    if (err || nv == 0) continue;
    auto fits = [](float x, double lo, double hi) { return std::isfinite(x) && std::trunc(x) >= lo && std::trunc(x) <= hi; };
    if (nv < 4 || !fits(v[0], 0, max_channels) || !fits(v[1], 0, max_channels) || !fits(v[2], -32768, 32767) ||
        !fits(v[3], -32768, 32767)) {
      why = "its line " + std::to_string(li + 1) + " is not a channel the reader takes";
      return false;
    }
    const ConfigChannel c{int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3])};
    given[c.file_channel] = c;
  }
  std::map<int32_t, bool> listed;
  for (const ConfigChannel& c : channels) {
    listed[c.file_channel] = true;
    auto g = given.find(c.file_channel);
    if (g == given.end() || g->second.channel != c.channel) {
      why = "file channel " + std::to_string(c.file_channel) + " feeds channel " +
            std::to_string(g == given.end() ? 0 : g->second.channel) + " there, channel " +
            std::to_string(c.channel) + " here";
      return false;
    }
    if (g->second.x != c.x || g->second.y != c.y) {
      why = "channel " + std::to_string(c.channel) + " lies at (" + std::to_string(g->second.x) + ", " +
            std::to_string(g->second.y) + ") \xB5m there, at (" + std::to_string(c.x) + ", " + std::to_string(c.y) +
            ") \xB5m here";
      return false;
    }
  }
  for (const auto& [f, g] : given)
    if (g.channel >= 1 && !listed.count(f)) {
      why = "file channel " + std::to_string(f) + " feeds channel " + std::to_string(g.channel) +
            " there, no channel here";
      return false;
    }
  return true;
}

std::string config_map_beyond_recording(int32_t n_file_channels) {
  if (no_config_file) return "";
  for (int32_t fc = 0; fc <= max_channels; ++fc) {
    const int32_t mc = channel_map[fc];
    if (mc < 1 || (fc >= 1 && fc <= n_file_channels)) continue;
    return "Electrode configuration file " + fs::path(config_file_path).filename().string() + " refused: channel " +
           std::to_string(mc) + " is mapped to file channel " + std::to_string(fc) + ", but the recording has " +
           std::to_string(n_file_channels) + (n_file_channels == 1 ? " channel" : " channels");
  }
  return "";
}

std::string config_file_refusal_text() {
  return "Electrode configuration file " + fs::path(config_file_path).filename().string() + " refused: " +
         (config_file_refusal.empty() ? std::string("it cannot be read") : config_file_refusal);
}

void dump_text_characters(const std::string& text) {
  for (size_t i = 0; i < 40; ++i) {
    unsigned char c = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
    platform::run_log_write(std::to_string(i + 1) + " " + std::to_string(int(c)) + " " + std::string(1, char(c)));
  }
}
