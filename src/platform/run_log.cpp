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
std::vector<std::string> g_lines;
std::map<int, RunLogObserver> g_observers;
int g_next_observer = 1;
std::atomic<bool> g_echo{false};
constexpr size_t max_kept_lines = 100000;
}  // namespace

void run_log_write_coloured(std::string_view line, uint32_t colour_bgr) {
  std::string s(line);
  std::vector<RunLogObserver> observers;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_lines.size() >= max_kept_lines) g_lines.erase(g_lines.begin(), g_lines.begin() + max_kept_lines / 10);
    g_lines.push_back(s);
    for (auto& [h, o] : g_observers) observers.push_back(o);
  }
  if (g_echo.load()) std::fprintf(stderr, "%s\n", cp1252_to_utf8(s).c_str());
  for (auto& o : observers) o(s);
  front_end().run_log_line(s, colour_bgr);
}

void run_log_write(std::string_view line) { run_log_write_coloured(line, 0); }

void run_log_extend_last_line(std::string_view text) {
  std::string s(text);
  std::vector<RunLogObserver> observers;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_lines.empty()) g_lines.emplace_back();
    g_lines.back() += s;
    for (auto& [h, o] : g_observers) observers.push_back(o);
  }
  if (g_echo.load()) std::fprintf(stderr, "%s\n", cp1252_to_utf8(s).c_str());
  for (auto& o : observers) o(s);
  front_end().run_log_extend(s);
}

std::vector<std::string> run_log_lines() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_lines;
}

void run_log_clear() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.clear();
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
