// The settings guard.
#include "core/settings_guard.h"

#include <atomic>

namespace {
std::recursive_mutex g_settings_mutex;
std::atomic<int> g_waiters{0};
}  // namespace

SettingsEdit::SettingsEdit() {
  if (g_settings_mutex.try_lock()) return;
  g_waiters.fetch_add(1);
  g_settings_mutex.lock();
  g_waiters.fetch_sub(1);
}

SettingsEdit::~SettingsEdit() { g_settings_mutex.unlock(); }

int settings_guard_waiters() { return g_waiters.load(); }
