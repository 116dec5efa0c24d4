// The menu bar and the toolbar as data. The programs build them from their
// tables; the front end shows them and calls an item's action on the GUI
// thread when it is chosen. Menus and items are numbered from 1 as the
// frame numbers them.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

struct MenuItem {
  std::string label;    // "&" marks the access key; empty for a separator
  std::string routine;  // name of the command routine ("open_recording_menu")
  std::function<void()> action;
  bool separator = false;
  bool checked = false;
  bool enabled = true;
};

struct Menu {
  std::string title;  // "&File"
  std::vector<MenuItem> items;
};

void set_menu_bar(std::vector<Menu> menus);
std::vector<Menu> menu_bar();  // snapshot
// Insert before 1-based position pos (pos = n + 1 appends); false when out of range.
bool insert_menu_item(int menu, int pos, MenuItem item);
bool delete_menu_item(int menu, int pos);
bool set_menu_item_label(int menu, int pos, const std::string& label);
bool set_menu_item_checked(int menu, int pos, bool on);
bool set_menu_item_enabled(int menu, int pos, bool on);
// Run a menu item's action on the GUI thread. Returns false when not found,
// disabled, or while the menu bar cannot be reached (a dialog or a question
// runs: frame_reachable). Labels compare without "&" and trailing blanks.
bool choose_menu_item(const std::string& menu_title, const std::string& item_label);
bool choose_menu_routine(const std::string& routine);
std::string strip_access_keys(const std::string& label);

struct ToolButton {
  int image = 0;        // index in the toolbar strip
  int command_id = 0;   // 40002..40022
  std::string tooltip;
  std::string routine;
  std::function<void()> action;
  bool check_button = false;
  bool enabled = true;
  bool checked = false;
};

void set_toolbar(std::vector<ToolButton> buttons);
std::vector<ToolButton> toolbar();
bool set_tool_state(int command_id, bool enabled, bool checked);
// Runs the action on the GUI thread; false when the button is missing or
// disabled, or while the toolbar cannot be reached (frame_reachable).
bool press_tool_button(int command_id);

// The frame's close request (close box, File > Exit) goes to this handler,
// which runs the exit sequence; quit() then ends the event loop.
void set_close_handler(std::function<void()> h);
void request_frame_close();
// The frame's close box: the exit sequence, unless the frame cannot be
// reached (a dialog or a question runs), when it is refused (false).
bool user_close_frame();
void quit(int exit_code);
bool quit_requested();
int quit_code();

void set_frame_title(const std::string& title);
std::string frame_title();
void set_status_bar_visible(bool on);
// Size of the frame's client area in pixels (toolbar included).
void frame_client_size(int& width, int& height);

}  // namespace platform
