// Rectangle selection and clipboard copy: "Select rectangle" (toolbar
// command 40004) lets the user drag a rectangle in the focused graphics
// window, shown as a dashed exclusive-or outline; "Copy to clipboard"
// (command 40007) puts that rectangle's pixels on the clipboard. While the
// drag runs, the windows' own left-button and pointer-move handlers are
// taken away so that the press and the drag reach only the selection.
#pragma once

#include <array>
#include <cstdint>

constexpr int32_t select_rectangle_command = 40004;
constexpr int32_t copy_to_clipboard_command = 40007;

extern std::array<int32_t, 4> selection_rect;  // x1, y1, x2, y2 in client pixels, x1 < x2, y1 < y2
extern int32_t selection_unit;
extern bool selection_present;

// Toolbar command 40004. Starts the selection on the focused window and
// returns; the drag itself is followed through the window's pointer-move
// events, and its end enables "Copy to clipboard".
void select_window_region();
// True while a selection drag is awaited or in progress.
bool selection_in_progress();
// Toolbar command 40007.
void copy_selection_to_clipboard();
// Captures the rectangle (inclusive corners) of the unit's window and puts
// it on the clipboard; ok is false when nothing could be copied.
void copy_image_to_clipboard(const std::array<int32_t, 4>& rect, int32_t unit, bool& ok);
// Draws the selection outline (white, exclusive-or, dashed two on two off)
// on the unit's window; drawing it twice removes it.
void draw_selection_outline(int32_t unit, const std::array<int32_t, 4>& rect);
