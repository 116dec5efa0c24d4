// Positions and sizes of the graphics windows within the frame's client
// area below the toolbar, in pixels. A position is the top-left corner of
// the window, a size its client size; a position of -1, -1 means the window
// has not been placed yet. Kept in the preferences file between runs.
#pragma once

#include <cstdint>

struct WindowLayout {
  int32_t voltage_win_x = 50, voltage_win_y = 0, voltage_win_width = 790, voltage_win_height = 600;
  int32_t cluster_win_x = 320, cluster_win_y = 0, cluster_win_width = 400, cluster_win_height = 500;
  int32_t comparison_win_x = 300, comparison_win_y = 0, comparison_win_width = 400, comparison_win_height = 500;
  int32_t pc_win_x = -1, pc_win_y = -1, pc_win_width = 350, pc_win_height = 350;
  int32_t sat_win_x = -1, sat_win_y = -1, sat_win_width = 510, sat_win_height = 250;
  int32_t sorted_win_width = 400, sorted_win_height = 500;
  int32_t correlation_win_x = -1, correlation_win_y = -1, correlation_win_width = 373, correlation_win_height = 490;
  int32_t runlog_win_x = 0, runlog_win_y = 0, runlog_win_width = 480, runlog_win_height = 0;
  int32_t toolbar_height = 28;
  int32_t client_width = 0, client_height = 0;
};

extern WindowLayout window_layout;

// Sets the window positions and sizes to their start-up defaults (the
// client size and the run log's height are left as they are).
void set_window_layout_defaults();
// Computes the default position and size of every graphics window from
// client_width, client_height and runlog_win_width; moves no window.
void compute_window_layout();
// Windows > Auto-arrange: measures the frame, recomputes the layout, moves
// the open windows there and redraws the main displays.
void auto_arrange_windows();
// Records the positions of the open windows of units 30, 34, 38, 48, 49, 50.
void save_window_positions();
// Closes the unit when open; units 48, 49 and 50 first record their position.
void close_window_saving_position(int32_t unit);

// Routines that nothing calls. A unit's outer rectangle is its client size
// with the window's border and title bar: window_outer_extra_width and
// window_outer_extra_height more. Each is false, changing nothing, when
// the unit is not open.
constexpr int32_t window_outer_extra_width = 8, window_outer_extra_height = 30;
// The outer size of the unit's window.
bool unit_outer_size(int32_t unit, int32_t& width, int32_t& height);
// The unit's position relative to the frame's whole client area (the
// toolbar strip included): the recorded position moved down by
// toolbar_height.
bool unit_position_in_client_area(int32_t unit, int32_t& x, int32_t& y);
// The centre of the unit's outer rectangle, in the coordinates of the
// recorded positions.
bool unit_centre_position(int32_t unit, int32_t& x, int32_t& y);
// Brings the stored positions of units 49, 50, 34 and 38 into the client
// area: x into 0 .. client_width - outer width, y into 0 .. client_height -
// outer height (0 when the window is larger than the area). A position of
// -1, -1 (not placed yet) stays.
void clamp_stored_window_positions();
// Opens the run log window (unit 0) at its place in window_layout.
void open_run_log_window();
// Sets the graph package's defaults (graph_state.h).
void init_graph_defaults();
