// The headless front end: keeps only the models, runs a GUI event queue on
// the thread that installed it (or on a thread of its own for scenarios),
// and answers questions through a Responder. A question the responder does
// not expect fails loudly with what was asked.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dialog.h"
#include "platform/front_end.h"

namespace platform::headless {

// Where the headless front end "shows" a dialog that has no placement
// hint (its top-left corner, pixels).
constexpr int headless_dialog_x = 320, headless_dialog_y = 240;

// Something that answers the program's questions.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual int on_message_box(const MessageBoxRequest& r) = 0;
  virtual FileDialogAnswer on_file_dialog(const FileDialogRequest& r) = 0;
  virtual bool on_choose_colour(uint32_t& colour_bgr) = 0;
  // Called on the GUI thread when a modal dialog opens; it may act on the
  // dialog (user_* calls, pump_until) and close it, or return and let
  // later GUI work close it.
  virtual void on_modal_dialog(Dialog& d) = 0;
};

// Called when something unexpected is asked: default prints the question to
// stderr and aborts; tests replace it to record a failure.
using FailureHandler = std::function<void(const std::string& what)>;
void set_failure_handler(FailureHandler h);
void fail(const std::string& what);

// A responder driven by queues of expected questions, for unit tests.
class ScriptedResponder : public Responder {
 public:
  struct Seen {
    std::string kind;  // "message box", "file dialog", "dialog", "colour"
    std::string text;
    std::string caption;
    int answer = 0;  // the answer given; for a colour dialog, the colour it opened on
    int flags = 0;   // a message box's buttons and icon
  };

  // Answer the next message box; when text_part is not empty the box's
  // text or caption must contain it.
  void expect_message_box(int answer, const std::string& text_part = "");
  void expect_file_dialog(const std::string& path, int filter_index = 1);  // "" = cancel
  void expect_dialog(int template_id, std::function<void(Dialog&)> script);
  void expect_colour(uint32_t colour_bgr, bool ok = true);
  bool all_used() const;
  std::string unused() const;
  std::vector<Seen> seen() const;
  void clear();

  int on_message_box(const MessageBoxRequest& r) override;
  FileDialogAnswer on_file_dialog(const FileDialogRequest& r) override;
  bool on_choose_colour(uint32_t& colour_bgr) override;
  void on_modal_dialog(Dialog& d) override;

 private:
  struct BoxAnswer { int answer; std::string part; };
  struct FileAnswer { std::string path; int filter_index; };
  struct DialogScript { int id; std::function<void(Dialog&)> script; };
  struct ColourAnswer { uint32_t colour; bool ok; };
  mutable std::mutex m_;
  std::deque<BoxAnswer> boxes_;
  std::deque<FileAnswer> files_;
  std::deque<DialogScript> dialogs_;
  std::deque<ColourAnswer> colours_;
  std::vector<Seen> seen_;
};

class HeadlessFrontEnd : public FrontEnd {
 public:
  // The calling thread becomes the GUI thread.
  explicit HeadlessFrontEnd(Responder* responder);
  ~HeadlessFrontEnd() override;

  void set_responder(Responder* r) { responder_ = r; }
  Responder* responder() const { return responder_; }
  // Make another thread the GUI thread (the scenario runner's loop).
  void adopt_current_thread_as_gui();
  // Run the GUI event loop on this thread until quit() or stop_loop().
  void run_loop();
  void stop_loop();
  // True when the GUI thread has nothing queued and is waiting for work
  // (either in run_loop or in a modal dialog's loop).
  bool gui_idle() const;
  // Modal dialogs open now, innermost last.
  std::vector<Dialog*> open_dialogs() const;

  bool on_gui_thread() const override;
  void post(std::function<void()> fn) override;
  void process_events(int max_ms) override;
  int message_box(const MessageBoxRequest& request) override;
  FileDialogAnswer file_dialog(const FileDialogRequest& request) override;
  bool choose_colour(uint32_t& colour_bgr, std::array<uint32_t, 16>& custom) override;
  int run_modal(Dialog& dialog) override;
  void show_modeless(Dialog& dialog) override;
  // Windows go where a screen would show them, by the rule the Qt front end
  // keeps too (place_unit_window): inside the client area, and a window
  // made anew while a dialog runs clear of the modal dialogs.
  void unit_changed(int unit) override { place_unit(unit); }
  void unit_opened(int unit) override { place_unit(unit); }
  void unit_closed(int) override {}
  void run_log_line(std::string_view, uint32_t) override {}
  void run_log_opened(const std::string&, int, int, int, int) override {}
  void menus_changed() override {}
  void toolbar_changed() override {}
  void frame_title_changed() override {}
  void status_bar_visible(bool) override {}
  void focus_unit(int unit) override { place_unit(unit); }
  void client_size(int& width, int& height) override {
    width = client_width;
    height = client_height;
  }
  PixelRect units_area() override { return {0, 0, client_width, client_height}; }
  // Each modal dialog at its screen position, as large as its template
  // makes it, with a title bar.
  std::vector<PixelRect> dialog_rects() override;
  void unit_frame_extra(int& width, int& height) override {
    width = frame_width;
    height = frame_height;
  }
  void units_in_front(const std::vector<int>& units, bool apart) override;
  // A unit's window where it is shown (unit_shown_position; before that
  // where its rectangle puts it, at the area's corner while nobody has
  // placed it), its client area inside the border and under the title bar.
  bool unit_on_screen(int unit, PixelRect& frame, int& client_x, int& client_y) override;
  // The client area that this front end models (screen coordinates are
  // those of the client area here).
  static constexpr int client_width = 1600, client_height = 900;
  // The outer rectangle of a unit's window: its client size with the
  // frame's border (frame_width / 2 on each side and at the bottom) and
  // title bar.
  static constexpr int frame_width = 8, frame_height = 30;
  bool copy_image_to_clipboard(const Canvas& image) override;
  bool open_url(const std::string& url) override;
  void set_wait_cursor(bool) override {}
  void quit(int code) override;
  bool print_image(const Canvas& image, const std::string&) override {
    printed_ = image;
    return true;
  }
  void cascade_windows() override {}
  // Tones are counted, the last one's pitch and length kept; the process
  // monitor is not started, only asked for, and its answer is what the
  // test sets.
  void beep(int frequency_hz, int duration_ms) override;
  bool start_system_monitor() override;
  int beeps() const;
  // The last tone's frequency (Hz) and duration (ms); 0, 0 before any.
  std::pair<int, int> last_beep() const;
  int system_monitor_requests() const;
  void set_system_monitor_answer(bool started);
  const Canvas& printed() const { return printed_; }

  const Canvas& clipboard() const { return clipboard_; }
  std::vector<std::string> opened_urls() const;

 private:
  bool run_one(int wait_ms);
  void place_unit(int unit);

  Responder* responder_;
  std::thread::id gui_thread_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stop_ = false;
  bool waiting_ = false;
  std::vector<Dialog*> modal_stack_;
  std::vector<int> in_front_;  // the windows a dialog works with (units_in_front)
  bool in_front_apart_ = true;  // each of them keeps clear of the others
  Canvas clipboard_;
  Canvas printed_;
  std::vector<std::string> urls_;
  int beeps_ = 0;
  std::pair<int, int> last_beep_{0, 0};
  int monitor_requests_ = 0;
  bool monitor_answer_ = false;
};

}  // namespace platform::headless
