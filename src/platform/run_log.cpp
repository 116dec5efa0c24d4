// Run log storage and fan-out to the front end and observers.
#include "platform/run_log.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/front_end.h"
#include "platform/system.h"

namespace platform {
namespace {
std::mutex g_mutex;
// The kept lines, one after another in one buffer, and where each ends: a
// line costs no allocation of its own, and clearing the log frees nothing
// line by line (a file that logs every packet writes thousands of lines).
std::string g_text;
std::vector<size_t> g_ends;
std::map<int, RunLogObserver> g_observers;
int g_next_observer = 1;
std::atomic<bool> g_echo{false};
constexpr size_t max_kept_lines = 100000;

// Drops the oldest tenth of the lines once the log holds its limit.
void make_room_locked() {
  if (g_ends.size() < max_kept_lines) return;
  const size_t dropped = max_kept_lines / 10;
  const size_t cut = g_ends[dropped - 1];
  g_text.erase(0, cut);
  g_ends.erase(g_ends.begin(), g_ends.begin() + std::ptrdiff_t(dropped));
  for (size_t& e : g_ends) e -= cut;
}

std::vector<RunLogObserver> observers_locked() {
  std::vector<RunLogObserver> observers;
  if (!g_observers.empty()) {
    observers.reserve(g_observers.size());
    for (auto& [h, o] : g_observers) observers.push_back(o);
  }
  return observers;
}

void tell_observers(const std::vector<RunLogObserver>& observers, std::string_view text) {
  if (observers.empty()) return;
  const std::string s(text);
  for (auto& o : observers) o(s);
}
}  // namespace

void run_log_write_coloured(std::string_view line, uint32_t colour_bgr) {
  std::vector<RunLogObserver> observers;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    make_room_locked();
    g_text.append(line);
    g_ends.push_back(g_text.size());
    observers = observers_locked();
  }
  if (g_echo.load()) std::fprintf(stderr, "%s\n", cp1252_to_utf8(line).c_str());
  tell_observers(observers, line);
  front_end().run_log_line(line, colour_bgr);
}

void run_log_write(std::string_view line) { run_log_write_coloured(line, 0); }

void run_log_extend_last_line(std::string_view text) {
  std::vector<RunLogObserver> observers;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_text.append(text);
    if (g_ends.empty())
      g_ends.push_back(g_text.size());
    else
      g_ends.back() = g_text.size();
    observers = observers_locked();
  }
  if (g_echo.load()) std::fprintf(stderr, "%s\n", cp1252_to_utf8(text).c_str());
  tell_observers(observers, text);
  front_end().run_log_extend(text);
}

std::vector<std::string> run_log_lines() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<std::string> lines;
  lines.reserve(g_ends.size());
  size_t start = 0;
  for (size_t end : g_ends) {
    lines.emplace_back(g_text, start, end - start);
    start = end;
  }
  return lines;
}

void run_log_clear() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_text.clear();
  g_ends.clear();
}

void set_run_log_echo(bool on) { g_echo.store(on); }

int add_run_log_observer(RunLogObserver obs) {
  std::lock_guard<std::mutex> lock(g_mutex);
  int h = g_next_observer++;
  g_observers[h] = std::move(obs);
  return h;
}

void remove_run_log_observer(int handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_observers.erase(handle);
}

void open_run_log_window(const std::string& title, int x, int y, int width, int height) {
  front_end().run_log_opened(title, x, y, width, height);
}

}  // namespace platform
