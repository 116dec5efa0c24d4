// Redraw and first view of the voltage record window, and its mouse
// handlers. A drag pans from the press point: the record follows the
// pointer horizontally (in samples, from where it was at the press) and
// the traces follow it vertically; pointer moves without a button refresh
// the read-out line.
#include "displays/voltage_record.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "conditioning/recording_filters.h"
#include "detection/channel_noise.h"
#include "displays/display_colours.h"
#include "core/display_settings.h"
#include "displays/voltage_dialog.h"
#include "displays/voltage_traces.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "platform/platform.h"
#include "core/stage_hooks.h"
#include "core/recording_model.h"
#include "core/state_lock.h"

namespace {

// The drag under way in unit 30 (GUI thread only).
struct VoltageDrag {
  bool active = false;
  int32_t x0 = 0, last_y = 0;
  double s0 = 0.0;
};
VoltageDrag g_drag;

void draw_current_mode() {
  int32_t first = 0, n = 0;
  if (voltage_grey_scale)
    draw_voltage_grey_scale(first, n);
  else
    draw_voltage_traces(first, n, false);
  voltage_events_drawn = {first, n};
}

// The drawings of a pan, the read-out line and the wheel read the voltage
// record and the event list, which running work may reallocate or free
// (detection grows the event list, opening a recording frees the record):
// they are made at once when that cannot happen meanwhile, else as soon as
// the state is free (the position moves at once).
const char voltage_browsing = 0;

void browse_voltage_record(bool readout) {
  draw_from_sorting_state(&voltage_browsing, [readout] {
    if (!platform::unit_is_open(voltage_unit)) return;
    set_active_graphics_unit(voltage_unit);
    const WindowLayout& L = window_layout;
    image_init_unless_sized(L.voltage_win_width, L.voltage_win_height);
    if (!readout) {
      draw_current_mode();
    } else if (!voltage_grey_scale) {
      int32_t first = 0, n = 0;
      draw_voltage_traces(first, n, true);
    }
  });
}

}  // namespace

void install_voltage_window_hooks() {
  window_hooks.voltage_record_drag = voltage_record_drag;
  window_hooks.voltage_window_button_up = voltage_window_button_up;
  window_hooks.voltage_record_pointer_move = voltage_record_pointer_move;
  window_hooks.voltage_display_dialog = [](int, int, int, int, int) { voltage_display_dialog(); };
  window_hooks.recording_file_path = [] { return recording_file_path; };
  window_hooks.redraw_voltage_record = redraw_voltage_record;
  conditioning_hooks.mean_channel_noise = mean_channel_noise;
  reader_thread_steps.find_voltage_display_start = find_voltage_display_start;
  reader_thread_steps.mean_channel_noise = mean_channel_noise;
  reader_thread_steps.show_voltage_record = show_voltage_record;
  reader_thread_steps.redraw_voltage_record = redraw_voltage_record;
}

void draw_voltage_window(int32_t& first_event, int32_t& n_shown) {
  first_event = n_shown = 0;
  if (!platform::unit_is_open(voltage_unit)) return;
  set_active_graphics_unit(voltage_unit);
  const WindowLayout& L = window_layout;
  image_init_unless_sized(L.voltage_win_width, L.voltage_win_height);
  if (voltage_grey_scale)
    draw_voltage_grey_scale(first_event, n_shown);
  else
    draw_voltage_traces(first_event, n_shown, false);
  voltage_events_drawn = {first_event, n_shown};
}

void redraw_voltage_record() {
  if (!platform::unit_is_open(voltage_unit)) return;
  int32_t w = window_layout.voltage_win_width, h = window_layout.voltage_win_height;
  open_voltage_window(w, h);
  image_init(window_layout.voltage_win_width, window_layout.voltage_win_height);
  draw_current_mode();
}

void show_voltage_record() {
  // Row 1 first: the traces start one spacing (and the read-out line's
  // 20 pixels) down, as the dialog's channel bar puts them for channel 1,
  // whatever offset an earlier recording's spacing left (the first visible
  // row is found from the offset at every drawing).
  voltage_first_channel = 1;
  voltage_trace_offset = voltage_channel_spacing + 20;
  int32_t w = window_layout.voltage_win_width, h = window_layout.voltage_win_height;
  open_voltage_window(w, h);
  set_window_title(voltage_unit, recording_file_path);
  voltage_grey_scale = false;
  image_init(window_layout.voltage_win_width, window_layout.voltage_win_height);
  int32_t first = 0, n = 0;
  draw_voltage_traces(first, n, false);
}

void mean_channel_noise() {
  float sum = 0.0f;
  int32_t count = 0;
  for (int32_t c = 1; c <= std::min(n_channels, max_channels); ++c)
    if (!channel_masked[c]) {
      sum += channel_noise[c];
      ++count;
    }
  float g = 1.0f;
  if (count >= 1 && sum != 0.0f && uv_per_bit != 0.0f) {
    g = 1.2f / ((sum / float(count)) * uv_per_bit);
  } else {
    platform::run_log_write("Unexpected error getting noise values");
  }
  voltage_display_scale = float(voltage_channel_spacing) * g / 20.0f;
}

void find_voltage_display_start() {
  voltage_display_start = 1;
  if (n_samples <= 1505 || n_channels < 1 || !voltage_data.allocated()) return;
  int32_t ch[3];
  if (n_channels == 1)
    ch[0] = ch[1] = ch[2] = 1;
  else if (n_channels == 2)
    ch[0] = 1, ch[1] = 1, ch[2] = 2;
  else if (n_channels == 3)
    ch[0] = 1, ch[1] = 2, ch[2] = 3;
  else
    ch[0] = 1, ch[1] = n_channels / 2, ch[2] = n_channels;
  int16_t ref[3];
  for (int i = 0; i < 3; ++i) ref[i] = voltage_data(500, ch[i]);
  for (int32_t s = 505; s < n_samples - 1000; s += 100)
    for (int i = 0; i < 3; ++i)
      if (voltage_data(s, ch[i]) != ref[i]) {
        voltage_display_start = s;
        return;
      }
}

void voltage_window_button_up(int, int, int, int x, int y) {
  g_drag.active = false;
  if (voltage_grey_scale) return;
  if (!platform::unit_is_open(voltage_unit)) return;
  set_active_graphics_unit(voltage_unit);
  mouse_x = x;
  mouse_y = y;
  browse_voltage_record(true);
}

void voltage_record_drag(int, int, int, int x, int y) {
  if (!platform::unit_is_open(voltage_unit)) return;
  platform::set_unit_cursor(voltage_unit, platform::CursorShape::hand);
  set_active_graphics_unit(voltage_unit);
  image_init(window_layout.voltage_win_width, window_layout.voltage_win_height);
  g_drag.active = true;
  g_drag.x0 = x;
  g_drag.last_y = y;
  g_drag.s0 = double(voltage_display_start) + 0.5;
}

void voltage_record_pointer_move(int, int, int key_state, int x, int y) {
  if (!platform::unit_is_open(voltage_unit)) return;
  platform::set_unit_cursor(voltage_unit, platform::CursorShape::hand);
  set_active_graphics_unit(voltage_unit);
  if (key_state == platform::mouse_key_left) {
    // A left drag: pan from the press point.
    if (!g_drag.active || voltage_time_scale <= 0.0f) return;
    double s = std::trunc(g_drag.s0 - double(float(x - g_drag.x0) / voltage_time_scale));
    if (s <= 0.0) s = 1.0;
    if (s > double(n_samples)) s = double(std::max(n_samples, 1));
    voltage_display_start = int32_t(s);
    voltage_trace_offset += y - g_drag.last_y;
    g_drag.last_y = y;
    browse_voltage_record(false);
    return;
  }
  g_drag.active = false;
  mouse_x = x;
  mouse_y = y;
  if (voltage_grey_scale) return;
  browse_voltage_record(true);
}

void browse_voltage_window() { browse_voltage_record(false); }
