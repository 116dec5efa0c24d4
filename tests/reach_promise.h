// What a person can reach while the program waits on a dialog or a
// question (platform/front_end.h), as one table that the tests of both
// front ends play: the headless one through the layer's entry points
// (tests/platform/dialog_reach_test.cpp), the Qt one through the window
// system (tests/qt/qt_dialog_reach_test.cpp).
#pragma once

#include <string>

#include "platform/dialog.h"

namespace reach {

enum class Situation {
  idle,                  // nothing runs
  dialog,                // a dialog of the program runs
  nested_dialog,         // a dialog runs that was opened from another
  exclusive_dialog,      // an exclusive dialog runs (a read under the Messages dialog)
  question_over_dialog,  // a message box is asked from a running dialog
};

// What each action does in a situation: true when it reaches the program.
struct Expected {
  bool menu;          // a menu item starts its command
  bool toolbar;       // a toolbar button starts its command
  bool frame_close;   // the frame's close box starts the exit
  bool window_mouse;  // a press, a drag and a double-click in a numbered window reach its handlers
  bool wheel;         // the wheel over the frame reaches its handler
  bool window_close;  // a numbered window's close box closes it
  bool dialog;        // the innermost dialog takes a press of its button (false: no dialog)
  bool outer;         // the dialog it was opened from takes a press of its button (false: none)
};

struct Row {
  Situation situation;
  const char* name;
  Expected expected;
};

// Worked from the promise: under any dialog the frame waits and the
// windows do not; under an exclusive dialog or a question nothing else is
// reached; only the innermost dialog takes input.
inline constexpr Row rows[] = {
    // menu, toolbar, frame close, window mouse, wheel, window close, dialog, outer dialog
    {Situation::idle, "nothing runs", {true, true, true, true, true, true, false, false}},
    {Situation::dialog, "a dialog runs", {false, false, false, true, true, true, true, false}},
    {Situation::nested_dialog, "a dialog opened from a dialog runs", {false, false, false, true, true, true, true, false}},
    {Situation::exclusive_dialog, "an exclusive dialog runs", {false, false, false, false, false, false, true, false}},
    {Situation::question_over_dialog, "a message box is asked from a dialog",
     {false, false, false, false, false, false, false, false}},
};

// A row as one digit per action, in the order of Expected, for a
// comparison that shows every difference at once.
inline std::string row_text(const Expected& e) {
  std::string s;
  for (bool b : {e.menu, e.toolbar, e.frame_close, e.window_mouse, e.wheel, e.window_close, e.dialog, e.outer})
    s += b ? "1" : "0";
  return s;
}

// The dialog templates the players use: an outer dialog and an inner one,
// each with a button that counts its presses (1101), the outer one with a
// button that opens the inner one (1100), both closed with Done (1).
inline constexpr int outer_template = 9301, inner_template = 9302, press_button = 1101, open_button = 1100;
inline constexpr const char* outer_template_text =
    "dialog 9301 \"Outer\" 160 60\n"
    "button 1100 \"Open\" row=0 col=0\n"
    "button 1101 \"Press\" row=0 col=1\n"
    "button 1 \"Done\" row=1 col=1\n";
inline constexpr const char* inner_template_text =
    "dialog 9302 \"Inner\" 160 60\n"
    "button 1101 \"Press\" row=0 col=0\n"
    "button 1 \"Done\" row=1 col=0\n";

// Registers both templates; false (with the parser's error) when one does
// not parse.
inline bool register_templates(std::string& error) {
  for (const char* text : {outer_template_text, inner_template_text}) {
    platform::DialogTemplate t;
    if (!platform::parse_dialog_template(text, t, error)) return false;
    platform::register_dialog_template(t);
  }
  return true;
}

}  // namespace reach
