// Numbered graphics windows ("units"): each is a child window of the frame
// with a canvas. The run log is unit 0 (a text window, see run_log.h).
// Every call may come from any thread; the canvas is guarded by a lock and
// the front end repaints after a change.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/canvas.h"

namespace platform {

class Dialog;

struct UnitRect {
  int x = -1, y = -1;   // top-left within the frame's client area below the toolbar
  int width = 0, height = 0;  // client size in pixels
};

struct UnitConfig {
  int width = 400;
  int height = 300;
  std::string title;
  std::string font = "t'Arial'h14w0";
  int x = -1, y = -1;  // -1, -1: let the front end place it
  uint32_t background_bgr = 0;
  // The opener closed the window a moment ago to make it again at another
  // size: it goes where the opener puts it, never clear of the dialogs as
  // a window made anew does (see place_unit_window).
  bool recreated = false;
};

bool unit_is_open(int unit);
bool open_unit(int unit, const UnitConfig& config);  // reopens at the new size when open
void close_unit(int unit);
void set_unit_title(int unit, const std::string& title);
std::string unit_title(int unit);
UnitRect unit_rect(int unit);
void set_unit_rect(int unit, const UnitRect& r);
// The unit whose window has the focus (is the active child), -1 for none;
// 0 is the run log.
int focused_unit();
void focus_unit(int unit);
// A press on a window (its picture, title bar or frame) makes it the
// active one, as it makes it the active child on the screen: the run log
// (unit 0) or an open unit. Front ends call it on the GUI thread; false
// when the unit has no window or the windows cannot be reached
// (windows_reachable in front_end.h).
bool user_activate_unit(int unit);
std::vector<int> open_units();

// Run fn with the unit's canvas and pen locked; marks the unit for repaint.
// Returns false when the unit is not open.
bool with_unit_canvas(int unit, const std::function<void(Canvas&, Pen&)>& fn);
Canvas copy_unit_canvas(int unit);
// Replace the whole canvas (image put).
bool put_unit_canvas(int unit, const Canvas& c);

// Mouse events, as the frame's event masks.
enum MouseEvent : int {
  mouse_left_down = 1,
  mouse_left_up = 2,
  mouse_left_double_click = 4,
  mouse_right_down = 8,
  mouse_right_up = 16,
  mouse_right_double_click = 32,
  mouse_move = 64,
};
enum MouseKeyState : int { mouse_key_left = 1, mouse_key_right = 2 };
using MouseHandler = std::function<void(int unit, int event, int key_state, int x, int y)>;
// Registers handler for every event in mask (replacing an earlier handler
// of the same event). Handlers run on the GUI thread.
void register_mouse_handler(int unit, int mask, MouseHandler handler);
void unregister_mouse_handler(int unit, int mask);
// Delivered by the front end (or a test) on the GUI thread; true when a
// handler ran. Nothing runs while the windows cannot be reached
// (windows_reachable in front_end.h).
bool deliver_mouse_event(int unit, int event, int key_state, int x, int y);

// Mouse wheel over the frame: delta as the platform reports it (120 per
// notch), position in screen coordinates (those of unit_screen_rect).
// Handled by the programs (src/app). True when the handler ran: it does
// not while the windows cannot be reached.
using WheelHandler = std::function<void(int delta, int screen_x, int screen_y)>;
void set_wheel_handler(WheelHandler h);
bool deliver_wheel_event(int delta, int screen_x, int screen_y);

// What the program runs round every event a window takes: a mouse handler
// or the wheel handler is called inside it (with whatever that handler
// does, a dialog it opens and runs included), so that the program can see
// what the event changed. Without one the handler is called alone.
using WindowEventWrapper = std::function<void(const std::function<void()>& event)>;
void set_window_event_wrapper(WindowEventWrapper w);

// The pointer's shape over a unit's window.
enum class CursorShape {
  arrow,
  hand,           // dragging the picture
  cross,          // picking a point
  size_diagonal,  // resizing a rectangle
  region_select,  // a circle with a cross hair: choosing a rectangle
  mark,           // a diagonal cross over a bar: placing a waveform mark
};
void set_unit_cursor(int unit, CursorShape shape);
CursorShape unit_cursor(int unit);

// The outer rectangle of a unit's window (border and title bar included) on
// the screen, in the coordinates in which the wheel reports the pointer;
// width 0 when the unit has no window. Asked of the front end on the GUI
// thread.
UnitRect unit_screen_rect(int unit);
// Where a point of a unit's client area (pixels, y downward) lies on the
// screen, in the same coordinates; false when the unit has no window.
bool unit_point_on_screen(int unit, int x, int y, int& screen_x, int& screen_y);

// The close box of a unit's window: the window goes and the unit counts as
// closed, so that the next opener creates it again. Front ends call it (on
// the GUI thread); a unit that is not open is left alone, and so is every
// window while the windows cannot be reached. True when it closed.
bool user_close_unit(int unit);
// The front end saw a unit's window move to (x, y), in the coordinates of
// UnitRect (GUI thread). A move to where the front end itself put it
// (place_unit_window) is its own, as is any before it first placed the
// window; any other is the user's: the window's recorded place becomes
// (x, y) and it no longer goes back anywhere when a dialog closes.
void note_unit_position(int unit, int x, int y);
// How often the user has moved a unit's window so far (the moves
// note_unit_position takes as the user's, counted across the window's
// closes and re-openings): what laid a window out tells by it whether the
// user has moved the window since.
int unit_user_moves(int unit);

// A rectangle in pixels (outer window rectangles for placement).
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
};
// Where a window whose outer rectangle is `wanted` goes inside `area` (the
// part of the screen that the frame gives the windows): moved the least
// into the area (its top-left corner first when it is larger than the
// area), then, when it would lie under any of `keep_clear` (the dialogs on
// the screen), to the nearest place beside them where none of them covers
// it; where no such place is, to the place they cover least. Returns the
// new top-left corner in the rectangle's x and y.
PixelRect place_window(const PixelRect& wanted, const PixelRect& area, const std::vector<PixelRect>& keep_clear);

// A window to be tiled: its outer rectangle as asked for (where it is, or
// would open, at its full size) and the least outer size it may be given.
struct TileRequest {
  PixelRect wanted;
  int min_width = 0, min_height = 0;
};
// Lays windows out side by side inside `area`, clear of `keep_clear` (the
// dialogs) and of each other, in the order given (the first chooses
// first). Each keeps its full size where a free place of that size is
// left, at the free place nearest where it asked to be; one that fits
// nowhere is made smaller, keeping its proportions, to the largest size a
// free place takes, but not below its least size. When the windows cannot
// all be placed so, the layout is made again with the hardest to place
// (the largest least size) choosing first, then with every window asked
// for smaller (nine tenths, eight tenths ... of its full size); when even
// that fails, a window left over goes where it covers the rest least.
// Returns the outer rectangles in the order of the requests.
std::vector<PixelRect> tile_windows(const PixelRect& area, const std::vector<PixelRect>& keep_clear,
                                    const std::vector<TileRequest>& windows);

// The part of the frame in which the windows lie, in the coordinates of
// UnitRect (its top-left corner is 0, 0).
PixelRect units_area();
// The outer rectangles of the modal dialogs on the screen, in the same
// coordinates.
std::vector<PixelRect> dialog_rects();
// Where a unit's window is shown, one rule for every front end. The unit's
// rectangle (unit_rect) holds its recorded place: where the user, its
// opener (set_unit_rect: a layout position, Auto-arrange, a dialog laying
// its windows out) or its first placement put it; the recording routines
// read it. The front end shows the window there, except a window made
// anew while a dialog runs (its first opening, or after it was closed; not
// a re-creation at another size, UnitConfig::recreated), which is shown
// clear of the dialogs: that place is never recorded. When the last of the
// dialogs it was kept clear of has closed, a window still there goes back
// to its recorded place (clear of any dialog still open); one with no
// recorded place (-1, -1) stays where it is shown, still unrecorded. A
// new window, and one whose size or recorded place changed, comes inside
// the windows' area where it fits, and that is its recorded place, except
// at the place the user gave it (a window dragged partly out of the area,
// given back there by a dialog that had laid it out): that place stays as
// the user left it. A redraw at the same size moves nothing.
//
// The front end asks whether a window is to be placed now, with its outer
// size (border and title bar included): it is when it has just been made,
// its recorded place or size changed, its outer size changed, or it goes
// back after a dialog.
bool unit_placement_due(int unit, int outer_width, int outer_height);
// Then places it: `at` is its outer rectangle where the front end has it
// now (its corner is kept for a window with no recorded place), `area` the
// windows' area, `keep_clear` the dialogs on the screen, with the other
// windows that a dialog laid out beside this one. Records the place that
// is the window's own and returns the outer rectangle to show it at.
PixelRect place_unit_window(int unit, const PixelRect& at, const PixelRect& area,
                            const std::vector<PixelRect>& keep_clear);
// Where the window was last shown (top-left of its outer rectangle); false
// when the unit is not open or has not been placed.
bool unit_shown_position(int unit, int& x, int& y);
// The layer tells the units that a dialog has begun its modal run
// (note_dialog_running): a window the command opening it made anew just
// before is that dialog's, shown clear of it while it runs. The front end
// places it (unit_placement_due says so) once the dialog is on the screen.
void units_dialog_running(const Dialog& dialog);
// The layer tells the units that a dialog has ended its modal run
// (note_dialog_running): the windows kept clear of it may go back.
void units_dialog_closed(const Dialog& dialog);
// How much wider and higher a unit's window is than its client area (its
// border and title bar).
void unit_frame_extra(int& width, int& height);
// While a dialog works with these windows, the front end keeps them in
// front of the other windows: a window the program brings forward goes
// behind them. When `apart` (the dialog laid them out side by side), one
// of them made anew while the dialog runs is also shown clear of the
// others (place_unit_window); otherwise each stays where it is, over the
// others or under them as it lies. An empty list keeps none in front.
void keep_units_in_front(const std::vector<int>& units, bool apart = true);

}  // namespace platform
