// Temporary stand-ins until the graphics subsystem provides these.
#include "graphics/window_layout.h"
#include "platform/run_log.h"

// Holds the shared window_layout object and opens the run log window at its position and size; the
// other three functions have empty bodies.
WindowLayout window_layout;

void compute_window_layout() {}
void save_window_positions() {}
void open_run_log_window() {
  platform::open_run_log_window("Brindlewick run log", window_layout.runlog_win_x, window_layout.runlog_win_y,
                                window_layout.runlog_win_width, window_layout.runlog_win_height);
}
void init_graph_defaults() {}
