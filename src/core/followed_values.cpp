// The followers of the open dialogs: one entry per follower, by serial
// number, under one lock; a window's event is bracketed by a reading of
// every entry's values before it and a comparison after it.
#include "core/followed_values.h"

#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "platform/units.h"

namespace {

struct Watch {
  std::vector<FollowedValues::FollowedBytes> values;
  std::function<void()> shown;
};

std::recursive_mutex g_mutex;
std::map<uint64_t, std::vector<Watch>> g_followers;
uint64_t g_next_serial = 1;

std::vector<unsigned char> read_values(const Watch& w) {
  size_t n = 0;
  for (const auto& v : w.values) n += v.size;
  std::vector<unsigned char> bytes(n);
  size_t at = 0;
  for (const auto& v : w.values) {
    std::memcpy(bytes.data() + at, v.at, v.size);
    at += v.size;
  }
  return bytes;
}

// One watch's values as they were before a window's event.
struct Reading {
  uint64_t serial;
  size_t watch;
  std::vector<unsigned char> bytes;
};

}  // namespace

FollowedValues::FollowedValues() {
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    serial_ = g_next_serial++;
    g_followers[serial_];
  }
  platform::set_window_event_wrapper(run_window_event);
}

FollowedValues::~FollowedValues() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  g_followers.erase(serial_);
}

void FollowedValues::add(std::vector<FollowedBytes> values, std::function<void()> shown) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  g_followers[serial_].push_back(Watch{std::move(values), std::move(shown)});
}

void run_window_event(const std::function<void()>& event) {
  std::vector<Reading> before;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    for (const auto& [serial, watches] : g_followers)
      for (size_t i = 0; i < watches.size(); ++i) before.push_back({serial, i, read_values(watches[i])});
  }
  event();
  if (before.empty()) return;
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  for (const Reading& r : before) {
    // A follower dropped meanwhile (its dialog closed) is not told.
    const auto it = g_followers.find(r.serial);
    if (it == g_followers.end() || r.watch >= it->second.size()) continue;
    if (read_values(it->second[r.watch]) == r.bytes) continue;
    // A copy: the routine may add watches of its own follower.
    const std::function<void()> shown = it->second[r.watch].shown;
    if (shown) shown();
  }
}

int follower_count() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  return int(g_followers.size());
}
