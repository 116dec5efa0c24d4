// The settings guard.
#include "core/settings_guard.h"

#include <atomic>

#include "numerics/sinc_interpolation.h"

namespace {
std::recursive_mutex g_settings_mutex;
std::atomic<int> g_waiters{0};
// How many guards this thread holds.
thread_local int t_held = 0;
}  // namespace

SettingsEdit::SettingsEdit() {
  if (!g_settings_mutex.try_lock()) {
    g_waiters.fetch_add(1);
    g_settings_mutex.lock();
    g_waiters.fetch_sub(1);
  }
  ++t_held;
}

SettingsDerivedHooks settings_derived_hooks;

SettingsEdit::~SettingsEdit() {
  // The outermost holder lets go of settings that may have changed: what
  // is derived from them follows. The interpolation table before anyone
  // else can read them; what the stages above derive once the guard is let
  // go (they may take the sorting state, which is never taken under it).
  if (--t_held != 0) {
    g_settings_mutex.unlock();
    return;
  }
  sinc_kernel_follows_settings();
  g_settings_mutex.unlock();
  if (settings_derived_hooks.near_channels_follow) settings_derived_hooks.near_channels_follow();
}


int settings_guard_waiters() { return g_waiters.load(); }
