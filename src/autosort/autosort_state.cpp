// Shared state and outputs of the autosort stages.
#include "autosort/autosort_state.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include "core/message_log.h"
#include "core/preferences.h"
#include "core/stage_hooks.h"
#include "core/state_lock.h"
#include "numerics/number_to_text.h"
#include "numerics/timer.h"
#include "platform/dialog.h"
#include "platform/questions.h"
#include "platform/run_log.h"
#include "platform/workers.h"

// Keeps the run state that the autosort stages and their dialog share, with the output helpers
// built on it. Progress writes go through one atomic pointer to the open dialog; while it is null
// they are dropped and a tick box yields the caller's default. Log text takes a separate path that
// needs no dialog, and the message box is the one helper that lends out the sorting state.
std::atomic<platform::Dialog*> autosort_dlg{nullptr};
std::atomic<bool> autosort_pair_stage_active{false};
std::atomic<bool> autosort_cluster_limit_hit{false};
AutosortStageSeconds autosort_stage_seconds, autosort_stage_cpu_seconds;

double autosort_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double autosort_cpu_seconds() { return double(std::clock()) / double(CLOCKS_PER_SEC); }

int64_t autosort_clock() {
  int64_t t = 0;
  time_ms(t);
  return t;
}

float elapsed_minutes(int64_t t0, bool rounded) {
  const double minutes = double(autosort_clock() - t0) / 60000.0;
  return float(std::trunc(100.0 * minutes + (rounded ? 0.5 : 0.0)) / 100.0);
}

void show_elapsed_time(int64_t t0, bool rounded) {
  set_autosort_text(id_autosort_elapsed, real_text(elapsed_minutes(t0, rounded), 6));
}

void set_autosort_text(int id, const std::string& text) {
  // The pointer is loaded once, so the null test and the call use the same value.
  if (platform::Dialog* d = autosort_dlg.load()) d->set_text(id, text);
}

void set_autosort_int(int id, int32_t value, int32_t width) { set_autosort_text(id, int_text(value, width)); }

void set_autosort_bar(int id, int32_t position) {
  if (platform::Dialog* d = autosort_dlg.load()) d->set_int(id, position);
}

int autosort_message_box(std::string_view text, std::string_view caption, int flags) {
  if (platform::workers_stop_requested()) {
    platform::run_log_write(std::string(text));
    return platform::answer_ok;
  }
  // The state stays lent until this object goes out of scope, which is after the box has been
  // answered; the caller then holds it again.
  LentSortingState lent;
  return platform::message_box(text, caption, flags);
}

bool autosort_box_ticked(int id, bool otherwise) {
  if (platform::Dialog* d = autosort_dlg.load()) return d->get_logical(id);
  return otherwise;
}

void log_file_line(std::string_view text) {
  if (save_log_file && log_file_open.load()) write_log_file_line(text);
}

void log_message(std::string_view text) {
  add_log_line(text);
  log_file_line(text);
}

void install_autosort_dialog_text_hook() {
  sorting_hooks.set_autosort_dialog_text = [](int id, const std::string& text) { set_autosort_text(id, text); };
}
