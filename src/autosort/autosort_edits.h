// The settings that the Autosort dialog edits, and when a run sees them.
//
// Outside a run a change made in the dialog takes effect at once. During a
// run the dialog stays usable, but what it changes is kept aside and
// reaches the run only where the driver takes it: at the run's start,
// before the second realignment (with the template window) and before the
// pair stages; the rest when the run ends. So no stage sees a setting
// change under it: a new number of PC dimensions inside a split would
// overrun the split's working set, a new template window would change the
// template length under a template build.
//
// Every change, kept aside or not, and every take is made under the
// settings guard (core/settings_guard.h), so the autosave copies the
// settings as one consistent state.
#pragma once

#include <cstdint>
#include <functional>

// The dialog's writes (GUI thread).
void autosort_set(int32_t& setting, int32_t value);
void autosort_set(float& setting, float value);
void autosort_set(bool& setting, bool value);
// Either end of the template window; the template length follows it.
void autosort_set_window_start(float ms);
void autosort_set_window_end(float ms);

// What the dialog goes by: the change kept aside for the run, when there
// is one, else the setting.
int32_t autosort_setting(const int32_t& setting);
float autosort_setting(const float& setting);
bool autosort_setting(const bool& setting);

// Start: from now on the dialog's changes are kept aside. `taken`, when
// given, runs under the settings guard each time the run takes changes
// (at its read points and when it ends), after they have become the
// settings: what the dialog says of a waiting value follows at once.
void keep_autosort_edits(std::function<void()> taken = {});
// The driver's read points (the run holds the sorting state): the changes
// kept aside become the settings; those of the template window only when
// with_window is set (the template length then follows).
void take_autosort_edits(bool with_window);
// The run has ended (or failed): every change kept aside is taken and the
// dialog's changes take effect at once again.
void end_keeping_autosort_edits();
// Whether changes are being kept aside, and how many are waiting.
bool autosort_edits_kept();
int autosort_edits_waiting();
