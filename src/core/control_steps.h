// Numeric controls of dialogs (spins, up-downs, trackbars, scroll bars)
// whose integer position stands for a setting. A dialog declares each such
// control once, in a table of ControlStep entries: the control, the box
// that shows the setting, the control's range, the setting, and the rules
// that tie position and setting, written in the precision of the setting
// (single precision for a real: 0.7 x 10 is 7 there, not 6.99999988).
// Opening the dialog, the control's own callback and a number typed into
// the box all go through the same entry, so the three never disagree.
//
// Where a control stands: the rule's position of the setting, unless a
// neighbour of that position stands for the setting itself. A rule that
// truncates a product, a quotient or a logarithm can fall just short of a
// whole step for a value the control set (0.2 x 1.104089^6 gives back
// 5.9998 steps, a sigma rounded to two decimals falls short by up to half
// a hundredth); without that rule the control would open one step lower
// each time, and where opening reads the position back the setting would
// go down with it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

#include "core/settings_guard.h"
#include "numerics/small_conversions.h"
#include "numerics/typed_numbers.h"
#include "platform/dialog.h"

template <class T>
struct ControlStep {
  int control = 0;  // the spin, up-down, trackbar or scroll bar
  int box = 0;      // the edit box that shows the setting; 0 when none
  int32_t lo = 0, hi = 0;
  T* setting = nullptr;
  T (*value)(int32_t p) = nullptr;     // the setting at position p
  int32_t (*position)(T v) = nullptr;  // the position of setting v, before the range limits it
  // The position a typed number moves the control to, where the dialog's
  // typing rule differs from `position` (rounding to the nearest step).
  int32_t (*typed)(T x) = nullptr;
  // The box's text for a setting, in the setting's own units (rounded as
  // the box shows it); nullptr: not written.
  std::string (*text)(T v) = nullptr;
  // Where the dialog reads and writes the setting, when not in the setting
  // itself: a dialog whose changes are kept aside while its run goes on.
  T (*read)(const T& setting) = nullptr;
  void (*write)(T& setting, T v) = nullptr;
  // The positions a typed number may move the control to, where the
  // dialog's typing rule holds them within narrower ends than the
  // control's range (a number above them goes to the upper end); both 0:
  // the control's range. The neighbour rule below stays within them.
  int32_t typed_lo = 0, typed_hi = 0;
};

// The setting as the dialog goes by it, and a change of it. The change
// holds the settings guard (core/settings_guard.h), so a copy of the
// settings (the autosave's) never sees it half made; a write hook runs
// under it and so must not take the sorting-state lock or wait. A callback
// that changes more than this one setting (a setting and what follows from
// it) holds the guard around the whole edit itself.
template <class T>
T setting_of(const ControlStep<T>& c) {
  return c.read ? c.read(*c.setting) : *c.setting;
}
template <class T>
void store_setting(const ControlStep<T>& c, T v) {
  SettingsEdit guard;
  if (c.write)
    c.write(*c.setting, v);
  else
    *c.setting = v;
}

// The two rules most controls follow, in single precision: a setting on
// steps of 1 / K (the value p / K, the position trunc(K v), a typed number
// to the nearest step), and one on steps of K (the value K p, the position
// trunc(v / K), a typed number to the nearest step).
template <int K>
float fraction_value(int32_t p) {
  return float(p) / float(K);
}
template <int K>
int32_t fraction_position(float v) {
  return trunc_to_int(float(K) * v);
}
template <int K>
int32_t fraction_nearest(float x) {
  return trunc_to_int(float(K) * x + 0.5f);
}
template <int K>
float multiple_value(int32_t p) {
  return float(K) * float(p);
}
template <int K>
int32_t multiple_position(float v) {
  return trunc_to_int(v / float(K));
}
template <int K>
int32_t multiple_nearest(float x) {
  return trunc_to_int(x / float(K) + 0.5f);
}

// The position of v on a control of range lo..hi whose position rule gives
// `rule_position` and whose value at p is value(p): that position limited
// to the range, or the neighbour of it at which the value is v itself.
template <class T, class Value>
int32_t kept_position(T v, int32_t rule_position, Value value, int32_t lo, int32_t hi) {
  const int32_t p = std::clamp(rule_position, lo, hi);
  if (value(p) == v) return p;
  if (p < hi && value(p + 1) == v) return p + 1;
  if (p > lo && value(p - 1) == v) return p - 1;
  return p;
}

template <class T>
int32_t kept_position(const ControlStep<T>& c, T v) {
  return kept_position(v, c.position(v), c.value, c.lo, c.hi);
}

// The position a typed number x moves the control to: the typing rule's
// ends come first, and the neighbour rule does not step past them.
template <class T>
int32_t typed_position(const ControlStep<T>& c, T x) {
  const bool narrower = c.typed_lo < c.typed_hi;
  return kept_position(x, c.typed ? c.typed(x) : c.position(x), c.value, narrower ? c.typed_lo : c.lo,
                       narrower ? c.typed_hi : c.hi);
}

// The entry of a table whose control or box is id; nullptr when none.
template <class Table>
auto step_of(const Table& table, int id) -> decltype(&*std::begin(table)) {
  for (const auto& c : table)
    if (c.control == id || (c.box != 0 && c.box == id)) return &c;
  return nullptr;
}

// The box's text rounds the setting (in the setting's own units); the
// setting itself stays exact.
template <class T>
void show_setting(platform::Dialog& d, const ControlStep<T>& c) {
  if (c.box == 0 || !c.text) return;
  const T v = setting_of(c);
  d.set_text(c.box, c.text(v));
}

// Opening: the control's range, and the control where the setting stands;
// returns the position.
template <class T>
int32_t place_control(platform::Dialog& d, const ControlStep<T>& c) {
  d.set_range(c.control, c.lo, c.hi);
  return d.set_int_in_range(c.control, kept_position(c, setting_of(c)));
}

// Opening where the setting is put on the control's grid: the control
// placed, its position read back as the setting, and the box written.
template <class T>
void snap_setting(platform::Dialog& d, const ControlStep<T>& c) {
  place_control(d, c);
  store_setting(c, c.value(d.get_int(c.control)));
  show_setting(d, c);
}

// The control moved: the setting from its position, and the box written.
template <class T>
void take_position(platform::Dialog& d, const ControlStep<T>& c) {
  store_setting(c, c.value(d.get_int(c.control)));
  show_setting(d, c);
}

// Whether the control stands where the setting puts it, within the range
// the control has now: where opening places it (place_control) or where a
// typed value moves it (take_typed). A control there says nothing that
// the setting does not say more exactly: a value between two of its
// steps (a pan, a wheel zoom, a typed number) or beyond its range.
template <class T>
bool control_at_setting(const platform::Dialog& d, const ControlStep<T>& c) {
  int lo = c.lo, hi = c.hi;
  d.get_range(c.control, lo, hi);
  const T v = setting_of(c);
  const int32_t p = d.get_int(c.control);
  return p == kept_position(v, c.position(v), c.value, lo, hi) || p == std::clamp(typed_position(c, v), lo, hi);
}

// The control's position taken as the setting only when the control stands
// elsewhere (the user moved it): a command that reads it again without
// its having moved leaves the setting as it is. True when taken.
template <class T>
bool take_moved_position(platform::Dialog& d, const ControlStep<T>& c) {
  if (control_at_setting(d, c)) return false;
  take_position(d, c);
  return true;
}

// A number taken from the box: the setting as typed, and the control moved
// to its position (the box keeps what was typed).
template <class T>
void take_typed(platform::Dialog& d, const ControlStep<T>& c, T x) {
  store_setting(c, x);
  d.set_int_in_range(c.control, typed_position(c, x));
}
