// The message log: a fixed array of 1024 text lines that every subsystem
// appends to. add_message splits long texts at blanks, keeps the newest
// lines when full, copies the text to the .log file and shows new lines in
// the Messages dialog while it runs. Appends are serialised so that the
// lines of one message stay together and the count stays exact.
#include "core/message_log.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "platform/platform.h"
#include "core/preferences.h"
#include "core/recording_model.h"

std::array<std::string, max_message_lines> message_lines;
int32_t n_message_lines = 0;
std::atomic<int64_t> n_message_lines_added{0};
platform::Dialog* messages_dlg = nullptr;
std::atomic<bool> messages_dlg_open{false};
std::atomic<bool> log_file_open{false};

namespace {
std::recursive_mutex g_log_mutex;
std::FILE* g_log_file = nullptr;
std::string g_log_file_name;  // the name g_log_file was opened under

constexpr int id_messages_dialog = 111;
constexpr int id_file_name = 1005;
constexpr int id_progress = 1045;
constexpr int id_list = 1079;

void put_line(std::string& slot, std::string_view s) {
  // Written over in place: a slot keeps its buffer from one message to the
  // next (clearing the log empties the lines but keeps their buffers).
  slot.assign(s.substr(0, std::min<size_t>(s.size(), message_line_length)));
  slot.resize(message_line_length, ' ');
}

// Stores k new lines at the end of the log, dropping the oldest lines just
// as far as needed to make room.
void store_lines(const std::vector<std::string>& lines) {
  int k = int(lines.size());
  if (n_message_lines + k > max_message_lines) {
    int drop = n_message_lines + k - max_message_lines;
    std::move(message_lines.begin() + drop, message_lines.begin() + n_message_lines, message_lines.begin());
    n_message_lines -= drop;
  }
  for (int i = 0; i < k; ++i) put_line(message_lines[size_t(n_message_lines + i)], lines[size_t(i)]);
  n_message_lines += k;
  n_message_lines_added.fetch_add(k);
}
}  // namespace

std::vector<std::string> split_message(std::string_view text) {
  size_t len = text.size();
  while (len > 0 && text[len - 1] == ' ') --len;
  if (len <= 100) return {std::string(text.substr(0, std::min<size_t>(text.size(), message_line_length)))};
  // Long texts end at their last non-blank character or at a NUL.
  size_t nul = text.find('\0');
  if (nul != std::string_view::npos && nul < len) len = nul;
  std::string_view t = text.substr(0, len);
  auto is_blank_at = [&](size_t pos0) { return pos0 >= t.size() || t[pos0] == ' '; };
  std::vector<std::string> lines;
  size_t s = 0;  // 0-based start
  while (s < t.size() && lines.size() < 4 && s < 255) {
    // The line ends at the last blank among positions s..s+99, that blank
    // included; with no blank there it takes 101 characters.
    size_t end = std::string::npos;
    for (size_t p = s + 100; p-- > s;) {
      if (is_blank_at(p)) {
        end = p;
        break;
      }
    }
    if (end == std::string::npos) end = s + 100;
    size_t stop = std::min(end + 1, t.size());
    lines.emplace_back(t.substr(s, stop - s));
    s = end + 1;
  }
  return lines;
}

void add_message(std::string_view text) {
  std::lock_guard<std::recursive_mutex> lock(g_log_mutex);
  std::vector<std::string> lines = split_message(text);
  store_lines(lines);
  if (save_log_file && log_file_open.load() && g_log_file) {
    std::string s(text);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    std::fprintf(g_log_file, " %s\r\n", s.c_str());
    std::fflush(g_log_file);
  }
  if (messages_dlg_open.load() && messages_dlg) {
    for (auto& l : lines) messages_dlg->add_item(id_list, l);
    int n = int(messages_dlg->get_items(id_list).size());
    if (n > 12) messages_dlg->set_top_index(id_list, n - 13);
  }
}

std::vector<std::string> message_phrase_lines(const std::vector<std::string>& phrases) {
  constexpr size_t width = 100;  // what add_message keeps on one line
  std::vector<std::string> lines;
  std::string line;
  for (const std::string& p : phrases) {
    if (p.empty()) continue;
    if (!line.empty() && line.size() + 1 + p.size() > width) {
      lines.push_back(std::move(line));
      line.clear();
    }
    line += (line.empty() ? "" : " ") + p;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

void add_message_phrases(const std::vector<std::string>& phrases) {
  std::lock_guard<std::recursive_mutex> lock(g_log_mutex);  // the lines stay together
  for (const std::string& line : message_phrase_lines(phrases)) add_message(line);
}

void add_log_line(std::string_view text) {
  std::lock_guard<std::recursive_mutex> lock(g_log_mutex);
  store_lines({std::string(text)});
}

std::vector<std::string> message_log_snapshot() {
  std::lock_guard<std::recursive_mutex> lock(g_log_mutex);
  std::vector<std::string> lines;
  lines.reserve(size_t(std::max(n_message_lines, 0)));
  for (int k = 1; k <= n_message_lines && k <= max_message_lines; ++k) {
    std::string l = message_lines[size_t(k - 1)];
    l.resize(size_t(message_line_length), ' ');
    lines.push_back(std::move(l));
  }
  return lines;
}

void replace_message_log(const std::vector<std::string>& lines) {
  std::lock_guard<std::recursive_mutex> lock(g_log_mutex);
  size_t n = std::min(lines.size(), size_t(max_message_lines));
  for (size_t k = 0; k < size_t(max_message_lines); ++k) {
    message_lines[k] = k < n ? lines[k] : std::string();
    if (k < n) message_lines[k].resize(size_t(message_line_length), ' ');
  }
  n_message_lines = int32_t(n);
  n_message_lines_added.fetch_add(int64_t(n));
}

void clear_message_log() {
  std::lock_guard<std::recursive_mutex> lock(g_log_mutex);
  for (auto& l : message_lines) l.clear();
  n_message_lines = 0;
}

std::string message_line_trimmed(int k) {
  std::lock_guard<std::recursive_mutex> lock(g_log_mutex);
  if (k < 1 || k > n_message_lines) return {};
  std::string s = message_lines[size_t(k - 1)];
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

std::vector<std::string> message_lines_since(int64_t& seen, int64_t& lost) {
  std::lock_guard<std::recursive_mutex> lock(g_log_mutex);
  int64_t added = n_message_lines_added.load();
  lost = 0;
  if (added <= seen) {
    seen = added;
    return {};
  }
  int64_t fresh = added - seen;
  if (fresh > n_message_lines) {
    lost = fresh - n_message_lines;
    fresh = n_message_lines;
  }
  std::vector<std::string> lines;
  for (int64_t k = n_message_lines - fresh + 1; k <= n_message_lines; ++k) lines.push_back(message_line_trimmed(int(k)));
  seen = added;
  return lines;
}

bool message_log_contains(std::string_view text) {
  std::lock_guard<std::recursive_mutex> lock(g_log_mutex);
  for (int k = 1; k <= n_message_lines; ++k)
    if (message_lines[size_t(k - 1)].find(text) != std::string::npos) return true;
  return false;
}

void run_messages_dialog(const std::function<void(platform::Dialog&)>& on_ready) {
  platform::Dialog dlg;
  if (!dlg.init(id_messages_dialog)) {
    platform::run_log_write("Messages dialog template missing");
    return;
  }
  dlg.set_text(id_file_name, recording_file_path);
  {
    std::lock_guard<std::recursive_mutex> lock(g_log_mutex);
    std::vector<std::string> items;
    for (int k = 1; k <= n_message_lines; ++k) items.push_back(message_line_trimmed(k));
    dlg.set_items(id_list, items);
    if (int(items.size()) > 12) dlg.set_top_index(id_list, int(items.size()) - 13);
    messages_dlg = &dlg;
    messages_dlg_open.store(true);
  }
  dlg.set_range(id_progress, 0, 100);
  dlg.set_int(id_progress, 0);
  platform::set_wait_cursor(true);
  if (on_ready) {
    // A recording is read under the dialog: nothing else of the program
    // can be reached until OK is pressed.
    dlg.set_exclusive(true);
    dlg.set_ready_hook(on_ready);
  }
  dlg.run_modal();
  platform::set_wait_cursor(false);
  std::lock_guard<std::recursive_mutex> lock(g_log_mutex);
  messages_dlg_open.store(false);
  messages_dlg = nullptr;
}

void show_messages_dialog() { run_messages_dialog(); }

bool open_log_file(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(g_log_mutex);
  if (g_log_file) std::fclose(g_log_file);
  g_log_file = std::fopen(path.c_str(), "wb");
  g_log_file_name = g_log_file ? path : std::string();
  log_file_open.store(g_log_file != nullptr);
  return g_log_file != nullptr;
}

std::string new_log_file_name(const std::string& recording_path, const std::string& stamp) {
  std::string base = recording_path;
  const auto nul = base.find('\0');
  if (nul != std::string::npos) base.resize(nul);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  base += "_" + stamp.substr(0, 16);
  std::string name = base + ".log";
  // The log that is open counts as free: a new open would take its place,
  // so while it is open the name of this minute is its own.
  std::string open_name;
  {
    std::lock_guard<std::recursive_mutex> lock(g_log_mutex);
    if (g_log_file) open_name = g_log_file_name;
  }
  std::error_code ec;
  for (int k = 2; name != open_name && std::filesystem::exists(name, ec) && k < 1000; ++k)
    name = base + "_" + std::to_string(k) + ".log";
  return name;
}

void close_log_file() {
  std::lock_guard<std::recursive_mutex> lock(g_log_mutex);
  if (g_log_file) std::fclose(g_log_file);
  g_log_file = nullptr;
  g_log_file_name.clear();
  log_file_open.store(false);
}

void write_log_file_line(std::string_view text) {
  std::lock_guard<std::recursive_mutex> lock(g_log_mutex);
  if (!save_log_file || !log_file_open.load() || !g_log_file) return;
  std::fwrite(text.data(), 1, text.size(), g_log_file);
  std::fputs("\r\n", g_log_file);
  std::fflush(g_log_file);
}
