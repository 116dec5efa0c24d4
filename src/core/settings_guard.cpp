// The settings guard.
#include "core/settings_guard.h"

namespace {
std::recursive_mutex g_settings_mutex;
}  // namespace

SettingsEdit::SettingsEdit() { g_settings_mutex.lock(); }
SettingsEdit::~SettingsEdit() { g_settings_mutex.unlock(); }
