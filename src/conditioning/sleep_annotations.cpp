// Sleep-stage annotations (see sleep_annotations.h): the file's lines, the
// time field, midnight, alignment with the recording, and the forward
// search of the stage at a time.
#include "conditioning/sleep_annotations.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/recording_model.h"
#include "numerics/file_names.h"
#include "platform/platform.h"

SleepAnnotations sleep_annotations;

namespace {

// Files larger than this are not annotation files; they are read no further.
constexpr std::uintmax_t max_annotation_file_bytes = 64u << 20;

bool digit_or_colon(char c) { return (c >= '0' && c <= '9') || c == ':'; }
float d(char c) { return float(c - '0'); }  // a colon counts as 10

std::string fixed2(std::string tag) {
  tag.resize(2, ' ');
  return tag;
}

std::string f82(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%8.2f", double(v));
  return b;
}

// The time of a line in minutes, or false when it holds none: the first
// column c (1-based, at most 250) with colons in c and c + 3 and digits or
// colons in c - 2 .. c + 5. A colon pair in column 1 or 2 has no room for
// the hour before it and is passed over.
bool line_time(const std::string& line, float& minutes) {
  const int32_t len = int32_t(line.size());
  for (int32_t c = 3; c <= 250 && c + 5 <= len; ++c) {
    auto at = [&](int32_t col) { return line[size_t(col - 1)]; };
    if (at(c) != ':' || at(c + 3) != ':') continue;
    bool ok = true;
    for (int32_t k = c - 2; k <= c + 5 && ok; ++k) ok = digit_or_colon(at(k));
    if (!ok) continue;
    minutes = 600.0f * d(at(c - 2)) + 60.0f * d(at(c - 1)) + 10.0f * d(at(c + 1)) + d(at(c + 2)) +
              (10.0f * d(at(c + 4)) + d(at(c + 5))) / 60.0f;
    return true;
  }
  return false;
}

}  // namespace

bool code_in_list(const std::array<std::string, max_annotation_tags + 1>& list, std::string_view code, int32_t n) {
  const std::string c = fixed2(std::string(code.substr(0, 2)));
  for (int32_t k = 1; k <= std::min(n, max_annotation_tags); ++k)
    if (fixed2(list[size_t(k)]) == c) return true;
  return false;
}

bool parse_sleep_annotations(std::string_view text) {
  SleepAnnotations& a = sleep_annotations;
  a.annotation_time.fill(0.0f);
  a.annotation_tag.fill("  ");
  a.n_annotations = 0;
  bool complete = true;

  auto take_line = [&](const std::string& line) {
    float t = 0;
    if (!line_time(line, t)) return;
    if (a.n_annotations >= max_annotations) {
      complete = false;
      return;
    }
    const std::string tag = fixed2(line.substr(0, std::min<size_t>(2, line.size())));
    if (a.n_annotations < 20) platform::run_log_write(tag + f82(t));
    ++a.n_annotations;
    a.annotation_time[size_t(a.n_annotations)] = t;
    a.annotation_tag[size_t(a.n_annotations)] = tag;
  };
  // Lines end at CR, CR LF or LF; a line longer than 255 characters is cut
  // and its rest read as the next line; a tab counts as a blank.
  std::string line;
  for (size_t i = 0; i < text.size() && complete; ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      take_line(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      continue;
    }
    line.push_back(c == '\t' ? ' ' : c);
    if (int32_t(line.size()) == annotation_line_length) {
      take_line(line);
      line.clear();
    }
  }
  if (!line.empty() && complete) take_line(line);
  if (!complete)
    platform::run_log_write("Only the first " + std::to_string(max_annotations) + " annotations were read");

  // The first drop of more than 23 hours is a midnight: the times from
  // there on move a day later.
  for (int32_t i = 2; i <= a.n_annotations; ++i) {
    const float before = a.annotation_time[size_t(i - 1)], now = a.annotation_time[size_t(i)];
    if (now - before < -1380.0f) {
      platform::run_log_write("rollover " + std::to_string(i) + f82(before) + f82(now));
      for (int32_t k = i; k <= a.n_annotations; ++k) a.annotation_time[size_t(k)] += 1440.0f;
      break;
    }
  }
  for (int32_t i = 1; i <= a.n_annotations; ++i) a.annotation_time[size_t(i)] -= sleep_recording_start_mins;
  for (int32_t i = 1; i < a.n_annotations; ++i) {
    const float dt = a.annotation_time[size_t(i + 1)] - a.annotation_time[size_t(i)];
    if (dt > 5.0f || dt < 0.0f) platform::run_log_write("dt=" + f82(dt) + " " + std::to_string(i + 1));
  }
  for (int32_t i = 1; i <= 20; ++i)
    platform::run_log_write(std::to_string(i) + f82(i <= a.n_annotations ? a.annotation_time[size_t(i)] : 0.0f) + " " +
                            (i <= a.n_annotations ? a.annotation_tag[size_t(i)] : std::string("  ")));
  a.sleep_stage_search_index = 1;
  return complete;
}

void read_sleep_annotations(platform::Dialog& dialog, int control, int) {
  SleepAnnotations& a = sleep_annotations;
  const std::string name = replace_file_extension(recording_file_path, ".txt");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(name, ec)) {
    platform::message_box("Can't find file " + name, "Open file failed", platform::mb_ok | platform::mb_icon_warning);
    return;
  }
  std::string text;
  {
    std::ifstream in(name, std::ios::binary);
    if (!in) {
      platform::message_box("Can't read file " + name + ": " + platform::file_read_problem(name), "Open file failed",
                            platform::mb_ok | platform::mb_icon_warning);
      return;
    }
    text.resize(size_t(std::min(std::filesystem::file_size(name, ec), max_annotation_file_bytes)));
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
  }
  if (!parse_sleep_annotations(text))
    platform::message_box("Only the first " + std::to_string(max_annotations) + " annotations of " + name +
                              " were read: the table holds no more.",
                          "Sleep annotations", platform::mb_ok | platform::mb_icon_information);
  platform::run_log_write("Annotations read from " + name);
  char started[32];
  std::snprintf(started, sizeof started, "%g", double(sleep_recording_start_mins));
  platform::run_log_write(std::string("Recording started at ") + started);

  if (control != id_ampdist_read_annotations) return;
  // The amplitude-distribution dialog's tag list: the distinct tags in
  // order of first appearance (the combo shows this read's tags only). It
  // starts with the first annotation's tag, two blanks when the file held
  // no time.
  dialog.clear_items(id_ampdist_tag_combo);
  a.annotation_tag_list.fill("");
  a.annotation_tag_list[1] = a.annotation_tag[1];
  a.n_annotation_tags = 1;
  dialog.add_item(id_ampdist_tag_combo, a.annotation_tag[1]);
  for (int32_t i = 1; i <= a.n_annotations; ++i) {
    if (code_in_list(a.annotation_tag_list, a.annotation_tag[size_t(i)], a.n_annotation_tags)) continue;
    if (a.n_annotation_tags >= max_annotation_tags) {
      platform::run_log_write("More than " + std::to_string(max_annotation_tags) + " stage tags: the rest are not listed");
      break;
    }
    ++a.n_annotation_tags;
    a.annotation_tag_list[size_t(a.n_annotation_tags)] = a.annotation_tag[size_t(i)];
    dialog.add_item(id_ampdist_tag_combo, a.annotation_tag[size_t(i)]);
  }
}

void sleep_stage_at_time(float t, std::string& tag) {
  SleepAnnotations& a = sleep_annotations;
  for (int32_t i = std::max(a.sleep_stage_search_index, 1); i < a.n_annotations; ++i)
    if (a.annotation_time[size_t(i)] <= t && t < a.annotation_time[size_t(i + 1)]) {
      tag = a.annotation_tag[size_t(i)];
      a.sleep_stage_search_index = i;
      return;
    }
  tag = "**";
}

void reset_sleep_stage_search() { sleep_annotations.sleep_stage_search_index = 1; }
