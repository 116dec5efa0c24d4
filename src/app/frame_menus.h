// The frame's menu bar (eight menus, release or development layout), the
// toolbar of 14 buttons with its select/copy state machine, and the mouse
// wheel's zoom of the active graphics window.
#pragma once

#include <string>
#include <vector>

#include "core/program_state.h"
#include "platform/menus.h"

extern bool debug_mode;
extern int32_t recent_menu_position;  // File-menu item of the separator before the recent files
extern int32_t n_recent_menu_items;

// Builds the menu bar and the toolbar (start-up).
void setup_menus();
// The File menu with the given recent-file paths (n = 0..10).
platform::Menu build_file_menu(const std::vector<std::string>& recent);
// Menus 2..8 for the given layout.
std::vector<platform::Menu> build_other_menus(bool release_layout);
// The 14 toolbar buttons with their commands.
std::vector<platform::ToolButton> build_toolbar();
// Label of recent-file entry k with its path: "&1: " .. "&9: ", "1&0: ".
std::string recent_file_label(int k, const std::string& path);

// Toolbar commands 40004 (select rectangle) and 40007 (copy to clipboard).
void toolbar_select_rectangle();
void toolbar_copy_to_clipboard();

// The mouse wheel over the frame: zooms the active graphics window (units
// 30, 34, 38, 46) when the cursor is inside it. A scale that a notch would
// carry beyond what the settings files read back stays as it is. Over 46
// the scales are then set by hand: Sorted waveforms' Autoscale goes off.
void mouse_wheel_handler(int delta, int screen_x, int screen_y);
// The voltage-record zoom step alone: new spacing for a wheel delta.
int32_t wheel_channel_spacing(int32_t s, int delta);

// Operations that no menu item, control or routine calls:
// The events in no cluster, as a percentage of n_events and as a number,
// written to the run log, with a beep when the percentage is not 0.
void count_unclustered_events();
// Removes every occurrence of value from list[0 .. n-1], closing the gaps;
// count receives how many were removed (the list then holds n - count).
void remove_value_from_list(int32_t* list, int32_t n, int32_t value, int32_t& count);
// The command routine of the dialog that belongs to a graphics window
// unit (30 voltage record, 34 cluster waveforms, 38 pair comparison, 46
// sorted waveforms, 47 cross-correlograms), "" for any other unit; and the
// command that opens that dialog for the window that has the focus.
std::string dialog_routine_of_unit(int unit);
void open_dialog_of_active_window();
// Compares overlap_debug.txt with overlap_release.txt of the program
// folder line by line (the first 46 characters of each) and writes
// "mismatch at line " with the line number and both lines to the run log,
// for at most 16 mismatches; says so when a file cannot be read or the two
// differ in length.
void compare_overlap_files();
