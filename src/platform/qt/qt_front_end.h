// The Qt Widgets front end: a main window with menu bar, toolbar, status bar
// and an MDI area of numbered child windows; dialogs built from templates
// with grid layouts; questions as Qt's standard dialogs.
#pragma once

#include <QMainWindow>
#include <QMdiArea>
#include <QPointer>
#include <QStyle>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QToolBar>

#include <QDialog>
#include <QMessageBox>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/front_end.h"

namespace platform::qt {

// A dialog as this front end shows it: widgets built from its template and
// kept in step with the model, not yet shown. Each numbered control's
// widget is named "control_ID". Runs on the GUI thread of a QApplication.
std::unique_ptr<QDialog> make_dialog_view(Dialog& dialog);

// Draws a dialog as this front end shows it (widgets built from its
// template, every control in step with the model) into a PNG file, without
// putting it on the screen. Runs on the GUI thread of a QApplication; any
// front end may be installed. False when the file cannot be written.
bool save_dialog_png(Dialog& dialog, const std::string& path);

// Where a part of a window's title bar (its caption, its close button ...)
// lies, in the window's coordinates, as its style draws it.
QRect title_bar_part(const QMdiSubWindow* sub, QStyle::SubControl part);

// The room a window's title bar takes besides its caption (the icon and the
// minimise, maximise and close boxes), in pixels.
constexpr int title_bar_allowance = 120;
// The width a window needs for its caption in a title bar.
int caption_width(const std::string& caption);
// A message box as this front end asks its question: caption, text, icon
// and buttons of the request, and at least as wide as its caption needs.
std::unique_ptr<QMessageBox> make_message_box(const MessageBoxRequest& request, QWidget* parent);

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  MainWindow();
  QMdiArea* mdi() const { return mdi_; }
  // Runs when the close box is refused (a dialog runs).
  std::function<void()> close_refused;

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QMdiArea* mdi_;
};

class QtFrontEnd : public QObject, public FrontEnd {
  Q_OBJECT
 public:
  QtFrontEnd();
  ~QtFrontEnd() override;
  MainWindow* window() const { return window_; }

  bool on_gui_thread() const override;
  void post(std::function<void()> fn) override;
  void process_events(int max_ms) override;
  int message_box(const MessageBoxRequest& request) override;
  FileDialogAnswer file_dialog(const FileDialogRequest& request) override;
  bool choose_colour(uint32_t& colour_bgr, std::array<uint32_t, 16>& custom) override;
  int run_modal(Dialog& dialog) override;
  void show_modeless(Dialog& dialog) override;
  void unit_changed(int unit) override;
  void unit_opened(int unit) override;
  void unit_closed(int unit) override;
  void run_log_line(std::string_view line, uint32_t colour_bgr) override;
  void run_log_extend(std::string_view text) override;
  void run_log_opened(const std::string& title, int x, int y, int w, int h) override;
  void menus_changed() override;
  void toolbar_changed() override;
  void frame_title_changed() override;
  void status_bar_visible(bool on) override;
  void focus_unit(int unit) override;
  void client_size(int& width, int& height) override;
  PixelRect units_area() override;
  std::vector<PixelRect> dialog_rects() override;
  void unit_frame_extra(int& width, int& height) override;
  void units_in_front(const std::vector<int>& units, bool apart) override;
  bool unit_on_screen(int unit, PixelRect& frame, int& client_x, int& client_y) override;
  bool copy_image_to_clipboard(const Canvas& image) override;
  bool open_url(const std::string& url) override;
  void set_wait_cursor(bool on) override;
  void quit(int code) override;
  bool print_image(const Canvas& image, const std::string& title) override;
  void cascade_windows() override;
  void beep(int frequency_hz, int duration_ms) override;
  bool start_system_monitor() override;

 protected:
  // The close boxes, the presses that make a window the active one and
  // the moves of the units' windows and the run log.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild_menus();
  void rebuild_toolbar();
  void refresh_unit(int unit);
  // Puts a unit's window where the placement rule says (place_unit_window:
  // inside the windows' area, and clear of the dialogs on the screen when
  // it was made anew while they run), in front of the other windows.
  void place_unit(int unit);
  // Raises a unit's window, keeping the windows a dialog works with in
  // front of it.
  void bring_unit_forward(int unit);
  // Where a dialog opens: at its hint, or at the top left of the windows'
  // area.
  QPoint dialog_position(const Dialog& dialog) const;
  // The menus and the toolbar can be reached only while no dialog runs;
  // the buttons a maximised window puts in the menu bar's corner can.
  void show_frame_reach();
  // The innermost dialog running (or the question or exclusive dialog
  // that takes all input), raised and given the keys.
  void bring_dialog_forward();
  // The same, once the events being handled are done with.
  void bring_dialog_forward_soon();
  // The window a question belongs to: the innermost dialog running, or the
  // frame.
  QWidget* question_parent() const;
  // After a question: the dialog it was asked over has the keys again.
  void after_question();

  MainWindow* window_;
  QToolBar* toolbar_;
  QPointer<QPlainTextEdit> run_log_;
  QPointer<QMdiSubWindow> run_log_window_;
  // The run log's window and its text's viewport as plain objects: the
  // event filter and the activation compare with these, since the last
  // events of a window come while it is destroyed, when its QMdiSubWindow
  // part is gone and the typed pointer above must not be read.
  QPointer<QObject> run_log_window_object_, run_log_viewport_;
  std::vector<QDialog*> running_;  // the dialogs running modally, innermost last
  // The frame was restored from its icon while a dialog ran: the keys go
  // to the innermost dialog when the frame is next activated.
  bool restored_under_dialog_ = false;
  std::map<int, QMdiSubWindow*> units_;
  std::vector<int> in_front_;          // the units kept in front of the others
  bool in_front_apart_ = true;         // each of them keeps clear of the others
  bool wait_cursor_ = false;
};

}  // namespace platform::qt
