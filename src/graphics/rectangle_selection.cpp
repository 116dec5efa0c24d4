// Rectangle selection with its rubber band, and the copy of the selected
// window region to the clipboard. The selection follows pointer moves of
// the focused window: a move with a button held starts the rectangle at the
// pointer, further moves with the left button held grow it to the right and
// downwards, and the first move without it ends the selection.
#include "graphics/rectangle_selection.h"

#include <algorithm>
#include <new>

#include "graphics/off_screen_image.h"
#include "graphics/window_units.h"
#include "platform/menus.h"
#include "platform/questions.h"
#include "platform/run_log.h"
#include "platform/units.h"

std::array<int32_t, 4> selection_rect{};
int32_t selection_unit = -1;
bool selection_present = false;

namespace {
enum class Phase { idle, waiting, tracking };
Phase g_phase = Phase::idle;
bool g_outline_drawn = false;
std::array<int32_t, 4> g_rect{};

// The nine handlers that a selection takes away, by unit and event mask.
struct Removed {
  int32_t unit;
  int mask;
  platform::MouseHandler WindowHooks::*handler;
};
const Removed removed_handlers[] = {
    {voltage_unit, platform::mouse_move, &WindowHooks::voltage_record_pointer_move},
    {voltage_unit, platform::mouse_left_down, &WindowHooks::voltage_record_drag},
    {event_display_unit, platform::mouse_left_double_click, &WindowHooks::sorted_waveforms_dialog},
    {event_display_unit, platform::mouse_move | platform::mouse_left_up, &WindowHooks::sorted_waveforms_pointer_move},
    {event_display_unit, platform::mouse_left_down, &WindowHooks::sorted_waveforms_drag},
    {pc_unit, platform::mouse_left_down, &WindowHooks::pc_ellipse_handler},
    {sat_unit, platform::mouse_left_down, &WindowHooks::sat_rectangle_handler},
    {cluster_waveform_unit, platform::mouse_left_down, &WindowHooks::cluster_waveforms_drag},
    {comparison_unit, platform::mouse_left_down, &WindowHooks::comparison_drag},
    // The followers of the drags above: the selection follows its own drag
    // through the window's pointer moves meanwhile.
    {cluster_waveform_unit, platform::mouse_move | platform::mouse_left_up | platform::mouse_right_up,
     &WindowHooks::cluster_waveforms_pointer_move},
    {pc_unit, platform::mouse_move | platform::mouse_left_up, &WindowHooks::pc_pointer_move},
    {comparison_unit, platform::mouse_move | platform::mouse_left_up, &WindowHooks::comparison_pointer_move},
    {sat_unit, platform::mouse_move | platform::mouse_left_up, &WindowHooks::sat_pointer_move},
};

void remove_window_handlers() {
  for (const Removed& r : removed_handlers) platform::unregister_mouse_handler(r.unit, r.mask);
}

void restore_window_handlers() {
  for (const Removed& r : removed_handlers) {
    const platform::MouseHandler& h = window_hooks.*(r.handler);
    if (h) platform::register_mouse_handler(r.unit, r.mask, h);
  }
}

void finish_selection(int32_t unit) {
  platform::unregister_mouse_handler(unit, platform::mouse_move);
  restore_window_handlers();
  selection_rect = g_rect;
  selection_present = true;
  g_phase = Phase::idle;
  platform::set_unit_cursor(unit, platform::CursorShape::arrow);
  platform::set_tool_state(copy_to_clipboard_command, true, false);
}

void on_selection_move(int unit, int /*event*/, int key_state, int x, int y) {
  if (g_phase == Phase::waiting) {
    if (key_state == 0) return;
    // The drag starts where the button was first seen held; the first
    // rectangle is not drawn.
    g_rect = {x, y, x + 1, y + 1};
    g_outline_drawn = false;
    g_phase = Phase::tracking;
    return;
  }
  if (g_phase != Phase::tracking) return;
  if (key_state != platform::mouse_key_left) {
    finish_selection(unit);
    return;
  }
  if (g_outline_drawn) draw_selection_outline(unit, g_rect);
  if (x > g_rect[0]) g_rect[2] = x;
  if (y > g_rect[1]) g_rect[3] = y;
  draw_selection_outline(unit, g_rect);
  g_outline_drawn = true;
}
}  // namespace

void draw_selection_outline(int32_t unit, const std::array<int32_t, 4>& rect) {
  const int32_t x1 = rect[0], y1 = rect[1], x2 = rect[2], y2 = rect[3];
  platform::with_unit_canvas(unit, [&](platform::Canvas& c, platform::Pen& pen) {
    platform::Pen p = pen;
    p.colour_bgr = 0xFFFFFF;
    p.mode = platform::WriteMode::exclusive_or;
    const uint16_t style = 0xCCCC;
    // The perimeter from (x1, y2) through (x2, y2), (x2, y1), (x1, y1) back
    // to (x1, y2), each pixel once with one running dash pattern, so that
    // drawing the outline twice leaves the window as it was.
    int k = 0;
    auto step = [&](int x, int y) {
      if (style & (0x8000u >> (k & 15))) platform::canvas_set_pixel(c, p, x, y);
      ++k;
    };
    for (int x = x1; x < x2; ++x) step(x, y2);
    for (int y = y2; y > y1; --y) step(x2, y);
    for (int x = x2; x > x1; --x) step(x, y1);
    for (int y = y1; y < y2; ++y) step(x1, y);
    if (x1 == x2 && y1 == y2) step(x1, y1);
    pen.mode = platform::WriteMode::copy;
    pen.line_style = 0xFFFF;
  });
}

bool selection_in_progress() { return g_phase != Phase::idle; }

void select_window_region() {
  // A selection still awaited (its window closed, or the button pressed
  // again) is given up before the new one starts.
  if (g_phase != Phase::idle) {
    platform::unregister_mouse_handler(selection_unit, platform::mouse_move);
    restore_window_handlers();
    if (g_outline_drawn && platform::unit_is_open(selection_unit)) draw_selection_outline(selection_unit, g_rect);
    g_outline_drawn = false;
    g_phase = Phase::idle;
  }
  remove_window_handlers();
  int32_t u = platform::focused_unit();
  if (u < 0 || !platform::unit_is_open(u)) {
    restore_window_handlers();
    return;
  }
  set_active_graphics_unit(u);
  if (selection_present && u == selection_unit) {
    draw_selection_outline(u, selection_rect);
    selection_present = false;
  }
  selection_unit = u;
  platform::run_log_write("Selecting ...");
  g_phase = Phase::waiting;
  platform::register_mouse_handler(u, platform::mouse_move, on_selection_move);
  platform::set_unit_cursor(u, platform::CursorShape::region_select);
}

void copy_image_to_clipboard(const std::array<int32_t, 4>& rect, int32_t unit, bool& ok) {
  ok = false;
  platform::Canvas window = platform::copy_unit_canvas(unit);
  int32_t x1 = std::max(rect[0], 0), y1 = std::max(rect[1], 0);
  int32_t x2 = std::min(rect[2], window.width - 1), y2 = std::min(rect[3], window.height - 1);
  if (x2 < x1 || y2 < y1) return;
  platform::Canvas part;
  try {
    part.resize(x2 - x1 + 1, y2 - y1 + 1);
  } catch (const std::bad_alloc&) {
    platform::message_box("Not enough memory for buffer", "Copy to clipboard ", platform::mb_icon_information);
    return;
  }
  platform::canvas_blit(part, 0, 0, window, x1, y1, part.width, part.height);
  ok = platform::copy_image_to_clipboard(part);
}

void copy_selection_to_clipboard() {
  int32_t f = platform::focused_unit();
  bool ok = false;
  if (selection_present && platform::unit_is_open(selection_unit)) {
    set_active_graphics_unit(selection_unit);
    draw_selection_outline(selection_unit, selection_rect);
    copy_image_to_clipboard(selection_rect, selection_unit, ok);
  }
  platform::run_log_write(ok ? "selection copied to clipboard" : "copy failed");
  if (f >= 0) platform::focus_unit(f);
  selection_present = false;
  platform::set_tool_state(select_rectangle_command, true, false);
  platform::set_tool_state(copy_to_clipboard_command, false, false);
}
