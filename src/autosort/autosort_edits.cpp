// The Autosort dialog's changes kept aside during a run.
#include "autosort/autosort_edits.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <variant>
#include <vector>

#include "core/settings_guard.h"
#include "core/template_settings.h"

namespace {

// One setting's change waiting for the run: its home and its new value.
struct Waiting {
  void* home;
  std::variant<int32_t, float, bool> value;
};

// Both guarded by the settings guard.
bool g_keeping = false;
std::vector<Waiting> g_waiting;
std::function<void()> g_taken;

Waiting* waiting_for(const void* home) {
  for (Waiting& w : g_waiting)
    if (w.home == home) return &w;
  return nullptr;
}

bool in_window(const void* home) { return home == &template_window_start_ms || home == &template_window_end_ms; }

void apply(const Waiting& w) {
  std::visit([&w](auto v) { *static_cast<decltype(v)*>(w.home) = v; }, w.value);
}

// Sets the setting, or keeps the value aside while a run keeps edits;
// true when it was set. The caller holds the guard.
template <class T>
bool set_or_keep(T& setting, T value) {
  if (!g_keeping) {
    setting = value;
    return true;
  }
  if (Waiting* w = waiting_for(&setting))
    w->value = value;
  else
    g_waiting.push_back({&setting, value});
  return false;
}

template <class T>
T kept_or_current(const T& setting) {
  SettingsEdit guard;
  const Waiting* w = waiting_for(&setting);
  return w ? std::get<T>(w->value) : setting;
}

// Takes the waiting changes that `take` picks; the template length follows
// a window taken. The caller holds the guard.
template <class Pick>
void take_waiting(Pick take) {
  bool window = false;
  auto kept = std::stable_partition(g_waiting.begin(), g_waiting.end(), [&](const Waiting& w) { return !take(w); });
  for (auto it = kept; it != g_waiting.end(); ++it) {
    apply(*it);
    window = window || in_window(it->home);
  }
  g_waiting.erase(kept, g_waiting.end());
  if (window) set_template_length();
  if (g_taken) g_taken();
}

void set_window_edge(float& edge, float ms) {
  SettingsEdit guard;
  if (set_or_keep(edge, ms)) set_template_length();
}

}  // namespace

void autosort_set(int32_t& setting, int32_t value) {
  SettingsEdit guard;
  set_or_keep(setting, value);
}

void autosort_set(float& setting, float value) {
  SettingsEdit guard;
  set_or_keep(setting, value);
}

void autosort_set(bool& setting, bool value) {
  SettingsEdit guard;
  set_or_keep(setting, value);
}

void autosort_set_window_start(float ms) { set_window_edge(template_window_start_ms, ms); }
void autosort_set_window_end(float ms) { set_window_edge(template_window_end_ms, ms); }

int32_t autosort_setting(const int32_t& setting) { return kept_or_current(setting); }
float autosort_setting(const float& setting) { return kept_or_current(setting); }
bool autosort_setting(const bool& setting) { return kept_or_current(setting); }

void keep_autosort_edits(std::function<void()> taken) {
  SettingsEdit guard;
  g_keeping = true;
  g_taken = std::move(taken);
}

void take_autosort_edits(bool with_window) {
  SettingsEdit guard;
  take_waiting([with_window](const Waiting& w) { return with_window || !in_window(w.home); });
}

void end_keeping_autosort_edits() {
  SettingsEdit guard;
  take_waiting([](const Waiting&) { return true; });
  g_keeping = false;
  g_taken = nullptr;
}

bool autosort_edits_kept() {
  SettingsEdit guard;
  return g_keeping;
}

int autosort_edits_waiting() {
  SettingsEdit guard;
  return int(g_waiting.size());
}
