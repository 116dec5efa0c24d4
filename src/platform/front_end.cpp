// Front-end selection and the marshalling of calls to the GUI thread.
#include "platform/front_end.h"

#include <algorithm>
#include <iterator>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "platform/dialog.h"
#include "platform/gui_thread.h"
#include "platform/headless/headless.h"
#include "platform/system.h"

namespace platform {
namespace {

// Stands in until a real front end is installed: every question fails.
class RefusingResponder : public headless::Responder {
 public:
  int on_message_box(const MessageBoxRequest& r) override {
    headless::fail("message box with no front end: [" + r.caption + "] " + r.text);
    return answer_cancel;
  }
  FileDialogAnswer on_file_dialog(const FileDialogRequest& r) override {
    headless::fail("file dialog with no front end: " + r.title);
    return {};
  }
  bool on_choose_colour(uint32_t&) override {
    headless::fail("colour dialog with no front end");
    return false;
  }
  void on_modal_dialog(Dialog& d) override {
    headless::fail("modal dialog " + std::to_string(d.template_id()) + " with no front end");
    d.close(2);
  }
};

FrontEnd* g_front_end = nullptr;

// The calls of post_to_gui_once that wait in the queue: by key, the number
// of the call. A call clears its key (when it is still its own) as it
// starts, so that anything handed over while it runs is posted anew.
std::mutex g_once_mutex;
std::map<const void*, uint64_t> g_once_waiting;
uint64_t g_once_count = 0;

// What takes input now, the innermost last: the dialogs running modally
// and the questions being asked (a null entry each). A dialog a worker
// opens while a question is up runs inside the question's loop: it is the
// innermost then, and stays so after the question is answered until it
// closes (the question's own run cannot end before).
std::mutex g_reach_mutex;
std::vector<Dialog*> g_running;

bool exclusive_running_locked() {
  return std::any_of(g_running.begin(), g_running.end(), [](const Dialog* d) { return d == nullptr || d->exclusive(); });
}

FrontEnd& default_front_end() {
  static RefusingResponder responder;
  static headless::HeadlessFrontEnd fe(&responder);
  return fe;
}
}  // namespace

FrontEnd& front_end() { return g_front_end ? *g_front_end : default_front_end(); }
void set_front_end(FrontEnd* fe) {
  std::lock_guard<std::mutex> lock(g_once_mutex);
  g_front_end = fe;
  g_once_waiting.clear();
}

bool on_gui_thread() { return front_end().on_gui_thread(); }

void post_to_gui(std::function<void()> fn) { front_end().post(std::move(fn)); }

void post_to_gui_once(const void* key, std::function<void()> fn) {
  // Marked and posted under one lock, so that a change of front end
  // (which forgets the marks) cannot fall between the two.
  std::lock_guard<std::mutex> lock(g_once_mutex);
  if (g_once_waiting.count(key) != 0) return;
  const uint64_t number = ++g_once_count;
  g_once_waiting[key] = number;
  front_end().post([key, number, fn = std::move(fn)] {
    {
      std::lock_guard<std::mutex> held(g_once_mutex);
      auto it = g_once_waiting.find(key);
      if (it != g_once_waiting.end() && it->second == number) g_once_waiting.erase(it);
    }
    fn();
  });
}

void run_on_gui(const std::function<void()>& fn) {
  FrontEnd& fe = front_end();
  if (fe.on_gui_thread()) {
    fn();
    return;
  }
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  fe.post([&] {
    fn();
    std::lock_guard<std::mutex> lock(m);
    done = true;
    cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(m);
  cv.wait(lock, [&] { return done; });
}

bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  FrontEnd& fe = front_end();
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return pred();
    if (fe.on_gui_thread())
      fe.process_events(5);
    else
      sleep_ms(2);
  }
  return true;
}

bool frame_reachable() {
  std::lock_guard<std::mutex> lock(g_reach_mutex);
  return g_running.empty();
}

bool windows_reachable() {
  std::lock_guard<std::mutex> lock(g_reach_mutex);
  return !exclusive_running_locked();
}

bool dialog_reachable(const Dialog& dialog) {
  std::lock_guard<std::mutex> lock(g_reach_mutex);
  // A dialog that is not running modally (shown modeless, or not shown)
  // waits for an exclusive dialog or a question.
  if (std::find(g_running.begin(), g_running.end(), &dialog) == g_running.end()) return !exclusive_running_locked();
  return g_running.back() == &dialog;
}

std::vector<Dialog*> running_dialogs() {
  std::lock_guard<std::mutex> lock(g_reach_mutex);
  std::vector<Dialog*> dialogs;
  for (Dialog* d : g_running)
    if (d != nullptr) dialogs.push_back(d);
  return dialogs;
}

void note_dialog_running(Dialog& dialog, bool running) {
  {
    std::lock_guard<std::mutex> lock(g_reach_mutex);
    g_running.erase(std::remove(g_running.begin(), g_running.end(), &dialog), g_running.end());
    if (running) g_running.push_back(&dialog);
  }
  // The windows its opening made are shown clear of it; those shown clear
  // of it may go back where they belong once it has closed.
  if (running)
    units_dialog_running(dialog);
  else
    units_dialog_closed(dialog);
}

QuestionScope::QuestionScope() {
  std::lock_guard<std::mutex> lock(g_reach_mutex);
  g_running.push_back(nullptr);
}

QuestionScope::~QuestionScope() {
  std::lock_guard<std::mutex> lock(g_reach_mutex);
  // Its own entry: the last question's (dialogs opened inside it have
  // closed by now).
  auto it = std::find(g_running.rbegin(), g_running.rend(), nullptr);
  if (it != g_running.rend()) g_running.erase(std::next(it).base());
}

}  // namespace platform
