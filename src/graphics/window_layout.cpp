// The window layout: the record of window positions and sizes, the default
// arrangement computed from the frame's size (first start and Windows >
// Auto-arrange), and the recording of the windows' present positions so
// that they survive a re-creation of a window and, through the preferences
// file, the end of the run.
#include "graphics/window_layout.h"

#include <algorithm>

#include "graphics/window_units.h"
#include "platform/menus.h"
#include "platform/run_log.h"
#include "platform/units.h"

// Keeps the single record of where the graphics windows belong and moves positions both ways
// between it and the open windows. Arranging measures the frame, fills the record from that size
// and pushes the places out to the windows; saving and closing read the windows' rectangles back
// into it. Coordinates start below the toolbar, so its height is taken off once, when the frame is
// measured. Closed units are skipped in both directions, which leaves their stored places for the
// next opening.
WindowLayout window_layout;

// Starts from a fresh record, whose member initialisers are the defaults, and carries the three
// measured values across before overwriting the old one. The run log's height comes from the
// client height, 700 giving 668, so the client size must be known beforehand.
void set_window_layout_defaults() {
  WindowLayout& L = window_layout;
  WindowLayout d;
  d.toolbar_height = L.toolbar_height;
  d.client_width = L.client_width;
  d.client_height = L.client_height;
  d.runlog_win_height = L.client_height - 32;
  L = d;
}

void compute_window_layout() {
  WindowLayout& L = window_layout;
  const int32_t W = L.client_width, H = L.client_height, R = L.runlog_win_width;
  L.runlog_win_x = 0;
  L.runlog_win_y = 0;
  L.runlog_win_height = H - 26;

  // A is the width right of the run log and an 8-pixel gap. With W = 1920 and R = 480 it is 1432,
  // so the right column is 380 wide at x = 1532 and the voltage window, 1036 wide from x = 488,
  // ends 8 pixels before it.
  const int32_t A = W - (R + 8);
  int32_t column_x, column_width;
  if (A >= 1164) {
    column_width = 380;
    column_x = W - 388;
    L.voltage_win_width = A - 396;
  } else {
    // Narrower frames split A two to one. W = 1500 gives A = 1012 and t = 674: voltage width 666,
    // column at 1162 with width 330.
    int32_t t = 2 * A / 3;
    column_x = R + 8 + t;
    column_width = A - t - 8;
    L.voltage_win_width = t - 8;
    // Below 300 the column stops shrinking and the voltage window takes nearly all of A, so the
    // two overlap. W = 1366 gives A = 878 and a computed column of 285, which becomes 300, with a
    // voltage width of 870.
    if (column_width < 300) {
      column_width = 300;
      L.voltage_win_width = A - 8;
    }
  }
  L.voltage_win_x = R + 8;
  L.cluster_win_x = L.comparison_win_x = column_x;
  L.cluster_win_width = L.comparison_win_width = column_width;
  L.voltage_win_y = L.cluster_win_y = L.comparison_win_y = 0;

  const int32_t q = W / 5 - 30;
  L.pc_win_width = L.pc_win_height = q;
  L.pc_win_x = W - q - 8;
  L.pc_win_y = H - q - 30;

  // The height-against-time window: the smaller of the square's side and
  // its default height 250, so that repeated arrangements agree.
  L.sat_win_height = std::min(q, 250);
  L.sat_win_x = L.pc_win_x - L.sat_win_width - 8;
  L.sat_win_y = H - L.sat_win_height - 30;

  // The square's top is at H - q - 30, so this height plus a 30-pixel title bar and border ends
  // exactly there: H = 1000 and q = 354 give 586, and 586 + 30 = 616.
  L.cluster_win_height = L.comparison_win_height = H - q - 60;

  L.correlation_win_x = R + 8;
  L.correlation_win_y = H - L.correlation_win_height - 30;
  // The floor of 250 matters on low frames: H = 700 with a correlation height of 490 would leave
  // 202.
  L.voltage_win_height = std::max(H - L.correlation_win_height - 8, 250);
}

namespace {
void move_keeping_size(int32_t unit, int32_t x, int32_t y) {
  if (!platform::unit_is_open(unit)) return;
  // The present rectangle is read first because setting one needs a size too; just the corner
  // changes.
  platform::UnitRect r = platform::unit_rect(unit);
  r.x = x;
  r.y = y;
  platform::set_unit_rect(unit, r);
}
}  // namespace

void auto_arrange_windows() {
  WindowLayout& L = window_layout;
  int fw = 0, fh = 0;
  platform::frame_client_size(fw, fh);
  L.client_width = fw;
  L.client_height = fh - L.toolbar_height;
  compute_window_layout();
  platform::open_run_log_window("Brindlewick run log", L.runlog_win_x, L.runlog_win_y, L.runlog_win_width,
                                L.runlog_win_height);
  // The moves must precede the redraws. An opener that re-creates unit 48, 49 or 50 at a new size
  // first records where the window stands, and would overwrite the arranged place with the old
  // one. Sizes are not applied here; they take effect when an opener is asked for them.
  move_keeping_size(voltage_unit, L.voltage_win_x, L.voltage_win_y);
  move_keeping_size(cluster_waveform_unit, L.cluster_win_x, L.cluster_win_y);
  move_keeping_size(comparison_unit, L.comparison_win_x, L.comparison_win_y);
  move_keeping_size(pc_unit, L.pc_win_x, L.pc_win_y);
  move_keeping_size(sat_unit, L.sat_win_x, L.sat_win_y);
  move_keeping_size(correlation_unit, L.correlation_win_x, L.correlation_win_y);
  const WindowHooks& h = window_hooks;
  if (h.redraw_voltage_record) h.redraw_voltage_record();
  if (h.redraw_pair_display) h.redraw_pair_display();
  if (h.redraw_cluster_waveforms) h.redraw_cluster_waveforms();
  // A template number whose hook is unset is passed as 0.
  if (h.redraw_pc_window_if_open)
    h.redraw_pc_window_if_open(h.n_template1 ? h.n_template1() : 0, h.n_template2 ? h.n_template2() : 0);
}

namespace {
// For a closed unit x and y keep their values, so the last known place survives.
void record_position(int32_t unit, int32_t& x, int32_t& y) {
  if (!platform::unit_is_open(unit)) return;
  platform::UnitRect r = platform::unit_rect(unit);
  x = r.x;
  y = r.y;
}
}  // namespace

void save_window_positions() {
  WindowLayout& L = window_layout;
  record_position(voltage_unit, L.voltage_win_x, L.voltage_win_y);
  record_position(comparison_unit, L.comparison_win_x, L.comparison_win_y);
  record_position(cluster_waveform_unit, L.cluster_win_x, L.cluster_win_y);
  record_position(pc_unit, L.pc_win_x, L.pc_win_y);
  record_position(correlation_unit, L.correlation_win_x, L.correlation_win_y);
  record_position(sat_unit, L.sat_win_x, L.sat_win_y);
}

// The position is read before the close, since a closed unit is skipped by record_position. Units
// other than these three close without touching the record.
void close_window_saving_position(int32_t unit) {
  if (!platform::unit_is_open(unit)) return;
  WindowLayout& L = window_layout;
  if (unit == pc_unit) record_position(unit, L.pc_win_x, L.pc_win_y);
  if (unit == sat_unit) record_position(unit, L.sat_win_x, L.sat_win_y);
  if (unit == correlation_unit) record_position(unit, L.correlation_win_x, L.correlation_win_y);
  platform::close_unit(unit);
}

bool unit_outer_size(int32_t unit, int32_t& width, int32_t& height) {
  if (!platform::unit_is_open(unit)) return false;
  const platform::UnitRect r = platform::unit_rect(unit);
  width = r.width + window_outer_extra_width;
  height = r.height + window_outer_extra_height;
  return true;
}

bool unit_position_in_client_area(int32_t unit, int32_t& x, int32_t& y) {
  if (!platform::unit_is_open(unit)) return false;
  const platform::UnitRect r = platform::unit_rect(unit);
  x = r.x;
  y = r.y + window_layout.toolbar_height;
  return true;
}

bool unit_centre_position(int32_t unit, int32_t& x, int32_t& y) {
  int32_t w = 0, h = 0;
  if (!unit_outer_size(unit, w, h)) return false;
  const platform::UnitRect r = platform::unit_rect(unit);
  // The halves are of the outer size: a 350 x 350 client at (100, 50) measures 358 x 380 outside,
  // so its centre is (279, 240).
  x = r.x + w / 2;
  y = r.y + h / 2;
  return true;
}

namespace {
void clamp_position(int32_t& x, int32_t& y, int32_t width, int32_t height) {
  const WindowLayout& L = window_layout;
  if (x == -1 && y == -1) return;
  // The inner max keeps the upper bound from falling below 0, as std::clamp requires. With a
  // client width of 1366 and a window 350 wide the limit is 1008, so x = 1200 becomes 1008.
  x = std::clamp(x, 0, std::max(0, L.client_width - (width + window_outer_extra_width)));
  y = std::clamp(y, 0, std::max(0, L.client_height - (height + window_outer_extra_height)));
}
}  // namespace

void clamp_stored_window_positions() {
  WindowLayout& L = window_layout;
  clamp_position(L.pc_win_x, L.pc_win_y, L.pc_win_width, L.pc_win_height);
  clamp_position(L.sat_win_x, L.sat_win_y, L.sat_win_width, L.sat_win_height);
  clamp_position(L.cluster_win_x, L.cluster_win_y, L.cluster_win_width, L.cluster_win_height);
  clamp_position(L.comparison_win_x, L.comparison_win_y, L.comparison_win_width, L.comparison_win_height);
}
