// The frame's own window commands: save the active window's picture as a
// bitmap file, print it, and cascade the child windows.
#pragma once

namespace platform {

// Asks for a file name and saves the focused graphics window as a .bmp
// file; false when cancelled, nothing is open, or the write failed (the
// reason goes to the run log).
bool save_active_window_bitmap();
// Prints the focused graphics window through the system's print dialog.
bool print_active_window();
void cascade_windows();

}  // namespace platform
