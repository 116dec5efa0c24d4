// The settings guard: a short lock over the program's settings (the scalar
// settings that the work file and the parameter file carry), so that a
// copy of them is one consistent state. Dialog callbacks hold it while they
// change settings, the work-file writer (the autosave among others) while
// it copies them, and the Autosort run while it takes over the edits made
// during it.
//
// Lock order: the guard is the innermost lock of the program. It may be
// taken while the sorting-state lock is held (the work-file writer and the
// Autosort run hold the state when they take it), never the other way
// round: while the guard is held nothing else is taken, waited for or
// asked (no sorting-state lock, not even tried; no platform call that
// waits for the GUI thread; no question). A GUI callback that holds it can
// therefore never wait for the autosave, which holds the state and wants
// the guard; and the guard is only ever held for a few assignments.
//
// It is recursive: a helper that takes it may be called by a holder.
//
// What the program derives from the settings (the interpolation table
// built from its depth and width) records the settings it was made from,
// and is made again whenever they differ: as the outermost holder of the
// guard lets go (whatever it changed: a key typed, OK, Cancel, Restore
// defaults), and where settings are read from a
// file or a work file.
#pragma once

#include <functional>
#include <mutex>

class SettingsEdit {
 public:
  SettingsEdit();
  ~SettingsEdit();
  SettingsEdit(const SettingsEdit&) = delete;
  SettingsEdit& operator=(const SettingsEdit&) = delete;
};

// How many threads wait for the guard at this moment (tests see a copy
// held back by an edit in progress).
int settings_guard_waiters();

// What the stages above derive from the settings, each made again where
// the settings it was made from differ (filled at start-up; run as the
// outermost holder of the guard lets go, once the interpolation table has
// followed and the guard is no longer held).
struct SettingsDerivedHooks {
  // The lists of near channels, made from lockout_distance_um (sorting
  // state: made again with the state held, at once when it is free, else
  // as soon as it is).
  std::function<void()> near_channels_follow;
};
extern SettingsDerivedHooks settings_derived_hooks;

// One setting changed alone, under the guard (a window handler or a
// callback that changes nothing else with it).
template <class T, class V>
void set_setting(T& setting, V value) {
  SettingsEdit guard;
  setting = static_cast<T>(value);
}

// A dialog callback that only changes settings and its dialog's controls,
// run with the guard held: it takes no sorting-state lock, waits for no
// other thread and asks nothing.
template <class Callback>
auto settings_callback(Callback cb) {
  return [cb](auto& dialog, int id, int type) {
    SettingsEdit guard;
    cb(dialog, id, type);
  };
}
