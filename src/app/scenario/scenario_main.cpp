// The scenario runner: runs the whole program on the headless front end and
// drives it with a script of user actions (see docs/scenarios.md).
//
//   brindlewick-scenario SCRIPT [--program-folder DIR] [--out DIR] [--file RECORDING]
//
// The main thread is the GUI thread; the program thread runs start-up and the
// idle loop as in the desktop program; a driver thread plays the script.
#include <QApplication>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/headless/headless.h"
#include "platform/qt/qt_front_end.h"
#include "platform/platform.h"
#include "app/scenario/moved_plx.h"
#include "app/scenario/scenario_command_line.h"
#include "app/scenario/scenario_paths.h"
#include "app/scenario/scenario_script.h"
#include "conditioning/filter_plans.h"
#include "persistence/demo_recording.h"
#include "persistence/demo_variants.h"
#include "persistence/firing_pattern_demo.h"
#include "persistence/spike_train_demo.h"
#include "persistence/state_dump.h"
#include "persistence/state_files.h"
#include "persistence/test_injection.h"
#include "persistence/tetrode_demo.h"
#include "core/message_log.h"
#include "core/state_lock.h"
#include "app/hook_tables.h"
#include "app/startup.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

std::mutex g_print_mutex;
void say(const std::string& s) {
  std::lock_guard<std::mutex> lock(g_print_mutex);
  std::fprintf(stdout, "%s\n", cp1252_to_utf8(s).c_str());
  std::fflush(stdout);
}

std::atomic<bool> g_failed{false};
std::string g_failure;

// The program folder the runner made for itself (no --program-folder): it
// goes when the run ends, whichever way it ends.
fs::path g_own_program_folder;
void remove_own_program_folder() {
  if (g_own_program_folder.empty()) return;
  std::error_code ec;
  fs::remove_all(g_own_program_folder, ec);
}

// A runner that made its own program folder plays the script in a child
// process and waits for it: however the child ends (passed, failed, the
// crash step, a real crash, a signal such as the SIGTERM of a timeout, sent
// to the runner or to its whole process group), the runner removes the
// folder and then ends as the child ended. A signal that ends a run
// (SIGTERM, SIGINT, SIGHUP, SIGQUIT) sent to the runner alone is passed on
// to the child; one the runner was started to ignore stays ignored. Only
// when the child cannot be made does the run go on in this process.
volatile sig_atomic_t g_child_pid = 0;
extern "C" void pass_signal_to_child(int sig) {
  const pid_t child = pid_t(g_child_pid);
  if (child > 0) ::kill(child, sig);  // async-signal-safe
}

void run_script_in_child_process(const fs::path& folder) {
  const pid_t parent = ::getpid();
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return;
  if (child == 0) {
    // The child ends with the runner, should the runner be killed outright.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) std::_Exit(1);
    return;
  }
  g_child_pid = child;
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    struct sigaction before {};
    if (::sigaction(sig, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    struct sigaction pass {};
    pass.sa_handler = pass_signal_to_child;
    sigemptyset(&pass.sa_mask);
    pass.sa_flags = SA_RESTART;
    ::sigaction(sig, &pass, nullptr);
  }
  int status = 0;
  pid_t ended = -1;
  do {
    ended = ::waitpid(child, &status, 0);
  } while (ended < 0 && errno == EINTR);
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ended == child && WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    ::signal(sig, SIG_DFL);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, sig);
    ::sigprocmask(SIG_UNBLOCK, &just, nullptr);
    ::raise(sig);
    std::_Exit(128 + sig);
  }
  std::_Exit(ended == child && WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

[[noreturn]] void fail_now(const std::string& why) {
  say("SCENARIO FAILED: " + why);
  std::fflush(stdout);
  remove_own_program_folder();
  std::_Exit(1);
}

// The sorting state held by a thread of the runner from hold-state to
// release-state, as a worker or the autosave holds it while it runs.
class StateHolder {
 public:
  // False when the state stayed busy for the time given.
  bool hold(std::chrono::seconds wait) {
    std::atomic<int> outcome{-1};
    // A holder told to let go later is waited for first.
    end_later_release();
    thread_ = std::thread([this, wait, &outcome] {
      SortingStateLock lock{std::chrono::milliseconds(wait)};
      outcome.store(lock.owns() ? 1 : 0);
      if (!lock.owns()) return;
      std::unique_lock<std::mutex> waiting(m_);
      for (;;) {
        if (let_go_ || (later_ && std::chrono::steady_clock::now() >= let_go_at_)) break;
        if (wanted_ && sorting_state_taker_waiting()) break;
        if (wanted_)
          cv_.wait_for(waiting, std::chrono::milliseconds(1));
        else if (later_)
          cv_.wait_until(waiting, let_go_at_);
        else
          cv_.wait(waiting);
      }
    });
    while (outcome.load() < 0) sleep_ms(2);
    if (outcome.load() == 1) return true;
    thread_.join();
    return false;
  }
  bool held() const { return thread_.joinable() && !later_; }
  // Waits for a holder told to let go later to have let go.
  void end_later_release() {
    if (!later_) return;
    if (thread_.joinable()) thread_.join();
    let_go_ = later_ = wanted_ = false;
  }
  // Lets the state go `delay` from now, and returns at once.
  void release_later(std::chrono::milliseconds delay) {
    {
      std::lock_guard<std::mutex> lock(m_);
      let_go_at_ = std::chrono::steady_clock::now() + delay;
      later_ = true;
    }
    cv_.notify_all();
  }
  // Lets the state go as soon as another thread waits to take it (a
  // command waiting for running work to end), at the latest a minute from
  // now, and returns at once.
  void release_when_wanted() {
    {
      std::lock_guard<std::mutex> lock(m_);
      let_go_at_ = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      later_ = wanted_ = true;
    }
    cv_.notify_all();
  }
  // Lets the state go and returns once the holding thread has ended.
  void release() {
    {
      std::lock_guard<std::mutex> lock(m_);
      let_go_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    let_go_ = later_ = wanted_ = false;
  }

 private:
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  bool let_go_ = false, later_ = false, wanted_ = false;
  std::chrono::steady_clock::time_point let_go_at_;
};
StateHolder g_state_holder;

// Questions wait here until the script answers them.
class ScenarioResponder : public headless::Responder {
 public:
  struct Pending {
    std::string kind;  // "message box", "file dialog", "colour dialog"
    MessageBoxRequest box;
    FileDialogRequest file;
    bool answered = false;
    int answer = 0;
    FileDialogAnswer file_answer;
    uint32_t colour = 0;  // colour dialog: the colour it opened on, then the answer
  };

  int on_message_box(const MessageBoxRequest& r) override {
    say("MESSAGE BOX [" + r.caption + "] " + r.text);
    Pending p;
    p.kind = "message box";
    p.box = r;
    wait_for_answer(p);
    return p.answer;
  }
  FileDialogAnswer on_file_dialog(const FileDialogRequest& r) override {
    say("FILE DIALOG " + r.title);
    Pending p;
    p.kind = "file dialog";
    p.file = r;
    wait_for_answer(p);
    return p.file_answer;
  }
  bool on_choose_colour(uint32_t& colour_bgr) override {
    say("COLOUR DIALOG opens on " + colour_words(colour_bgr));
    Pending p;
    p.kind = "colour dialog";
    p.colour = colour_bgr;
    wait_for_answer(p);
    if (p.answer != answer_ok) return false;
    colour_bgr = p.colour;
    return true;
  }
  static std::string colour_words(uint32_t bgr) {
    return std::to_string(bgr & 0xFF) + " " + std::to_string((bgr >> 8) & 0xFF) + " " + std::to_string((bgr >> 16) & 0xFF);
  }
  void on_modal_dialog(Dialog& d) override {
    say("DIALOG " + std::to_string(d.template_id()) + " \"" + d.title() + "\"");
  }

  // Driver side.
  Pending* pending() {
    std::lock_guard<std::mutex> lock(m_);
    return current_;
  }
  // Waits for a question of the given kind; null on timeout.
  Pending* wait_question(const std::string& kind, int timeout_ms) {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return current_ != nullptr; });
    if (!current_ || current_->kind != kind) return current_;
    return current_;
  }
  // Answers the question; it stops being pending at once, so the next
  // step does not mistake it for a new one.
  void give(Pending* p) {
    std::unique_lock<std::mutex> lock(m_);
    p->answered = true;
    if (current_ == p) current_ = nullptr;
    cv_.notify_all();
  }

 private:
  void wait_for_answer(Pending& p) {
    std::unique_lock<std::mutex> lock(m_);
    current_ = &p;
    cv_.notify_all();
    cv_.wait(lock, [&] { return p.answered; });
    if (current_ == &p) current_ = nullptr;
    cv_.notify_all();
  }
  std::mutex m_;
  std::condition_variable cv_;
  Pending* current_ = nullptr;
};

ScenarioResponder g_responder;
headless::HeadlessFrontEnd* g_fe = nullptr;

// Both must be regular files that can be read (a folder is none).
bool files_identical(const fs::path& a, const fs::path& b, std::string& why) {
  why = scenario::unreadable_file(a);
  if (why.empty()) why = scenario::unreadable_file(b);
  if (!why.empty()) return false;
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::stringstream sa, sb;
  sa << fa.rdbuf();
  sb << fb.rdbuf();
  const std::string x = sa.str(), y = sb.str();
  if (x == y) return true;
  size_t at = 0;
  while (at < x.size() && at < y.size() && x[at] == y[at]) ++at;
  size_t line = size_t(std::count(x.begin(), x.begin() + std::ptrdiff_t(at), '\n')) + 1;
  why = a.string() + " and " + b.string() + " differ (first at byte " + std::to_string(at) + ", line " +
        std::to_string(line) + ")";
  return false;
}

// The first run-log line that contains text, quoted, else the words "a
// message-log line" when one of those does; empty when no line does.
std::string log_line_containing(const std::string& text) {
  for (auto& l : run_log_lines())
    if (l.find(text) != std::string::npos) return "the run-log line \"" + l + "\"";
  return message_log_contains(text) ? std::string("a message-log line") : std::string();
}

bool any_log_contains(const std::string& text) { return !log_line_containing(text).empty(); }

// Makes the folder a file of a step goes into, or fails the step naming the
// file and what is in the way (a part of its path that is a file).
void make_folder_for(const fs::path& file, const std::string& where) {
  std::string why;
  if (!scenario::make_folder(file.parent_path(), why)) fail_now(where + ": cannot write " + file.string() + ": " + why);
}

// Fails when a question is waiting that the current step does not answer.
void check_no_question(const std::string& step) {
  if (auto* p = g_responder.pending()) {
    std::string what = p->kind == "message box"   ? "[" + p->box.caption + "] " + p->box.text
                       : p->kind == "file dialog" ? p->file.title
                                                  : "";
    fail_now(step + ": unexpected " + p->kind + ": " + what);
  }
}

// Waits until the GUI thread has nothing left to do (idle in its loop or in
// a modal dialog's loop) or a question is waiting.
void settle(int timeout_ms = 30000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int idle_polls = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (g_responder.pending() || quit_requested()) return;
    if (g_fe->gui_idle()) {
      if (++idle_polls >= 3) return;
    } else {
      idle_polls = 0;
    }
    sleep_ms(10);
  }
}

Dialog* innermost_dialog() {
  auto d = g_fe->open_dialogs();
  return d.empty() ? nullptr : d.back();
}

std::string dialog_words(Dialog& d) { return std::to_string(d.template_id()) + " \"" + d.title() + "\""; }

template <class F>
auto on_gui(F f) {
  decltype(f()) result{};
  run_on_gui([&] { result = f(); });
  return result;
}

// Runs a user action on the GUI thread without waiting for it to return:
// its callback may ask a question (which the next step answers) or run a
// nested dialog. Waits until the action has returned, a question is
// waiting, or another dialog has opened; in the last two cases the action
// counts as accepted.
bool user_action(const std::function<bool()>& f) {
  auto state = std::make_shared<std::atomic<int>>(-1);
  Dialog* before = innermost_dialog();
  post_to_gui([state, f] { state->store(f() ? 1 : 0); });
  for (;;) {
    int v = state->load();
    if (v >= 0) return v == 1;
    if (g_responder.pending() || quit_requested()) return true;
    Dialog* now = innermost_dialog();
    if (now && now != before) return true;
    sleep_ms(2);
  }
}

// A press armed by press-at-log: button `id` of dialog `d`, pressed when a
// run-log line holding `text` is written.
struct PressAtLog {
  Dialog* dialog = nullptr;
  int id = 0;
  std::string text;
};
std::mutex g_press_at_log_mutex;
std::optional<PressAtLog> g_press_at_log;

// Run-log observer (any thread): the first line holding the armed text
// presses the button on the GUI thread, the writer of the line waiting (a
// minute at most) until the press has been made, so that the work writing
// it goes on only after the press, as it would had the person pressed at
// once. A dialog that has closed meanwhile is pressed no more.
void press_if_logged(const std::string& line) {
  std::optional<PressAtLog> armed;
  {
    std::lock_guard<std::mutex> lock(g_press_at_log_mutex);
    if (!g_press_at_log || line.find(g_press_at_log->text) == std::string::npos) return;
    armed.swap(g_press_at_log);
  }
  say("PRESS AT LOG " + std::to_string(armed->id) + ": \"" + line + "\"");
  auto press = [armed] {
    for (Dialog* d : g_fe->open_dialogs())
      if (d == armed->dialog) d->user_press(armed->id);
  };
  if (on_gui_thread()) {
    press();
    return;
  }
  auto pressed = std::make_shared<std::promise<void>>();
  std::future<void> done = pressed->get_future();
  post_to_gui([press, pressed] {
    press();
    pressed->set_value();
  });
  done.wait_for(std::chrono::seconds(60));
}

std::string trim_blanks(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// What a control shows: an edit's or a static's text, 1 or 0 for a check
// box or radio button, the selected entry of a list or combo box ("" for
// none), the position of a spin, trackbar, scroll or progress bar.
std::string shown_value(const Dialog& d, int id) {
  const ControlState c = d.control(id);
  switch (c.tmpl.kind) {
    case ControlKind::check_box:
    case ControlKind::radio_button: return c.value ? "1" : "0";
    case ControlKind::combo_box:
    case ControlKind::list_box:
      return c.value >= 1 && c.value <= int(c.items.size()) ? c.items[size_t(c.value - 1)] : "";
    case ControlKind::spin:
    case ControlKind::trackbar:
    case ControlKind::scroll_bar:
    case ControlKind::progress_bar: return std::to_string(c.value);
    default: return c.text;
  }
}

int answer_code(const std::string& w) {
  if (w == "yes") return answer_yes;
  if (w == "no") return answer_no;
  if (w == "ok") return answer_ok;
  if (w == "cancel") return answer_cancel;
  return -1;
}

// Whether a message box of these flags has the button of this answer: a
// person answers a box only with its buttons (Escape and the close box
// give Cancel where there is one, OK on a box of OK alone).
bool box_has_answer(int flags, int code) {
  switch (flags & 0xF) {
    case mb_ok: return code == answer_ok;
    case mb_ok_cancel: return code == answer_ok || code == answer_cancel;
    case mb_yes_no_cancel: return code == answer_yes || code == answer_no || code == answer_cancel;
    case mb_yes_no: return code == answer_yes || code == answer_no;
    default: return true;
  }
}

// Once start-up has finished: every hook table member and every menu
// command must have its routine, or the scenario fails naming them.
void check_start_up_once() {
  static bool checked = false;
  if (checked || !startup_finished()) return;
  checked = true;
  const std::vector<std::string> faults = startup_faults();
  if (!faults.empty()) {
    std::string all;
    for (const std::string& f : faults) all += (all.empty() ? "" : "; ") + f;
    fail_now("start-up check: " + all);
  }
  std::vector<std::string> ignored;
  say("START-UP CHECK: all " + std::to_string(list_hook_members(ignored).size()) +
      " hook table members and every menu command have their routines");
}

// A control greyed while its dialog is busy (a worker runs under it, or
// what the dialog does waits for running work) is waited for, as a person
// waits for the worker to hand it back, up to 60 s (as wait-enabled waits);
// a control greyed while its dialog is not busy fails the step at once. The
// dialog is read busy before the control is read greyed: a worker gives its
// controls back before its dialog stops being busy, so a control read
// greyed after the dialog was read free stays greyed. Returns the dialog,
// still the innermost one.
Dialog* wait_for_greyed_control(Dialog* d, int id, const std::string& where, const std::string& name) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (bool said = false;; said = true) {
    const auto [busy, enabled] = on_gui([d, id] { return std::pair<bool, bool>(d->busy(), d->is_enabled(id)); });
    if (enabled) return d;
    if (!busy) fail_now(where + ": control " + name + " is disabled");
    if (!said) say("WAITING for control " + name + ": dialog " + dialog_words(*d) + " is busy");
    check_no_question(where);
    if (std::chrono::steady_clock::now() > deadline)
      fail_now(where + ": control " + name + " stays disabled while dialog " + dialog_words(*d) + " is busy");
    sleep_ms(20);
    Dialog* now = innermost_dialog();
    if (now != d)
      fail_now(where + ": " + (now ? "dialog " + dialog_words(*now) + " opened" : std::string("the dialog closed")) +
               " while control " + name + " waited to be enabled");
  }
}

void run_step(const scenario::Step& s, const fs::path& out_dir, bool& started, const std::string& default_file) {
  const std::string where = "line " + std::to_string(s.line) + " (" + s.verb + ")";
  if (started) check_start_up_once();
  auto arg = [&](size_t i) -> const std::string& {
    if (i >= s.args.size()) fail_now(where + ": missing argument " + std::to_string(i + 1));
    return s.args[i];
  };
  auto number = [&](size_t i) {
    try {
      return std::stoi(arg(i));
    } catch (...) {
      fail_now(where + ": not a number: " + arg(i));
    }
  };
  auto seconds = [&](size_t i, int dflt) { return i < s.args.size() ? number(i) : dflt; };
  // A whole number from 0 on; else the step fails with `refusal` and the word.
  auto whole_from_zero = [&](size_t i, const std::string& refusal) -> int64_t {
    const std::string& word = arg(i);
    try {
      size_t used = 0;
      const int64_t v = std::stoll(word, &used);
      if (used == word.size() && v >= 0) return v;
    } catch (...) {
    }
    fail_now(where + ": " + refusal + word);
  };

  if (s.verb == "start") {
    if (started) fail_now(where + ": the program has already started");
    std::string file = default_file;
    if (!s.args.empty()) file = fs::path(s.args[0]).is_absolute() ? s.args[0] : (out_dir / s.args[0]).string();
    start_program_thread(file);
    started = true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // A recording named is read under the modal Messages dialog before
    // start-up finishes: the script goes on from there.
    while (!startup_finished() && !g_responder.pending() && g_fe->open_dialogs().empty()) {
      if (std::chrono::steady_clock::now() > deadline) fail_now(where + ": start-up did not finish");
      sleep_ms(10);
    }
    settle();
    check_start_up_once();
    return;
  }
  if (!started) {
    start_program_thread(default_file);
    started = true;
    // A recording named with --file is read under the modal Messages
    // dialog before start-up finishes: the script goes on from there.
    while (!startup_finished() && !g_responder.pending() && g_fe->open_dialogs().empty()) sleep_ms(10);
    settle();
    check_start_up_once();
  }
  if (s.verb == "answer") {
    auto* p = g_responder.wait_question("message box", seconds(2, 30) * 1000);
    if (!p) fail_now(where + ": no message box came");
    if (p->kind != "message box") fail_now(where + ": a " + p->kind + " came instead of a message box");
    int code = answer_code(arg(0));
    if (code < 0) fail_now(where + ": answer must be yes, no, ok or cancel");
    if (!box_has_answer(p->box.flags, code))
      fail_now(where + ": the message box has no " + arg(0) + " button (a person answers it only with its buttons)");
    if (s.args.size() > 1 && p->box.text.find(s.args[1]) == std::string::npos &&
        p->box.caption.find(s.args[1]) == std::string::npos)
      fail_now(where + ": the message box says \"" + p->box.text + "\", not \"" + s.args[1] + "\"");
    say("ANSWER " + arg(0));
    p->answer = code;
    g_responder.give(p);
    settle();
    return;
  }
  if (s.verb == "file") {
    auto* p = g_responder.wait_question("file dialog", 30000);
    if (!p) fail_now(where + ": no file dialog came");
    if (p->kind != "file dialog") fail_now(where + ": a " + p->kind + " came instead of a file dialog");
    if (arg(0) == "cancel") {
      p->file_answer = {};
      say("FILE cancel");
    } else {
      p->file_answer.ok = true;
      fs::path chosen = fs::path(arg(0)).is_absolute() ? fs::path(arg(0)) : out_dir / arg(0);
      p->file_answer.path = fs::absolute(chosen).string();
      p->file_answer.filter_index = s.args.size() > 1 ? number(1) : 1;
      say("FILE " + p->file_answer.path);
    }
    g_responder.give(p);
    settle();
    return;
  }
  if (s.verb == "colour") {
    auto* p = g_responder.wait_question("colour dialog", 30000);
    if (!p) fail_now(where + ": no colour dialog came");
    if (p->kind != "colour dialog") fail_now(where + ": a " + p->kind + " came instead of a colour dialog");
    if (arg(0) == "cancel") {
      p->answer = answer_cancel;
      say("COLOUR cancel");
    } else {
      const int r = number(0), g = number(1), b = number(2);
      if (r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255) fail_now(where + ": components go from 0 to 255");
      p->answer = answer_ok;
      p->colour = uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16;
      say("COLOUR " + ScenarioResponder::colour_words(p->colour));
    }
    g_responder.give(p);
    settle();
    return;
  }
  check_no_question(where);
  // What a person cannot reach while a dialog runs (front_end.h): the menu
  // bar and the toolbar under any dialog, the graphics windows under an
  // exclusive one. Such a step is refused, as a person could not take it.
  if (s.verb == "menu" || s.verb == "command" || s.verb == "toolbar") {
    if (!frame_reachable())
      if (Dialog* d = innermost_dialog())
        fail_now(where + ": the " + (s.verb == "toolbar" ? "toolbar" : "menu bar") +
                 " cannot be reached while the modal dialog " + dialog_words(*d) + " is open");
  }
  if (s.verb == "mouse" || s.verb == "wheel" || s.verb == "activate" || s.verb == "close-window" ||
      s.verb == "move-window") {
    if (!windows_reachable())
      for (Dialog* d : running_dialogs())
        if (d->exclusive())
          fail_now(where + ": the graphics windows cannot be reached while the dialog " + dialog_words(*d) +
                   " is open");
  }
  if (s.verb == "menu") {
    if (!choose_menu_item(arg(0), arg(1))) fail_now(where + ": no enabled menu item " + arg(0) + " > " + arg(1));
    say("MENU " + arg(0) + " > " + arg(1));
    settle();
  } else if (s.verb == "command") {
    if (!choose_menu_routine(arg(0))) fail_now(where + ": no enabled menu item runs " + arg(0));
    say("COMMAND " + arg(0));
    settle();
  } else if (s.verb == "toolbar") {
    if (!press_tool_button(number(0))) fail_now(where + ": no enabled toolbar button " + arg(0));
    say("TOOLBAR " + arg(0));
    settle();
  } else if (s.verb == "dialog") {
    int id = number(0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds(1, 30));
    for (;;) {
      Dialog* d = innermost_dialog();
      if (d && d->template_id() == id) break;
      check_no_question(where);
      if (std::chrono::steady_clock::now() > deadline)
        fail_now(where + ": dialog " + arg(0) + " is not open" +
                 (d ? " (dialog " + std::to_string(d->template_id()) + " is)" : ""));
      sleep_ms(10);
    }
  } else if (s.verb == "set" || s.verb == "type" || s.verb == "select" || s.verb == "press" || s.verb == "close" ||
             s.verb == "double-click") {
    Dialog* d = innermost_dialog();
    if (!d) fail_now(where + ": no dialog is open");
    int id = s.verb == "close" ? 0 : number(0);
    if (s.verb != "close" && !d->has_control(id))
      fail_now(where + ": dialog " + std::to_string(d->template_id()) + " has no control " + arg(0));
    if (s.verb != "close") d = wait_for_greyed_control(d, id, where, arg(0));
    bool ok = false;
    std::string value =
        s.verb == "set" || s.verb == "type" || s.verb == "select" || s.verb == "double-click" ? arg(1) : "";
    const bool edit = s.verb != "close" && d->control(id).tmpl.kind == ControlKind::edit;
    // The key (counted from 1) whose callback asked a question and so ended
    // the typing; 0 when none did.
    size_t asked_at = 0;
    if (s.verb == "type") {
      // Key by key, as a person types: after each key the box holds the
      // text so far and its callback runs; then the box is left. A key
      // whose callback asks a question ends the step with the question
      // waiting: a person's next keys would go to the question's box, so
      // the keys after it are not typed and the box is not left.
      if (!edit) fail_now(where + ": control " + arg(0) + " is no edit box");
      ok = true;
      for (size_t k = 1; k <= value.size() && ok; ++k) {
        const std::string part = value.substr(0, k);
        ok = user_action([d, id, part] { return d->user_type_text(id, part); });
        settle();
        if (g_responder.pending()) {
          asked_at = k;
          break;
        }
      }
      if (ok && asked_at == 0) ok = user_action([d, id] { d->user_finish_text(id); return true; });
    } else if (s.verb == "press") {
      ok = user_action([d, id] { return d->user_press(id); });
    } else if (s.verb == "close") {
      ok = user_action([d] { return d->user_cancel(); });
    } else if (s.verb == "select") {
      int index = number(1);
      ok = user_action([d, id, index] { return d->user_select(id, index); });
    } else if (s.verb == "double-click") {
      int index = number(1);
      ok = user_action([d, id, index] { return d->user_double_click(id, index); });
    } else {
      ControlKind k = d->control(id).tmpl.kind;
      if (k == ControlKind::edit) {
        ok = user_action([d, id, value] { return d->user_set_text(id, value); });
      } else {
        int v = number(1);
        ok = user_action([d, id, v] { return d->user_set_int(id, v); });
      }
    }
    if (!ok) fail_now(where + ": the dialog refused it");
    say("DIALOG ACTION " + s.verb + " " + (s.args.empty() ? "" : s.args[0]) + (value.empty() ? "" : " " + value));
    if (asked_at > 0)
      say("TYPING STOPPED at key " + std::to_string(asked_at) + " of " + std::to_string(value.size()) + " (\"" +
          value.substr(0, asked_at) + "\"): a question waits");
    settle();
    // A typed number that was not taken, or not taken as typed, shows its
    // reason beside the box. While a question waits, the callback that
    // asked it has not returned (the box is read on the GUI thread, which
    // shows the question): the next step answers it.
    if ((s.verb == "set" || s.verb == "type") && edit && !g_responder.pending()) {
      const std::string why = on_gui([d, id] { return d->refusal(id); });
      if (!why.empty()) say("REFUSED " + arg(0) + ": " + why);
    }
  } else if (s.verb == "press-at-log") {
    Dialog* d = innermost_dialog();
    if (!d) fail_now(where + ": no dialog is open");
    const int id = number(0);
    if (!d->has_control(id))
      fail_now(where + ": dialog " + std::to_string(d->template_id()) + " has no control " + arg(0));
    {
      std::lock_guard<std::mutex> lock(g_press_at_log_mutex);
      g_press_at_log = PressAtLog{d, id, arg(1)};
    }
    say("PRESS AT LOG armed: " + arg(0) + " when a run-log line holds \"" + arg(1) + "\"");
  } else if (s.verb == "wait-log") {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds(1, 60));
    while (!any_log_contains(arg(0))) {
      check_no_question(where);
      if (std::chrono::steady_clock::now() > deadline) fail_now(where + ": no log line contains \"" + arg(0) + "\"");
      sleep_ms(20);
    }
  } else if (s.verb == "expect-log") {
    if (!any_log_contains(arg(0))) fail_now(where + ": no log line contains \"" + arg(0) + "\"");
  } else if (s.verb == "expect-no-log") {
    const std::string line = log_line_containing(arg(0));
    if (!line.empty()) fail_now(where + ": " + line + " contains \"" + arg(0) + "\"");
  } else if (s.verb == "wait-idle") {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds(0, 60));
    // The state held by release-state-later is let go first; then no
    // worker runs, nothing waits for the sorting state (the choices made
    // while it was busy have been made) and the GUI has nothing to do.
    // Work waiting while hold-state keeps the state waits for its
    // release-state.
    g_state_holder.end_later_release();
    const auto work_waits = [] { return !g_state_holder.held() && state_free_actions_waiting(); };
    for (;;) {
      while (n_running_workers() > 0) {
        check_no_question(where);
        if (std::chrono::steady_clock::now() > deadline) fail_now(where + ": workers still running");
        sleep_ms(20);
      }
      settle();
      if (n_running_workers() == 0 && !work_waits()) break;
      check_no_question(where);
      if (std::chrono::steady_clock::now() > deadline) fail_now(where + ": work still waits for the sorting state");
      sleep_ms(20);
    }
  } else if (s.verb == "mouse") {
    // mouse UNIT left|right X Y [X Y ...]: press at the first point, move
    // with the button held through the others, release at the last one.
    // mouse UNIT double-click|right-double-click|move X Y: one event.
    const int unit = number(0);
    const std::string how = arg(1);
    if (s.args.size() < 4 || s.args.size() % 2 != 0) fail_now(where + ": give the unit, the button and x y pairs");
    if (!on_gui([&] { return unit_is_open(unit); })) fail_now(where + ": unit " + arg(0) + " is not open");
    std::vector<std::pair<int, int>> points;
    for (size_t i = 2; i + 1 < s.args.size(); i += 2) points.emplace_back(number(i), number(i + 1));
    // A press or a double-click makes the window the active one first, as
    // on the screen.
    auto deliver = [&](int event, int keys, std::pair<int, int> p) {
      const bool press = event != mouse_move && event != mouse_left_up && event != mouse_right_up;
      user_action([=] {
        if (press) user_activate_unit(unit);
        deliver_mouse_event(unit, event, keys, p.first, p.second);
        return true;
      });
      settle();
    };
    if (how == "left" || how == "right") {
      const bool left = how == "left";
      deliver(left ? mouse_left_down : mouse_right_down, 0, points.front());
      for (size_t i = 1; i < points.size(); ++i)
        deliver(mouse_move, left ? mouse_key_left : mouse_key_right, points[i]);
      deliver(left ? mouse_left_up : mouse_right_up, 0, points.back());
    } else if (how == "double-click" || how == "right-double-click" || how == "move") {
      if (points.size() != 1) fail_now(where + ": one point for " + how);
      deliver(how == "move" ? mouse_move : how == "double-click" ? mouse_left_double_click : mouse_right_double_click, 0,
              points.front());
    } else {
      fail_now(where + ": the button is left, right, double-click, right-double-click or move");
    }
    say("MOUSE " + arg(0) + " " + how);
  } else if (s.verb == "activate") {
    // A click on a window's title bar (unit 0: the run log).
    const int unit = number(0);
    if (unit != 0 && !on_gui([&] { return unit_is_open(unit); })) fail_now(where + ": unit " + arg(0) + " is not open");
    user_action([unit] { return user_activate_unit(unit); });
    say("ACTIVATE " + arg(0));
    settle();
  } else if (s.verb == "wheel") {
    // wheel UNIT X Y [NOTCHES]: the wheel turned over a point of a window's
    // client area (a point off it may lie on its border or title bar),
    // forward by NOTCHES (default 1; negative turns it back).
    const int unit = number(0);
    if (s.args.size() < 3 || s.args.size() > 4) fail_now(where + ": give the unit, x, y and the notches");
    const int notches = s.args.size() > 3 ? number(3) : 1;
    int sx = 0, sy = 0;
    if (!unit_point_on_screen(unit, number(1), number(2), sx, sy)) fail_now(where + ": unit " + arg(0) + " is not open");
    user_action([=] {
      deliver_wheel_event(120 * notches, sx, sy);
      return true;
    });
    say("WHEEL " + arg(0) + " " + std::to_string(notches));
    settle();
  } else if (s.verb == "move-window") {
    // move-window UNIT X Y: a window dragged by its title bar, its outer
    // corner to (X, Y) of the windows' area (partly beyond it too), as the
    // front end tells the platform of the user's move.
    const int unit = number(0);
    if (s.args.size() != 3) fail_now(where + ": give the unit, x and y");
    const int x = number(1), y = number(2);
    if (!on_gui([&] { return unit_is_open(unit); })) fail_now(where + ": unit " + arg(0) + " is not open");
    user_action([=] {
      note_unit_position(unit, x, y);
      return true;
    });
    say("MOVE WINDOW " + arg(0) + " " + arg(1) + " " + arg(2));
    settle();
  } else if (s.verb == "close-window") {
    // The close box of a graphics window.
    const int unit = number(0);
    if (!on_gui([&] { return unit_is_open(unit); })) fail_now(where + ": unit " + arg(0) + " is not open");
    user_action([unit] {
      user_close_unit(unit);
      return true;
    });
    say("CLOSE WINDOW " + arg(0));
    settle();
  } else if (s.verb == "save-png") {
    int unit = number(0);
    fs::path path = fs::path(arg(1)).is_absolute() ? fs::path(arg(1)) : out_dir / arg(1);
    // Taken on the GUI thread, after what was queued there before this step
    // (a picture a worker handed to the window is drawn first).
    check_no_question(where);
    Canvas c = on_gui([&] { return copy_unit_canvas(unit); });
    if (c.width == 0) fail_now(where + ": unit " + arg(0) + " is not open");
    make_folder_for(path, where);
    if (!c.save_png(path.string())) fail_now(where + ": cannot write " + path.string());
    say("SAVED " + path.string());
  } else if (s.verb == "write-events" || s.verb == "write-recording" || s.verb == "write-clusters" ||
             s.verb == "write-templates" || s.verb == "write-settings" || s.verb == "write-pairs" ||
             s.verb == "write-marks" || s.verb == "write-comments" || s.verb == "write-summary") {
    fs::path path = fs::path(arg(0)).is_absolute() ? fs::path(arg(0)) : out_dir / arg(0);
    make_folder_for(path, where);
    std::string error;
    bool ok = on_gui([&] {
      if (s.verb == "write-events") return write_event_list_csv(path.string(), error);
      if (s.verb == "write-clusters") return write_cluster_summary(path.string(), error);
      if (s.verb == "write-templates") return write_template_dump(path.string(), error);
      if (s.verb == "write-settings") return write_settings_dump(path.string(), error);
      if (s.verb == "write-pairs") return write_pair_dump(path.string(), error);
      if (s.verb == "write-marks") return write_mark_dump(path.string(), error);
      if (s.verb == "write-comments") return write_comment_dump(path.string(), error);
      if (s.verb == "write-summary") return write_summary_dump(path.string(), error);
      return write_recording_summary(path.string(), error);
    });
    if (!ok) fail_now(where + ": " + error);
    say("WROTE " + path.string());
  } else if (s.verb == "write-demo") {
    fs::path path = fs::path(arg(0)).is_absolute() ? fs::path(arg(0)) : out_dir / arg(0);
    make_folder_for(path, where);
    // The second word is the channel count of the plain demo (16 or 64)
    // or the name of a variant (spike-trains, firing-patterns, probe, sorted,
    // sorting, tetrode).
    const std::string variant = s.args.size() > 1 ? s.args[1] : "";
    bool ok = false;
    if (variant == "spike-trains") {
      ok = write_spike_train_demo(path.string());
    } else if (variant == "firing-patterns") {
      ok = write_firing_pattern_demo(path.string());
    } else if (variant == "probe") {
      ok = write_probe_demo_recording(path.string());
    } else if (variant == "sorted") {
      ok = write_sorted_demo_recording(path.string());
    } else if (variant == "sorting") {
      ok = write_sorting_demo_recording(path.string());
    } else if (variant == "tetrode") {
      // A third word moves every record's time stamp on by that many µs, a
      // fourth the second half of the records by that many more.
      int64_t moved_by_us[2] = {0, 0};
      for (size_t w = 2; w < 4 && w < s.args.size(); ++w)
        moved_by_us[w - 2] =
            whole_from_zero(w, "the tetrode demo is moved by a whole number of microseconds from 0 on, not ");
      ok = write_tetrode_demo_recording(path.string(), moved_by_us[0], moved_by_us[1]);
    } else {
      const int channels = variant.empty() ? 16 : number(1);
      if (channels != 16 && channels != 64)
        fail_now(where + ": the demo has 16 or 64 channels, or is spike-trains, firing-patterns, probe, sorted, "
                         "sorting or tetrode");
      ok = write_demo_recording(path.string(), channels);
    }
    if (!ok) fail_now(where + ": cannot write " + path.string());
    say("WROTE " + path.string());
  } else if (s.verb == "write-text") {
    // PATH TEXT [append]: a text file (an electrode configuration beside a
    // recording), "\n" in TEXT ending each line; with append, TEXT goes
    // after what the file holds.
    fs::path path = fs::path(arg(0)).is_absolute() ? fs::path(arg(0)) : out_dir / arg(0);
    make_folder_for(path, where);
    std::string text = arg(1);
    for (size_t at = 0; (at = text.find("\\n", at)) != std::string::npos; ++at) text.replace(at, 2, "\n");
    const bool append = s.args.size() > 2;
    if (append && s.args[2] != "append") fail_now(where + ": the third word is append, not " + s.args[2]);
    std::ofstream file(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    file << text;
    file.close();
    if (!file) fail_now(where + ": cannot write " + path.string());
    say("WROTE " + path.string());
  } else if (s.verb == "write-moved-plx") {
    // SOURCE PATH TICKS [last-continuous]: a copy of a .plx file with its
    // blocks (or only its last continuous block) moved on by TICKS. A
    // SOURCE beginning with $BW_SHARED_DIR/ lies in the shared test data.
    std::string source = arg(0);
    const std::string shared = "$BW_SHARED_DIR/";
    if (source.rfind(shared, 0) == 0) {
      const char* dir = std::getenv("BW_SHARED_DIR");
      if (!dir || !*dir) fail_now(where + ": BW_SHARED_DIR is not set for " + source);
      source = (fs::path(dir) / source.substr(shared.size())).string();
    } else if (!fs::path(source).is_absolute()) {
      source = (out_dir / source).string();
    }
    if (const std::string why = scenario::unreadable_file(source); !why.empty()) fail_now(where + ": " + why);
    fs::path path = fs::path(arg(1)).is_absolute() ? fs::path(arg(1)) : out_dir / arg(1);
    make_folder_for(path, where);
    const int64_t ticks = whole_from_zero(2, "the blocks are moved by a whole number of ticks from 0 on, not ");
    scenario::PlxMove which = scenario::PlxMove::every_block;
    if (s.args.size() > 3) {
      if (s.args[3] != "last-continuous") fail_now(where + ": the fourth word is last-continuous, not " + s.args[3]);
      which = scenario::PlxMove::last_continuous_block;
    }
    std::string why;
    if (!scenario::write_moved_plx(source, path.string(), ticks, which, why)) fail_now(where + ": " + why);
    say("WROTE " + path.string());
  } else if (s.verb == "expect-control") {
    Dialog* d = innermost_dialog();
    if (!d) fail_now(where + ": no dialog is open");
    const int id = number(0);
    if (!d->has_control(id)) fail_now(where + ": dialog " + std::to_string(d->template_id()) + " has no control " + arg(0));
    const std::string shown = on_gui([d, id] { return shown_value(*d, id); });
    const std::string want = trim_blanks(arg(1));
    const bool prefix = want.size() > 1 && want.back() == '*';
    const std::string head = prefix ? trim_blanks(want.substr(0, want.size() - 1)) : want;
    if (prefix ? trim_blanks(shown).rfind(head, 0) != 0 : trim_blanks(shown) != want)
      fail_now(where + ": control " + arg(0) + " shows \"" + shown + "\", not \"" + arg(1) + "\"");
    say("CONTROL " + arg(0) + " \"" + shown + "\"");
  } else if (s.verb == "wait-enabled") {
    // wait-enabled ID [SECONDS]: control ID of the innermost dialog can be
    // used (a worker of the dialog has handed its controls back).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds(1, 60));
    const int id = number(0);
    for (;;) {
      Dialog* d = innermost_dialog();
      if (!d) fail_now(where + ": no dialog is open");
      if (!d->has_control(id))
        fail_now(where + ": dialog " + std::to_string(d->template_id()) + " has no control " + arg(0));
      if (on_gui([d, id] { return d->is_enabled(id); })) break;
      check_no_question(where);
      if (std::chrono::steady_clock::now() > deadline) fail_now(where + ": control " + arg(0) + " stays disabled");
      sleep_ms(20);
    }
    settle();
  } else if (s.verb == "expect-disabled") {
    // expect-disabled ID: control ID of the innermost dialog is greyed (it
    // cannot be pressed or changed now).
    Dialog* d = innermost_dialog();
    if (!d) fail_now(where + ": no dialog is open");
    const int id = number(0);
    if (!d->has_control(id)) fail_now(where + ": dialog " + std::to_string(d->template_id()) + " has no control " + arg(0));
    if (on_gui([d, id] { return d->is_enabled(id); })) fail_now(where + ": control " + arg(0) + " is enabled");
    say("DISABLED " + arg(0));
  } else if (s.verb == "expect-refused") {
    // expect-refused ID TEXT: the box is marked with a reason holding TEXT;
    // expect-refused ID "": the box is not marked.
    Dialog* d = innermost_dialog();
    if (!d) fail_now(where + ": no dialog is open");
    const int id = number(0);
    if (!d->has_control(id)) fail_now(where + ": dialog " + std::to_string(d->template_id()) + " has no control " + arg(0));
    const std::string why = on_gui([d, id] { return d->refusal(id); });
    const std::string want = arg(1);
    if (want.empty() ? !why.empty() : why.find(want) == std::string::npos)
      fail_now(where + ": control " + arg(0) + (why.empty() ? " is not marked" : " is marked \"" + why + "\"") +
               (want.empty() ? "" : ", not with \"" + want + "\""));
    say("REFUSAL " + arg(0) + " \"" + why + "\"");
  } else if (s.verb == "expect-title") {
    // The title bar of a graphics window, blanks at either end ignored
    // (the script is UTF-8, the program's texts are not); a TEXT ending
    // in '*' matches its start.
    // Read on the GUI thread, as save-png reads the picture.
    const int unit = number(0);
    check_no_question(where);
    const auto [open, title] = on_gui([&] { return std::pair<bool, std::string>(unit_is_open(unit), unit_title(unit)); });
    if (!open) fail_now(where + ": unit " + arg(0) + " is not open");
    const std::string shown = trim_blanks(title);
    const std::string want = trim_blanks(utf8_to_cp1252(arg(1)));
    const bool prefix = want.size() > 1 && want.back() == '*';
    const std::string head = prefix ? trim_blanks(want.substr(0, want.size() - 1)) : want;
    if (prefix ? shown.rfind(head, 0) != 0 : shown != want)
      fail_now(where + ": unit " + arg(0) + " is titled \"" + shown + "\", not \"" + want + "\"");
    say("TITLE " + arg(0) + " \"" + shown + "\"");
  } else if (s.verb == "expect-closed") {
    const int unit = number(0);
    check_no_question(where);
    if (on_gui([&] { return unit_is_open(unit); })) fail_now(where + ": unit " + arg(0) + " is open");
    say("CLOSED " + arg(0));
  } else if (s.verb == "save-dialog-png") {
    Dialog* d = innermost_dialog();
    if (!d) fail_now(where + ": no dialog is open");
    fs::path path = fs::path(arg(0)).is_absolute() ? fs::path(arg(0)) : out_dir / arg(0);
    make_folder_for(path, where);
    if (!on_gui([d, &path] { return qt::save_dialog_png(*d, path.string()); }))
      fail_now(where + ": cannot write " + path.string());
    say("SAVED " + path.string());
  } else if (s.verb == "compare") {
    fs::path a = fs::path(arg(0)).is_absolute() ? fs::path(arg(0)) : out_dir / arg(0);
    fs::path b = fs::path(arg(1)).is_absolute() ? fs::path(arg(1)) : out_dir / arg(1);
    std::string why;
    if (!files_identical(a, b, why)) fail_now(where + ": " + why);
    say("SAME " + a.string() + " " + b.string());
  } else if (s.verb == "expect-differ") {
    fs::path a = fs::path(arg(0)).is_absolute() ? fs::path(arg(0)) : out_dir / arg(0);
    fs::path b = fs::path(arg(1)).is_absolute() ? fs::path(arg(1)) : out_dir / arg(1);
    std::string why = scenario::unreadable_file(a);
    if (why.empty()) why = scenario::unreadable_file(b);
    if (!why.empty()) fail_now(where + ": " + why);
    if (files_identical(a, b, why)) fail_now(where + ": " + a.string() + " and " + b.string() + " are the same");
    say("DIFFER " + a.string() + " " + b.string());
  } else if (s.verb == "expect-file") {
    fs::path a = fs::path(arg(0)).is_absolute() ? fs::path(arg(0)) : out_dir / arg(0);
    const std::string unreadable = scenario::unreadable_file(a);
    if (!unreadable.empty()) fail_now(where + ": " + unreadable);
    std::ifstream in(a, std::ios::binary);
    if (!in) fail_now(where + ": cannot read " + a.string());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find(arg(1)) == std::string::npos) fail_now(where + ": " + a.string() + " does not hold \"" + arg(1) + "\"");
    say("FILE HOLDS " + a.string() + " \"" + arg(1) + "\"");
  } else if (s.verb == "expect-score") {
    // expect-score MIN: the sort against the recording's test spikes; fails
    // unless every unit has a cluster of its own that no other unit has as
    // its own and the mean accuracy is at least MIN.
    double least = 0;
    try {
      size_t used = 0;
      least = std::stod(arg(0), &used);
      if (used != arg(0).size() || !(least >= 0.0 && least <= 1.0)) throw std::invalid_argument(arg(0));
    } catch (...) {
      fail_now(where + ": not an accuracy from 0 to 1: " + arg(0));
    }
    SortingScore score;
    std::string why;
    if (!on_gui([&] { return score_sorting(score, why); })) fail_now(where + ": " + why);
    auto three = [](double v) {
      char b[32];
      std::snprintf(b, sizeof b, "%.3f", v);
      return std::string(b);
    };
    for (const UnitSortingScore& u : score.units)
      say("SCORE unit " + std::to_string(u.unit) + ": " + std::to_string(u.spikes) + " spikes, cluster " +
          std::to_string(u.cluster) + " of " + std::to_string(u.cluster_events) + " events holds " +
          std::to_string(u.matched) + " of them, accuracy " + three(u.accuracy));
    say("SCORE mean accuracy " + three(score.mean_accuracy) + " over " + std::to_string(score.units.size()) +
        " units");
    if (score.units_without_cluster > 0)
      fail_now(where + ": " + std::to_string(score.units_without_cluster) + " unit(s) without a cluster");
    if (score.shared_clusters > 0)
      fail_now(where + ": " + std::to_string(score.shared_clusters) + " cluster(s) the own cluster of several units");
    if (score.mean_accuracy < least)
      fail_now(where + ": mean accuracy " + three(score.mean_accuracy) + " below " + arg(0));
  } else if (s.verb == "autosave") {
    // As the idle loop's save when its interval has passed; while running
    // work holds the sorting state the save is tried again.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds(0, 60));
    for (;;) {
      StateSaveOutcome o = save_autorecover([] { run_log_write("Saving autorecover data"); });
      if (o == StateSaveOutcome::saved || o == StateSaveOutcome::nothing_loaded) break;
      if (o == StateSaveOutcome::failed) fail_now(where + ": the autosave failed");
      if (o == StateSaveOutcome::exit_begun) fail_now(where + ": the program is exiting");
      check_no_question(where);
      if (std::chrono::steady_clock::now() > deadline) fail_now(where + ": the sorting state stayed busy");
      sleep_ms(20);
    }
    say("AUTOSAVED");
  } else if (s.verb == "crash") {
    // The process ends at once: no exit sequence, the state files stay as
    // they are.
    say("CRASH");
    std::fflush(stdout);
    remove_own_program_folder();
    std::_Exit(0);
  } else if (s.verb == "sleep") {
    sleep_ms(number(0));
  } else if (s.verb == "hold-state") {
    if (g_state_holder.held()) fail_now(where + ": the state is held already");
    if (!g_state_holder.hold(std::chrono::seconds(seconds(0, 60)))) fail_now(where + ": the sorting state stayed busy");
    say("STATE HELD");
  } else if (s.verb == "release-state") {
    if (!g_state_holder.held()) fail_now(where + ": the state is not held");
    g_state_holder.release();
    say("STATE RELEASED");
  } else if (s.verb == "release-state-later") {
    if (!g_state_holder.held()) fail_now(where + ": the state is not held");
    g_state_holder.release_later(std::chrono::milliseconds(number(0)));
    say("STATE RELEASED IN " + arg(0) + " MS");
  } else if (s.verb == "release-state-when-wanted") {
    if (!g_state_holder.held()) fail_now(where + ": the state is not held");
    g_state_holder.release_when_wanted();
    say("STATE RELEASED WHEN WANTED");
  } else {
    fail_now(where + ": unknown step");
  }
}

}  // namespace

int main(int argc, char** argv) {
  platform::restart_with_passive_openmp_waits(argv);
  scenario::CommandLine line;
  std::string refused;
  if (!scenario::parse_command_line(std::vector<std::string>(argv + 1, argv + argc), line, refused)) {
    std::fprintf(stderr, "brindlewick-scenario: %s\n%s", refused.c_str(), scenario::usage_text);
    return 2;
  }
  if (line.help) {
    std::fputs(scenario::usage_text, stdout);
    return 0;
  }
  if (!scenario::check_command_line_paths(line, refused)) {
    std::fprintf(stderr, "brindlewick-scenario: %s\n", refused.c_str());
    return 2;
  }
  const fs::path script_path = line.script;
  fs::path program_dir = line.program_folder;
  const fs::path out_dir = line.out.empty() ? fs::current_path() : fs::path(line.out);
  const std::string file = line.file;
  std::ifstream in(script_path);
  if (!in) {
    std::fprintf(stderr, "brindlewick-scenario: cannot read %s\n", script_path.c_str());
    return 2;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::vector<scenario::Step> steps;
  std::string error;
  if (!scenario::parse_script(text.str(), steps, error)) {
    std::fprintf(stderr, "SCENARIO FAILED: %s\n", error.c_str());
    return 1;
  }
  if (program_dir.empty()) {
    std::error_code no_temporary;
    const fs::path temporary = fs::temp_directory_path(no_temporary);
    if (no_temporary) {
      const char* tmpdir = std::getenv("TMPDIR");
      std::fprintf(stderr, "brindlewick-scenario: no temporary folder for the program folder%s%s: %s\n",
                   tmpdir ? " (TMPDIR=" : "", tmpdir ? (std::string(tmpdir) + ")").c_str() : "",
                   no_temporary.message().c_str());
      return 2;
    }
    program_dir = temporary / ("bw_scenario_" + std::to_string(::getpid()));
    fs::remove_all(program_dir);
    g_own_program_folder = program_dir;
    run_script_in_child_process(program_dir);
  }
  std::string unmade;
  if (!scenario::make_folder(program_dir, unmade)) {
    std::fprintf(stderr, "brindlewick-scenario: cannot make the program folder %s: %s\n", program_dir.c_str(),
                 unmade.c_str());
    remove_own_program_folder();
    return 2;
  }
  set_startup_folder(program_dir.string());
  // The program folder is new for every scenario: timing the filters'
  // transforms there would add about twenty seconds to each scenario that
  // filters. Estimated plans go through the same plan file instead.
  program_filter_plan_rigour = FFTW_ESTIMATE;

  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  headless::HeadlessFrontEnd fe(&g_responder);
  g_fe = &fe;
  set_front_end(&fe);
  headless::set_failure_handler([](const std::string& what) { fail_now("unexpected question: " + what); });

  add_run_log_observer([](const std::string& line) {
    say("RUNLOG: " + line);
    press_if_logged(line);
  });
  std::atomic<bool> driver_done{false};
  // The message log is written by the program's threads: its new lines are
  // taken under the log's lock, and once more after the program has ended.
  std::thread message_printer([&] {
    int64_t seen = 0;
    auto print_new = [&] {
      int64_t lost = 0;
      std::vector<std::string> lines = message_lines_since(seen, lost);
      if (lost > 0) say("MESSAGE: (" + std::to_string(lost) + " lines left the full log before they were printed)");
      for (const std::string& l : lines) say("MESSAGE: " + l);
    };
    for (bool last = false; !last; sleep_ms(20)) {
      last = driver_done.load();
      print_new();
    }
  });

  std::thread driver([&] {
    bool started = false;
    for (auto& s : steps) {
      if (quit_requested()) fail_now("line " + std::to_string(s.line) + ": the program has already exited");
      run_step(s, out_dir, started, file);
    }
    check_no_question("end of script");
    // A state the script still holds is let go, or the program could not
    // end.
    g_state_holder.end_later_release();
    if (g_state_holder.held()) g_state_holder.release();
    if (!started) {
      start_program_thread(file);
      while (!startup_finished()) sleep_ms(10);
    }
    check_start_up_once();
    if (!quit_requested()) {
      // The script ended without exiting: close the frame as its close box
      // does (which waits while a dialog is open).
      say("CLOSE (end of script)");
      if (Dialog* d = innermost_dialog())
        fail_now("end of script: the frame's close box cannot be reached while the modal dialog " + dialog_words(*d) +
                 " is open");
      post_to_gui([] { user_close_frame(); });
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!quit_requested()) {
      check_no_question("exit");
      if (std::chrono::steady_clock::now() > deadline) fail_now("the program did not exit");
      sleep_ms(10);
    }
  });

  fe.run_loop();
  driver.join();
  stop_program_thread();
  request_workers_stop();
  if (!wait_for_workers(30000)) fail_now("workers still running after exit");
  sleep_ms(50);
  driver_done.store(true);
  message_printer.join();
  say("EXIT code " + std::to_string(quit_code()) + ", workers running: " + std::to_string(n_running_workers()));
  set_front_end(nullptr);
  remove_own_program_folder();
  return quit_code();
}
