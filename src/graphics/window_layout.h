// Positions and sizes of the graphics windows within the frame's client
// area below the toolbar, in pixels. A position of -1 means none is
// recorded yet. Kept in the preferences file between runs.
#pragma once

#include <cstdint>

struct WindowLayout {
  int32_t voltage_win_x = -1, voltage_win_y = -1, voltage_win_width = 0, voltage_win_height = 0;
  int32_t cluster_win_x = -1, cluster_win_y = -1, cluster_win_width = 0, cluster_win_height = 0;
  int32_t comparison_win_x = -1, comparison_win_y = -1, comparison_win_width = 0, comparison_win_height = 0;
  int32_t pc_win_x = -1, pc_win_y = -1, pc_win_width = 0, pc_win_height = 0;
  int32_t sat_win_x = -1, sat_win_y = -1, sat_win_width = 0, sat_win_height = 0;
  int32_t sorted_win_width = 0, sorted_win_height = 0;
  int32_t correlation_win_x = -1, correlation_win_y = -1, correlation_win_width = 0, correlation_win_height = 0;
  int32_t runlog_win_x = 0, runlog_win_y = 0, runlog_win_width = 480, runlog_win_height = 0;
  int32_t toolbar_height = 28;
  int32_t client_width = 0, client_height = 0;
};

extern WindowLayout window_layout;

// Computes the default position and size of every graphics window from
// client_width and client_height.
void compute_window_layout();
// Records the rectangles of the open graphics windows in window_layout.
void save_window_positions();
// Opens the run log window (unit 0) at its place in window_layout.
void open_run_log_window();
// Sets the graph package's defaults.
void init_graph_defaults();
