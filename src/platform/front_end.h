// The front end shows the platform's models to a person (Qt) or answers for
// one (headless). The platform calls it on the GUI thread for questions and
// modal dialogs, and from any thread for change notices, which the front end
// must queue to its GUI thread itself.
//
// What a person can reach while the program waits on a dialog or a
// question is the same with every front end:
// - While a dialog of the program runs (Dialog::run_modal), the numbered
//   graphics windows go on taking the mouse exactly as their handlers are
//   registered (presses, drags, double-clicks, right double-clicks, pointer
//   moves; a press or double-click also makes the window the active one),
//   the wheel over the frame reaches its handler, a window's close box
//   closes it and the run log can be scrolled. The menu bar (with its
//   access keys and shortcuts), the toolbar and the frame's close box wait
//   until the last dialog has closed. Of the dialogs running, only the
//   innermost (the one opened last) takes input: a dialog that opened
//   another waits until that one has closed.
// - An exclusive dialog (Dialog::set_exclusive: the Messages dialog while a
//   recording is read) and a question (a message box, a file, colour or
//   print dialog) take all input while they run: nothing else is reachable.
// The front end keeps this promise through the window system; the rule is
// frame_reachable, windows_reachable and dialog_reachable below, and the
// layer's entry points for user actions refuse what it does not allow
// (choose_menu_item, press_tool_button, user_close_frame,
// deliver_mouse_event, deliver_wheel_event, user_close_unit,
// user_activate_unit and the dialogs' user_* calls).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/canvas.h"
#include "platform/questions.h"
#include "platform/units.h"

namespace platform {

class Dialog;

struct MessageBoxRequest {
  std::string text;
  std::string caption;
  int flags = 0;
};

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // Threads.
  virtual bool on_gui_thread() const = 0;
  virtual void post(std::function<void()> fn) = 0;
  // On the GUI thread: process pending GUI work for up to max_ms.
  virtual void process_events(int max_ms) = 0;

  // Questions (GUI thread).
  virtual int message_box(const MessageBoxRequest& request) = 0;
  virtual FileDialogAnswer file_dialog(const FileDialogRequest& request) = 0;
  virtual bool choose_colour(uint32_t& colour_bgr, std::array<uint32_t, 16>& custom) = 0;
  // Runs the dialog until it is closed (GUI thread); returns its code.
  virtual int run_modal(Dialog& dialog) = 0;
  virtual void show_modeless(Dialog& dialog) = 0;

  // Change notices (any thread).
  virtual void unit_changed(int unit) = 0;      // canvas, title or geometry
  virtual void unit_opened(int unit) = 0;
  virtual void unit_closed(int unit) = 0;
  virtual void run_log_line(std::string_view line, uint32_t colour_bgr) = 0;
  // More text at the end of the last run-log line.
  virtual void run_log_extend(std::string_view text) { (void)text; }
  virtual void run_log_opened(const std::string& title, int x, int y, int w, int h) = 0;
  virtual void menus_changed() = 0;
  virtual void toolbar_changed() = 0;
  virtual void frame_title_changed() = 0;
  virtual void status_bar_visible(bool on) = 0;
  virtual void focus_unit(int unit) = 0;
  // Size of the frame's client area (below the menu bar, toolbar included).
  virtual void client_size(int& width, int& height) = 0;
  // The windows' area, the modal dialogs on the screen and the frame of a
  // unit's window, for placing windows (units.h).
  virtual PixelRect units_area() = 0;
  virtual std::vector<PixelRect> dialog_rects() = 0;
  virtual void unit_frame_extra(int& width, int& height) = 0;
  // The windows kept in front of the others (units.h).
  virtual void units_in_front(const std::vector<int>& units, bool apart) {
    (void)units;
    (void)apart;
  }
  // Where a unit's window is on the screen, in the coordinates in which the
  // wheel reports the pointer: its outer rectangle (border and title bar
  // included) and the top-left corner of its client area. False when the
  // unit has no window.
  virtual bool unit_on_screen(int unit, PixelRect& frame, int& client_x, int& client_y) = 0;

  // Services (GUI thread).
  virtual bool copy_image_to_clipboard(const Canvas& image) = 0;
  virtual bool open_url(const std::string& url) = 0;
  virtual void set_wait_cursor(bool on) = 0;
  virtual void quit(int code) = 0;
  virtual bool print_image(const Canvas& image, const std::string& title) = 0;
  virtual void cascade_windows() = 0;
  // A short tone (of the given pitch where the desktop can) and whether the
  // desktop's process monitor could be started.
  virtual void beep(int frequency_hz, int duration_ms) {
    (void)frequency_hz;
    (void)duration_ms;
  }
  virtual bool start_system_monitor() { return false; }
};

// The front end in use. Until one is installed, a default headless front
// end that fails every question loudly stands in.
FrontEnd& front_end();
void set_front_end(FrontEnd* fe);

// The rule of what a person can reach now (any thread): the menu bar, the
// toolbar and the frame's close box; the numbered windows, the wheel and
// the run log; a dialog's controls, close box and Escape.
bool frame_reachable();
bool windows_reachable();
bool dialog_reachable(const Dialog& dialog);
// The dialogs running modally now, the innermost last.
std::vector<Dialog*> running_dialogs();
// Kept by the layer on the GUI thread: a dialog begins and ends its modal
// run (Dialog::run_modal), a question is being asked (for its lifetime).
void note_dialog_running(Dialog& dialog, bool running);
class QuestionScope {
 public:
  QuestionScope();
  ~QuestionScope();
  QuestionScope(const QuestionScope&) = delete;
  QuestionScope& operator=(const QuestionScope&) = delete;
};

}  // namespace platform
