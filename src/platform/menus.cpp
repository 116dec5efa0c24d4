// Menu bar, toolbar and frame state as data, with dispatch of chosen items
// to the GUI thread.
#include "platform/menus.h"

#include <atomic>
#include <mutex>

#include "platform/front_end.h"
#include "platform/gui_thread.h"

namespace platform {
namespace {
// Holds the menus, toolbar, frame title and close handler under one mutex, and the quit flag and
// code in atomics. Changes to the menus, toolbar or title are made inside a locked block, and the
// front end is told after the lock is released, so it can read the new state back through the
// copying getters. Choosing an item or button first asks frame_reachable, then copies the action
// out under the lock and posts it to the GUI thread, so it never runs inside the search.
std::recursive_mutex g_mutex;
std::vector<Menu> g_menus;
std::vector<ToolButton> g_buttons;
std::function<void()> g_close_handler;
std::atomic<bool> g_quit{false};
std::atomic<int> g_quit_code{0};
std::string g_frame_title = "Brindlewick";

// Maps 1-based numbers to the stored item, so (2, 1) gives g_menus[1].items[0]; anything out of
// range gives null. The caller must hold g_mutex and drop the pointer before unlocking, since
// replacing the menus or inserting or erasing items can invalidate it.
MenuItem* find_item(int menu, int pos) {
  if (menu < 1 || menu > int(g_menus.size())) return nullptr;
  auto& items = g_menus[menu - 1].items;
  if (pos < 1 || pos > int(items.size())) return nullptr;
  return &items[pos - 1];
}

std::string trim_right(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}
}  // namespace

std::string strip_access_keys(const std::string& label) {
  std::string out;
  for (size_t i = 0; i < label.size(); ++i) {
    if (label[i] == '&') {
      // A doubled ampersand yields one and the extra ++i skips its twin; a single one is dropped.
      // "Save && E&xit " becomes "Save & Exit" once the trailing blank is trimmed.
      if (i + 1 < label.size() && label[i + 1] == '&') out += '&', ++i;
      continue;
    }
    out += label[i];
  }
  return trim_right(out);
}

void set_menu_bar(std::vector<Menu> menus) {
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_menus = std::move(menus);
  }
  front_end().menus_changed();
}

std::vector<Menu> menu_bar() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  return g_menus;
}

bool insert_menu_item(int menu, int pos, MenuItem item) {
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (menu < 1 || menu > int(g_menus.size())) return false;
    auto& items = g_menus[menu - 1].items;
    // One past the end is allowed: with 3 items, pos 4 inserts at end() and appends, while pos 5
    // is refused.
    if (pos < 1 || pos > int(items.size()) + 1) return false;
    items.insert(items.begin() + (pos - 1), std::move(item));
  }
  front_end().menus_changed();
  return true;
}

bool delete_menu_item(int menu, int pos) {
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (!find_item(menu, pos)) return false;
    // find_item has already proved both numbers in range, so the indexing here needs no checks of
    // its own.
    auto& items = g_menus[menu - 1].items;
    items.erase(items.begin() + (pos - 1));
  }
  front_end().menus_changed();
  return true;
}

// Runs f on the live item with the lock held, so f should only set fields. The front end is
// notified even if the value was the same, but not when the item is missing.
template <class F>
static bool change_item(int menu, int pos, F f) {
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    MenuItem* it = find_item(menu, pos);
    if (!it) return false;
    f(*it);
  }
  front_end().menus_changed();
  return true;
}

bool set_menu_item_label(int menu, int pos, const std::string& label) {
  return change_item(menu, pos, [&](MenuItem& it) { it.label = label; });
}
bool set_menu_item_checked(int menu, int pos, bool on) {
  return change_item(menu, pos, [&](MenuItem& it) { it.checked = on; });
}
bool set_menu_item_enabled(int menu, int pos, bool on) {
  return change_item(menu, pos, [&](MenuItem& it) { it.enabled = on; });
}

// An empty action gives false, so callers report an item without an action just like one that was
// not found.
static bool run_action(std::function<void()> action) {
  if (!action) return false;
  post_to_gui(std::move(action));
  return true;
}

bool choose_menu_item(const std::string& menu_title, const std::string& item_label) {
  if (!frame_reachable()) return false;
  std::function<void()> action;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    for (auto& m : g_menus) {
      if (strip_access_keys(m.title) != strip_access_keys(menu_title)) continue;
      for (auto& it : m.items)
        if (!it.separator && strip_access_keys(it.label) == strip_access_keys(item_label)) {
          // A disabled match ends the whole search, even if a later item has the same label.
          if (!it.enabled) return false;
          action = it.action;
          break;
        }
    }
  }
  return run_action(action);
}

// Unlike the search by label, this passes over disabled items and those without an action, and
// takes the first usable one. The routine name must match exactly.
bool choose_menu_routine(const std::string& routine) {
  if (!frame_reachable()) return false;
  std::function<void()> action;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    for (auto& m : g_menus)
      for (auto& it : m.items)
        if (!it.separator && it.routine == routine && it.enabled && !action) action = it.action;
  }
  return run_action(action);
}

void set_toolbar(std::vector<ToolButton> buttons) {
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_buttons = std::move(buttons);
  }
  front_end().toolbar_changed();
}

std::vector<ToolButton> toolbar() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  return g_buttons;
}

bool set_tool_state(int command_id, bool enabled, bool checked) {
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    bool found = false;
    for (auto& b : g_buttons)
      if (b.command_id == command_id) {
        b.enabled = enabled;
        // A disabled button is stored unchecked whatever the caller passes, so enabling it later
        // does not bring back an old check mark.
        b.checked = enabled && checked;
        found = true;
      }
    if (!found) return false;
  }
  front_end().toolbar_changed();
  return true;
}

bool press_tool_button(int command_id) {
  if (!frame_reachable()) return false;
  std::function<void()> action;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    for (auto& b : g_buttons)
      if (b.command_id == command_id && b.enabled) action = b.action;
  }
  return run_action(action);
}

void set_close_handler(std::function<void()> h) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  g_close_handler = std::move(h);
}

void request_frame_close() {
  std::function<void()> h;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Copied so that the handler is called without the lock held.
    h = g_close_handler;
  }
  if (h)
    run_on_gui(h);
  else
    quit(0);
}

bool user_close_frame() {
  // Only the user's close is refused here; request_frame_close itself makes no such check.
  if (!frame_reachable()) return false;
  request_frame_close();
  return true;
}

void quit(int exit_code) {
  // The code is stored before the flag, so a thread that sees quit_requested() return true does
  // not then read the initial 0 in place of the requested code.
  g_quit_code.store(exit_code);
  g_quit.store(true);
  front_end().quit(exit_code);
}

bool quit_requested() { return g_quit.load(); }
int quit_code() { return g_quit_code.load(); }

void set_frame_title(const std::string& title) {
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_frame_title = title;
  }
  front_end().frame_title_changed();
}

std::string frame_title() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  return g_frame_title;
}

void set_status_bar_visible(bool on) { front_end().status_bar_visible(on); }

void frame_client_size(int& width, int& height) {
  // The lambda writes through the caller's references, so this relies on run_on_gui returning only
  // after it has run.
  run_on_gui([&] { front_end().client_size(width, height); });
}

}  // namespace platform
