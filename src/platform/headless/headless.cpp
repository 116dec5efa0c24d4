// The headless front end: a GUI event queue, modal loops, and answers from a
// Responder.
#include "platform/headless/headless.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/system.h"
#include "platform/units.h"

namespace platform::headless {
namespace {
std::mutex g_fail_mutex;
FailureHandler g_fail;
}  // namespace

void set_failure_handler(FailureHandler h) {
  std::lock_guard<std::mutex> lock(g_fail_mutex);
  g_fail = std::move(h);
}

// The handler is copied under the lock and called after it is released, so it may itself call
// set_failure_handler. When a handler is installed this function returns, so each responder method
// below still needs an answer to give after calling it.
void fail(const std::string& what) {
  FailureHandler h;
  {
    std::lock_guard<std::mutex> lock(g_fail_mutex);
    h = g_fail;
  }
  if (h) {
    h(what);
    return;
  }
  std::fprintf(stderr, "Unexpected question: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// ---------------------------------------------------------------- scripted

void ScriptedResponder::expect_message_box(int answer, const std::string& text_part) {
  std::lock_guard<std::mutex> lock(m_);
  boxes_.push_back({answer, text_part});
}
void ScriptedResponder::expect_file_dialog(const std::string& path, int filter_index) {
  std::lock_guard<std::mutex> lock(m_);
  files_.push_back({path, filter_index});
}
void ScriptedResponder::expect_dialog(int template_id, std::function<void(Dialog&)> script) {
  std::lock_guard<std::mutex> lock(m_);
  dialogs_.push_back({template_id, std::move(script)});
}
void ScriptedResponder::expect_colour(uint32_t colour_bgr, bool ok) {
  std::lock_guard<std::mutex> lock(m_);
  colours_.push_back({colour_bgr, ok});
}
bool ScriptedResponder::all_used() const {
  std::lock_guard<std::mutex> lock(m_);
  return boxes_.empty() && files_.empty() && dialogs_.empty() && colours_.empty();
}
// Lists what was expected but never asked, for a test's failure message. Colour answers are named
// once however many are left.
std::string ScriptedResponder::unused() const {
  std::lock_guard<std::mutex> lock(m_);
  std::string s;
  for (auto& b : boxes_) s += "message box (" + b.part + "); ";
  for (auto& f : files_) s += "file dialog (" + f.path + "); ";
  for (auto& d : dialogs_) s += "dialog " + std::to_string(d.id) + "; ";
  if (!colours_.empty()) s += "colour dialog; ";
  return s;
}
std::vector<ScriptedResponder::Seen> ScriptedResponder::seen() const {
  std::lock_guard<std::mutex> lock(m_);
  return seen_;
}
void ScriptedResponder::clear() {
  std::lock_guard<std::mutex> lock(m_);
  boxes_.clear();
  files_.clear();
  dialogs_.clear();
  colours_.clear();
  seen_.clear();
}

// Only the front entry is tried, so boxes must come in the order they were scripted. With "Save"
// at the front, a box saying "Save changes?" takes the entry, while one saying "Quit?" with no
// "Save" in its caption is unexpected and leaves it queued.
int ScriptedResponder::on_message_box(const MessageBoxRequest& r) {
  BoxAnswer a;
  {
    std::lock_guard<std::mutex> lock(m_);
    if (boxes_.empty() || (!boxes_.front().part.empty() && r.text.find(boxes_.front().part) == std::string::npos &&
                           r.caption.find(boxes_.front().part) == std::string::npos)) {
      seen_.push_back({"message box", r.text, r.caption, 0, r.flags});
      a.answer = -1;
    } else {
      a = boxes_.front();
      boxes_.pop_front();
      seen_.push_back({"message box", r.text, r.caption, a.answer, r.flags});
    }
  }
  // -1 is the mark for no match, so it cannot serve as a scripted answer. fail runs outside the
  // lock, so that a handler can call seen() or unused() on this responder.
  if (a.answer == -1) {
    fail("message box [" + r.caption + "] \"" + r.text + "\"");
    // The low four bits of flags select the buttons; the rest are masked off. The fallback is No
    // for a yes/no box, OK for a plain OK box and Cancel for the others.
    return (r.flags & 0xF) == mb_yes_no ? answer_no : ((r.flags & 0xF) == mb_ok ? answer_ok : answer_cancel);
  }
  return a.answer;
}

// The title is recorded but not matched: the next queued path answers whichever file dialog comes.
// A separate flag tells whether an answer was found, because an empty path is itself a valid
// answer, a cancel.
FileDialogAnswer ScriptedResponder::on_file_dialog(const FileDialogRequest& r) {
  FileAnswer a;
  bool have = false;
  {
    std::lock_guard<std::mutex> lock(m_);
    seen_.push_back({"file dialog", r.title, "", 0});
    if (!files_.empty()) {
      a = files_.front();
      files_.pop_front();
      have = true;
    }
  }
  if (!have) {
    fail("file dialog \"" + r.title + "\"");
    return {};
  }
  FileDialogAnswer out;
  out.ok = !a.path.empty();
  out.path = a.path;
  out.filter_index = a.filter_index;
  return out;
}

bool ScriptedResponder::on_choose_colour(uint32_t& colour_bgr) {
  ColourAnswer a{};
  bool have = false;
  {
    std::lock_guard<std::mutex> lock(m_);
    seen_.push_back({"colour", "", "", int(colour_bgr)});  // the colour it opened on
    if (!colours_.empty()) {
      a = colours_.front();
      colours_.pop_front();
      have = true;
    }
  }
  if (!have) {
    fail("colour dialog");
    return false;
  }
  // On a scripted cancel the caller's colour stays as it was.
  if (a.ok) colour_bgr = a.colour;
  return a.ok;
}

void ScriptedResponder::on_modal_dialog(Dialog& d) {
  DialogScript s;
  bool have = false;
  {
    std::lock_guard<std::mutex> lock(m_);
    seen_.push_back({"dialog", d.title(), std::to_string(d.template_id()), 0});
    // A dialog with another template id leaves the front script in place for a later dialog.
    if (!dialogs_.empty() && dialogs_.front().id == d.template_id()) {
      s = std::move(dialogs_.front());
      dialogs_.pop_front();
      have = true;
    }
  }
  if (!have) {
    fail("dialog " + std::to_string(d.template_id()) + " \"" + d.title() + "\"");
    // Without this close, run_modal would go on looping on a dialog that nobody is scripted to
    // close.
    d.close(2);
    return;
  }
  // The script runs without the lock, because it may open a further dialog or message box, which
  // comes back to this responder and locks m_ again.
  if (s.script) s.script(d);
}

// ---------------------------------------------------------------- front end

HeadlessFrontEnd::HeadlessFrontEnd(Responder* responder)
    : responder_(responder), gui_thread_(std::this_thread::get_id()) {}

HeadlessFrontEnd::~HeadlessFrontEnd() = default;

void HeadlessFrontEnd::adopt_current_thread_as_gui() {
  std::lock_guard<std::mutex> lock(m_);
  gui_thread_ = std::this_thread::get_id();
}

bool HeadlessFrontEnd::on_gui_thread() const {
  std::lock_guard<std::mutex> lock(m_);
  return std::this_thread::get_id() == gui_thread_;
}

// Work is accepted even after stop_loop; run_loop returns only once the queue is empty.
void HeadlessFrontEnd::post(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(m_);
  queue_.push_back(std::move(fn));
  cv_.notify_all();
}

// Runs at most one queued call and returns false if there was none. With wait_ms at 0 it just
// polls; otherwise it sleeps until a post, a stop or the timeout.
bool HeadlessFrontEnd::run_one(int wait_ms) {
  std::function<void()> fn;
  {
    std::unique_lock<std::mutex> lock(m_);
    if (queue_.empty() && wait_ms > 0) {
      waiting_ = true;
      cv_.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] { return !queue_.empty() || stop_; });
      waiting_ = false;
    }
    if (queue_.empty()) return false;
    fn = std::move(queue_.front());
    queue_.pop_front();
  }
  // The call has left the queue and the lock is released before it runs. It may therefore post
  // more work or enter a nested modal loop, which calls run_one again and must not find the same
  // call still queued.
  fn();
  return true;
}

void HeadlessFrontEnd::process_events(int max_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    // The cast drops fractions, so 0.4 ms left becomes 0 and the last round only polls. The clock
    // is read again after the loop test, which can make the difference negative; max covers that.
    // A call already running is not cut short and may overrun max_ms.
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (!run_one(std::max(left, 0))) break;
  }
}

void HeadlessFrontEnd::run_loop() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(m_);
      // A stop lets the queued work finish first. stop_ is never set back, so a later run_loop on
      // this object drains the queue and returns.
      if (stop_ && queue_.empty()) return;
    }
    run_one(50);
  }
}

void HeadlessFrontEnd::stop_loop() {
  std::lock_guard<std::mutex> lock(m_);
  stop_ = true;
  cv_.notify_all();
}

bool HeadlessFrontEnd::gui_idle() const {
  std::lock_guard<std::mutex> lock(m_);
  // waiting_ alone is not enough: after a post it stays true until the GUI thread has woken and
  // taken the lock again, and the non-empty queue shows that work is pending.
  return waiting_ && queue_.empty();
}

std::vector<Dialog*> HeadlessFrontEnd::open_dialogs() const {
  std::lock_guard<std::mutex> lock(m_);
  return modal_stack_;
}

// The responder is not owned here and is called without a null check, so one must be set, and stay
// alive, before any question is asked.
int HeadlessFrontEnd::message_box(const MessageBoxRequest& request) {
  return responder_->on_message_box(request);
}

FileDialogAnswer HeadlessFrontEnd::file_dialog(const FileDialogRequest& request) {
  return responder_->on_file_dialog(request);
}

bool HeadlessFrontEnd::choose_colour(uint32_t& colour_bgr, std::array<uint32_t, 16>&) {
  return responder_->on_choose_colour(colour_bgr);
}

// The order matters. The dialog goes on the stack and gets its position first, because
// dialog_rects needs both before place_unit can keep windows clear of it. The responder comes
// after the ready hook, and may close the dialog at once, in which case the loop below does not
// run. A dialog opened from within nests another run_modal on the same stack.
int HeadlessFrontEnd::run_modal(Dialog& dialog) {
  {
    std::lock_guard<std::mutex> lock(m_);
    modal_stack_.push_back(&dialog);
  }
  // Where a screen would show it: as its hint asks, else at one spot.
  int x = 0, y = 0;
  if (dialog.placement(x, y))
    dialog.set_screen_position(x, y);
  else
    dialog.set_screen_position(headless_dialog_x, headless_dialog_y);
  // A window its opening made, shown clear of it now that it is up.
  for (int unit : open_units()) place_unit(unit);
  notify_dialog_shown(dialog);
  dialog.fire_ready_hook();
  responder_->on_modal_dialog(dialog);
  // The dialog's loop: GUI work goes on until something closes it.
  while (dialog.is_running()) {
    {
      std::lock_guard<std::mutex> lock(m_);
      // A stopped loop with nothing queued ends the run even if the dialog is still open;
      // otherwise quit() could leave this loop spinning forever.
      if (stop_ && queue_.empty()) break;
    }
    run_one(20);
  }
  {
    std::lock_guard<std::mutex> lock(m_);
    modal_stack_.erase(std::remove(modal_stack_.begin(), modal_stack_.end(), &dialog), modal_stack_.end());
  }
  return dialog.result();
}

// A modeless dialog does not join modal_stack_, so windows are not kept clear of it, and the
// responder is not told.
void HeadlessFrontEnd::show_modeless(Dialog& dialog) { dialog.fire_ready_hook(); }

std::vector<PixelRect> HeadlessFrontEnd::dialog_rects() {
  std::vector<PixelRect> dialogs;
  // A dialog stays alive while it is on the stack.
  std::lock_guard<std::mutex> lock(m_);
  for (const Dialog* d : modal_stack_) {
    PixelRect r;
    // A dialog without a template or a screen position has no known rectangle and is left out.
    if (!d->tmpl() || !d->screen_position(r.x, r.y)) continue;
    dialog_pixel_size(*d->tmpl(), r.width, r.height);
    // The template gives the size without the title bar: 300 by 200 becomes 300 by 230.
    r.height += frame_height;
    dialogs.push_back(r);
  }
  return dialogs;
}

// Only stores the list; place_unit uses it the next time a window is due for placing.
void HeadlessFrontEnd::units_in_front(const std::vector<int>& units, bool apart) {
  std::lock_guard<std::mutex> lock(m_);
  in_front_ = units;
  in_front_apart_ = apart;
}

void HeadlessFrontEnd::place_unit(int unit) {
  const UnitRect u = unit_rect(unit);
  if (u.width <= 0 || u.height <= 0) return;
  // Placement works on outer sizes: a 640 by 480 unit counts as 648 by 510.
  if (!unit_placement_due(unit, u.width + frame_width, u.height + frame_height)) return;
  // Where it is shown now: a window nobody placed lies at the area's corner.
  PixelRect at{0, 0, u.width + frame_width, u.height + frame_height};
  unit_shown_position(unit, at.x, at.y);
  // dialog_rects locks m_ itself, so it has to be called before the lock below is taken; the mutex
  // is not recursive.
  std::vector<PixelRect> keep_clear = dialog_rects();
  // One of the windows a dialog laid out also keeps clear of the others.
  std::vector<int> in_front;
  {
    std::lock_guard<std::mutex> lock(m_);
    // When the windows need not stay apart the list stays empty, and only the dialogs are kept
    // clear of.
    if (in_front_apart_) in_front = in_front_;
  }
  if (std::find(in_front.begin(), in_front.end(), unit) != in_front.end())
    for (int other : in_front) {
      PixelRect o;
      int client_x = 0, client_y = 0;
      if (other != unit && unit_on_screen(other, o, client_x, client_y)) keep_clear.push_back(o);
    }
  place_unit_window(unit, at, {0, 0, client_width, client_height}, keep_clear);
}

bool HeadlessFrontEnd::unit_on_screen(int unit, PixelRect& frame, int& client_x, int& client_y) {
  if (!unit_is_open(unit)) return false;
  const UnitRect u = unit_rect(unit);
  // Negative coordinates count as 0. If the unit has a shown position, the next call puts that in
  // their place.
  frame = {std::max(u.x, 0), std::max(u.y, 0), u.width + frame_width, u.height + frame_height};
  unit_shown_position(unit, frame.x, frame.y);
  client_x = frame.x + frame_width / 2;
  // The border is 4 pixels, so the title bar part takes 30 - 4 = 26. For a frame at (100, 50) the
  // client area starts at (104, 76); with a 480 high client it ends at 556, 4 above the frame's
  // bottom at 560.
  client_y = frame.y + frame_height - frame_width / 2;
  return true;
}

// Keeps just the latest image; each copy replaces the one before.
bool HeadlessFrontEnd::copy_image_to_clipboard(const Canvas& image) {
  clipboard_ = image;
  return true;
}

// No browser is started: the address is appended to a list that opened_urls returns, and the call
// reports success.
bool HeadlessFrontEnd::open_url(const std::string& url) {
  std::lock_guard<std::mutex> lock(m_);
  urls_.push_back(url);
  return true;
}

std::vector<std::string> HeadlessFrontEnd::opened_urls() const {
  std::lock_guard<std::mutex> lock(m_);
  return urls_;
}

// The exit code is ignored, and work already queued still runs before run_loop returns.
void HeadlessFrontEnd::quit(int) { stop_loop(); }

void HeadlessFrontEnd::beep(int frequency_hz, int duration_ms) {
  std::lock_guard<std::mutex> lock(m_);
  ++beeps_;
  last_beep_ = {frequency_hz, duration_ms};
}

bool HeadlessFrontEnd::start_system_monitor() {
  std::lock_guard<std::mutex> lock(m_);
  ++monitor_requests_;
  return monitor_answer_;
}

int HeadlessFrontEnd::beeps() const {
  std::lock_guard<std::mutex> lock(m_);
  return beeps_;
}

// Both numbers are read under one lock, so they belong to the same tone.
std::pair<int, int> HeadlessFrontEnd::last_beep() const {
  std::lock_guard<std::mutex> lock(m_);
  return last_beep_;
}

int HeadlessFrontEnd::system_monitor_requests() const {
  std::lock_guard<std::mutex> lock(m_);
  return monitor_requests_;
}

// Applies to later requests; until it is called, start_system_monitor answers false.
void HeadlessFrontEnd::set_system_monitor_answer(bool started) {
  std::lock_guard<std::mutex> lock(m_);
  monitor_answer_ = started;
}

}  // namespace platform::headless
