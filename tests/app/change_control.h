// A person's change of one control of a dialog, for the tests that sweep a
// dialog's controls: a button or a check box pressed, a radio button not
// yet set pressed, an up-down, trackbar or scroll bar moved to the low end
// of its range (one above it when it is there), another item chosen in a
// list or combo box.
#pragma once

#include <algorithm>
#include <utility>

#include "platform/dialog.h"

// A control a person sets a value with (a box, a button of a group, a
// list, a range), not one pressed for a command.
inline bool sets_a_value(const platform::ControlTemplate& c) {
  switch (c.kind) {
    case platform::ControlKind::check_box:
    case platform::ControlKind::radio_button:
    case platform::ControlKind::combo_box:
    case platform::ControlKind::list_box:
    case platform::ControlKind::spin:
    case platform::ControlKind::trackbar:
    case platform::ControlKind::scroll_bar: return c.id != -1;
    default: return false;
  }
}

// Makes a person's change of control c; false when there is none to make
// (a radio button already set, a range or a list with one value, a kind
// of control a person does not change so).
inline bool change_control(platform::Dialog& d, const platform::ControlTemplate& c) {
  const int id = c.id;
  switch (c.kind) {
    case platform::ControlKind::push_button: return d.user_press(id);
    case platform::ControlKind::spin:
    case platform::ControlKind::trackbar:
    case platform::ControlKind::scroll_bar: {
      int lo = 0, hi = 0;
      d.get_range(id, lo, hi);
      if (lo > hi) std::swap(lo, hi);
      const int now = d.get_int(id), to = now != lo ? lo : std::min(lo + 1, hi);
      if (to == now) return false;
      return d.user_set_int(id, to);
    }
    case platform::ControlKind::check_box: return d.user_press(id);
    case platform::ControlKind::radio_button: return !d.get_logical(id) && d.user_press(id);
    case platform::ControlKind::combo_box:
    case platform::ControlKind::list_box:
      if (d.get_items(id).size() < 2) return false;
      return d.user_select(id, d.get_int(id) == 1 ? 2 : 1);
    default: return false;
  }
}
