// Front-end selection and the marshalling of calls to the GUI thread.
#include "platform/front_end.h"

#include <algorithm>
#include <atomic>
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

// The dialogs running modally, the innermost last, and the questions being
// asked.
std::mutex g_reach_mutex;
std::vector<Dialog*> g_running;
std::atomic<int> g_questions{0};

bool exclusive_running_locked() {
  return std::any_of(g_running.begin(), g_running.end(), [](const Dialog* d) { return d->exclusive(); });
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
  return g_questions.load() == 0 && g_running.empty();
}

bool windows_reachable() {
  std::lock_guard<std::mutex> lock(g_reach_mutex);
  return g_questions.load() == 0 && !exclusive_running_locked();
}

bool dialog_reachable(const Dialog& dialog) {
  std::lock_guard<std::mutex> lock(g_reach_mutex);
  if (g_questions.load() != 0) return false;
  // A dialog that is not running modally (shown modeless, or not shown)
  // waits only for an exclusive dialog.
  if (std::find(g_running.begin(), g_running.end(), &dialog) == g_running.end()) return !exclusive_running_locked();
  return g_running.back() == &dialog;
}

std::vector<Dialog*> running_dialogs() {
  std::lock_guard<std::mutex> lock(g_reach_mutex);
  return g_running;
}

void note_dialog_running(Dialog& dialog, bool running) {
  std::lock_guard<std::mutex> lock(g_reach_mutex);
  g_running.erase(std::remove(g_running.begin(), g_running.end(), &dialog), g_running.end());
  if (running) g_running.push_back(&dialog);
}

QuestionScope::QuestionScope() { g_questions.fetch_add(1); }
QuestionScope::~QuestionScope() { g_questions.fetch_sub(1); }

}  // namespace platform
