// Start-up, the idle loop and the exit sequence. The program thread runs
// the start-up steps in their fixed order (floating-point mode, frame
// measurements, run log and banner, defaults, settings files, menus, then
// the command-line recording or the offer of a saved state) and then idles,
// saving the state for crash recovery every autosave_interval minutes. The
// GUI thread runs the exit sequence when the frame is closed.
#include "app/startup.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "conditioning/filter_plans.h"
#include "graphics/dialog_windows.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "numerics/number_to_text.h"
#include "numerics/timer.h"
#include "persistence/state_files.h"
#include "platform/platform.h"
#include "resources.h"
#include "core/autosort_settings.h"
#include "core/message_log.h"
#include "core/recording_paths.h"
#include "core/written_recording.h"
#include "numerics/fixed_text.h"
#include "detection/detection_run.h"
#include "app/open_recording.h"
#include "app/restart_recovery.h"
#include "app/default_settings.h"
#include "app/frame_menus.h"
#include "app/hook_tables.h"
#include "app/recent_files.h"
#include "core/stage_hooks.h"
#include "app/initial_values.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "app/settings_files.h"
#include "numerics/sinc_interpolation.h"



namespace {
std::thread g_program_thread;
std::atomic<bool> g_stop_idle{false};
std::atomic<bool> g_startup_finished{false};
// Start-up is under way: an exit asked for meanwhile (the frame's close
// box, File > Exit once the menus are up) waits for its end, so that it
// asks about, keeps and deletes the state as start-up leaves it (the
// recording named opened, the restart file kept for the next start).
std::atomic<bool> g_startup_running{false};
// That exit: 0 none, 1 the close box, 2 File > Exit.
std::atomic<int> g_exit_waiting{0};
void exit_sequence(bool file_exit);

// The end of start-up: an exit that waited for it follows on the GUI thread.
void finish_startup() {
  g_startup_finished.store(true);
  g_startup_running.store(false);
  if (const int waiting = g_exit_waiting.exchange(0); waiting != 0)
    platform::post_to_gui([file_exit = waiting == 2] { exit_sequence(file_exit); });
}

// The name as given: a blank at its end is part of it ("b.tsf " is not
// "b.tsf"; the open refuses such a name with its reason).
bool command_line_file_exists(const std::string& name) {
  std::error_code ec;
  return !name.empty() && std::filesystem::is_regular_file(name, ec);
}

bool ask_to_recover() {
  return platform::message_box("Recover information from previous run?", "Brindlewick crash recovery",
                               platform::mb_yes_no | platform::mb_icon_question) == platform::answer_yes;
}
}  // namespace

void count_processors(int32_t& n) { n = platform::processor_count(); }

void run_startup(const std::string& command_line_file, StartUpMode mode) {
  g_startup_running.store(true);
  // 1. Denormal results and operands count as zero in this thread and in
  // its OpenMP team; workers set the same for themselves.
  platform::set_denormals_zero();
  platform::set_openmp_thread_limit(platform::processor_count());
  platform::set_openmp_denormals_zero();
  // 2. (Saves and reads of the state are ordered by the sorting-state
  // lock; autosaves are allowed from here on.)
  allow_autosaves();
  forget_kept_state_files();
  log_file_open.store(false);
  // 3. Dialog templates and string table; the millisecond timer.
  resources::register_dialog_templates();
  // Every stage's routines into the hook tables through which lower stages
  // call up (the check at the end of start-up says if one is missing).
  install_hook_tables();
  // The windows a dialog works with are laid out beside it while it is open.
  install_dialog_window_arrangement();
  // A worker that fails says so in the Messages dialog; the program goes on.
  platform::set_worker_failure_reporter(
      [](const std::string& name, const std::string& what) { add_message("The " + name + " stopped: " + what); });
  init_timer_frequency();
  // 4-6. The frame's client area, less the toolbar.
  window_layout.toolbar_height = 28;
  int cw = 0, ch = 0;
  platform::frame_client_size(cw, ch);
  window_layout.client_width = cw;
  window_layout.client_height = ch - window_layout.toolbar_height;
  window_layout.runlog_win_height = window_layout.client_height - 32;
  window_layout.runlog_win_x = 0;
  window_layout.runlog_win_y = 0;
  platform::set_close_handler(run_exit_sequence);
  // 7.
  restart_file_name = "bw_restart.sav";
  autorecover_file_name = "bw_autorecover.sav";
  // 8.
  open_run_log_window();
  // 9. Banner, with the processor count right-justified in 3 characters.
  int32_t n = 0;
  count_processors(n);
  max_clusters = 4000 - n;
  char count[3];
  int_to_text(n, count, 3);
  platform::run_log_write(std::string("This is Brindlewick version ") + program_version + " " + "  working with " +
                          std::string(count, 3) + "  cpus");
  // 10-12. Defaults, then the settings files.
  init_method_name_tables();  // captures program_folder
  // Said once here when nothing can be kept in the program folder.
  check_program_folder_writable();
  // Files that a writer killed in the middle of a save left behind.
  platform::remove_leftover_temporaries(program_folder);
  set_default_display_prefs();
  set_default_parameters();
  set_sorting_strategy_defaults();
  bool prefs_file_missing = false;
  read_prefs_file(prefs_file_missing);
  if (prefs_file_missing) compute_window_layout();
  if (sticky_parameters) read_parameters_file();
  // The filters' transform plans: timed once per computer, then rebuilt
  // from the file on every run (the same plans give the same samples).
  use_filter_plan_file(program_file(filter_plans_file_name), program_filter_plan_rigour);
  // 13.
  make_sinc_kernel();
  init_graph_defaults();
  setup_menus();
  // A hook table member or a menu command without its routine is a fault
  // of the program: said in the run log and the Messages dialog.
  check_startup();
  // A check of the start-up ends here: it asks nothing, opens nothing and
  // leaves the restart and autorecover files as they are.
  if (mode == StartUpMode::check_only) {
    finish_startup();
    return;
  }
  // 14. A recording named on the command line. When a run before this one
  // did not end normally, its state is offered first: opening the named
  // recording and saving at once would write over it.
  recovering_autosave.store(false);
  resuming_restart.store(false);
  if (command_line_file_exists(command_line_file)) {
    bool recovered = false;
    bool recover = false;
    autorecover_file_exists(recover);
    if (recover && ask_to_recover()) {
      recovering_autosave.store(true);
      recovered = recover_autosaved_state();
      if (recovered) {
        const std::string line = "The recording named on the command line was not opened: " + command_line_file +
                                 " (the recovered state was taken in its place)";
        add_message(line);
        platform::run_log_write(line);
      }
    }
    if (!recovered) {
      bool exists = false;
      open_recording_file(command_line_file, exists);
      // The state of the crashed run stays until the next periodic save
      // when its recovery was asked for and could not be done.
      if (!recover) save_autorecover();
    }
    // A state saved for next time was not offered in this start: it stays
    // for the next one, whatever this run's exit is asked.
    keep_restart_file_for_next_start();
  } else {
    // A name that is no file is said (or logged) and counts as no name.
    bool exists = false;
    open_recording_file(command_line_file, exists);
    // 15. A state saved for this start.
    bool restart = false;
    restart_file_exists(restart);
    if (restart) {
      int answer = platform::message_box("Resume previous state?", "Brindlewick",
                                         platform::mb_yes_no | platform::mb_icon_question);
      if (answer == platform::answer_yes) {
        recovering_autosave.store(false);
        resuming_restart.store(true);
        bool ok = false;
        restart_saved_state(ok);
        if (ok) delete_restart_file();
      } else {
        delete_restart_file();
      }
    } else {
      // 16. The state of a run that did not end normally.
      bool recover = false;
      autorecover_file_exists(recover);
      if (recover && ask_to_recover()) {
        recovering_autosave.store(true);
        resuming_restart.store(false);
        recover_autosaved_state();
      }
    }
  }
  // 17.
  recovering_autosave.store(false);
  resuming_restart.store(false);
  finish_startup();
}

bool autosave_due(int64_t t0, int64_t t, float interval_minutes) {
  float elapsed = float(t - t0) / 60.0f;
  return !(elapsed < interval_minutes);
}

void run_idle_loop(const std::atomic<bool>& stop, const std::function<int64_t()>& clock,
                   const std::function<void(int)>& sleep_ms) {
  int64_t t0 = clock();
  while (!stop.load()) {
    int64_t t = clock();
    sleep_ms(500);
    if (stop.load()) break;
    // A template that a build could not give memory is said here when the
    // command that built it did not say it already.
    if (take_template_memory_shortage()) report_template_memory_shortage();
    if (!autosave_due(t0, t, autosave_interval)) continue;
    StateSaveOutcome outcome = save_autorecover([] { platform::run_log_write("Saving autorecover data"); });
    // While running work holds the sorting state the save waits for the
    // next pass; otherwise the next save is due an interval later.
    if (outcome != StateSaveOutcome::busy) t0 = t;
  }
}

void start_program_thread(const std::string& command_line_file, StartUpMode mode) {
  g_stop_idle.store(false);
  g_startup_finished.store(false);
  g_program_thread = std::thread([command_line_file, mode] {
    run_startup(command_line_file, mode);
    // A check ends without autosaves.
    if (mode == StartUpMode::check_only) return;
    run_idle_loop(
        g_stop_idle, [] { return platform::wall_clock_seconds(); },
        [](int ms) {
          // Sleep in short steps so that exit is not held up.
          for (int waited = 0; waited < ms && !g_stop_idle.load(); waited += 50) platform::sleep_ms(50);
        });
  });
}

void stop_program_thread() {
  g_stop_idle.store(true);
  if (g_program_thread.joinable()) g_program_thread.join();
}

bool startup_finished() { return g_startup_finished.load(); }

void exit_program() {
  platform::run_on_gui([] { exit_sequence(true); });
}

namespace {

// What the autorecover file that an exit without a restart file leaves
// holds, said truly: the state of this recording (kept as the way out),
// of another recording an autosave of this run or an earlier one left
// (which keeps nothing of this sort), or nothing that can be read.
std::string autorecover_file_statement() {
  const std::string file = program_file(autorecover_file_name);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec))
    return "There is no autorecover file: exiting now loses the sorting state.";
  std::string path, why;
  if (!read_state_path(file, path, why) || path.empty())
    return "The autorecover file " + autorecover_file_name + " is kept, but " +
           (why.empty() ? std::string("it names no recording") : why) +
           ": it keeps nothing of this sort, and exiting now loses the sorting state.";
  const std::string here = unpadded_text(recording_file_path);
  if (same_recording_file(path, here))
    return "The autorecover file " + autorecover_file_name + " of the last autosave is kept: it holds this recording, " +
           path + "; the next start offers to recover from it (without the changes made since that autosave).";
  return "The autorecover file " + autorecover_file_name + " holds another recording, " + path +
         ", from an earlier autosave: it keeps nothing of the sort of this recording, " + here +
         ", and exiting now loses that sort (the next start offers to recover the other recording's state).";
}

// The restart file could not be written (a full disk, say): says what is
// true of the autorecover file and asks whether to exit all the same.
bool exit_without_saved_state(const std::string& error) {
  std::string text = "Failed to save file " + restart_file_name + "\n" + error + "\n\n" + autorecover_file_statement();
  // Only what can keep the work is offered: a work file cannot hold a
  // recording path longer than its field, or one it gives back as another
  // (a name ending in a blank); an export to a path it keeps makes that
  // file the recording.
  switch (recording_path_not_kept().fault) {
    case SavedPathFault::none:
      text += "\n\nExit anyway? No returns to the program, where File > Save work file can keep the work elsewhere.";
      break;
    case SavedPathFault::too_long:
      text += "\n\nExit anyway? No returns to the program, where an export to a path of " +
              std::to_string(max_saved_path_length) + " characters or less keeps the sort.";
      break;
    case SavedPathFault::ends_in_blank:
      text += "\n\nExit anyway? No returns to the program, where an export to a name that does not end in a blank "
              "keeps the sort.";
      break;
    case SavedPathFault::holds_nul:
      text += "\n\nExit anyway? No returns to the program, where an export to a path without a NUL keeps the sort.";
      break;
  }
  return platform::message_box(text, "Exit Brindlewick", platform::mb_yes_no | platform::mb_icon_warning) ==
         platform::answer_yes;
}

}  // namespace

void stop_running_work() {
  // The flags the long workers poll first, then the platform's stop flag,
  // which the others poll and which opens a paused worker's gate: a worker
  // let through finds its own flag set.
  autosort_interrupt.store(true);
  interrupt_requested = true;
  platform::request_workers_stop();
}

std::string save_state_question() {
  std::string question = "Save program state for next time?";
  std::error_code ec;
  if (restart_file_kept() && std::filesystem::is_regular_file(program_file(restart_file_name), ec))
    question += "\nThis replaces the earlier state kept in " + restart_file_name +
                (kept_restart_file_failed() ? ", which could not be restored." : ".");
  // A recording a restart cannot read (a test-data import's text file):
  // what keeps the work instead, before Yes saves a state that cannot come
  // back.
  if (const std::string why = restart_cannot_reopen_recording(); !why.empty())
    question += "\n\n" + why + " Cancel returns to the program.";
  return question;
}

namespace {

// "Save program state for next time?" when a recording is in memory (No
// when there is none): Yes, No or Cancel.
int ask_save_state() {
  if (n_samples <= 0) return platform::answer_no;
  return platform::message_box(save_state_question(), "Exit Brindlewick",
                               platform::mb_yes_no_cancel | platform::mb_icon_question);
}

// The exit's steps after the question: autosaves and workers stopped, the
// state saved for next time when the answer was Yes, the state files
// brought up to date. False when the state could not be saved and the user
// went back to the program (autosaves and workers are then allowed again).
// With drop_old_restart (File > Exit) the restart file the run found goes
// once the exit is certain, unless a new one has replaced it: a failed save
// that sends the user back keeps it.
bool settle_state_for_exit(int answer, bool drop_old_restart) {
  // 1. No autosave starts from now on; one in progress finishes first.
  stop_autosaves();
  // 2. Running work is asked to stop and waited for, however long its
  // present step takes: each worker ends at its next step boundary with
  // the state whole, so that the state saved for next time is not in the
  // middle of a change and no worker outlives the program.
  stop_running_work();
  if (platform::n_running_workers() > 0) platform::run_log_write("Waiting for running work to stop ...");
  platform::wait_until_workers_end();
  // 3-4. Yes writes a new restart file over the old one; No, or nothing in
  // memory, leaves the restart file as it is (File > Exit deletes it). Only
  // then does the autorecover file go, and it stays when the restart file
  // could not be written, or when a restore of this run could not bring it
  // back.
  bool restart_saved = true;
  if (answer == platform::answer_yes) {
    std::string error;
    restart_saved = save_restart_state(error);
    if (!restart_saved && !exit_without_saved_state(error)) {
      // Back to the program: nothing is lost, and the exit can be tried
      // again once there is room (or the work saved elsewhere).
      allow_autosaves();
      platform::reset_workers_stop();
      return false;
    }
  }
  if (drop_old_restart && !(answer == platform::answer_yes && restart_saved)) delete_restart_file();
  if (restart_saved && !autorecover_file_kept()) delete_autorecover_file();
  return true;
}

}  // namespace

void exit_sequence_without_quit() {
  const int answer = ask_save_state();
  if (answer == platform::answer_cancel || !settle_state_for_exit(answer, false)) return;
  // The program goes on: autosaves and workers may start again.
  allow_autosaves();
  platform::reset_workers_stop();
}

void run_exit_sequence() { exit_sequence(false); }

namespace {

// The exit of the close box (file_exit false) and of File > Exit. The
// question comes first: Cancel (Escape, the close box) returns to the
// program as it was, running work and autosaves included. Going on, File >
// Exit deletes the restart file unless a new one replaces it or it is one
// this run has kept for the next start (not offered, or not restored); the
// close box leaves it, so an older state survives a No.
void exit_sequence(bool file_exit) {
  if (g_startup_running.load()) {
    g_exit_waiting.store(file_exit ? 2 : 1);
    // Start-up may have ended meanwhile: the exit is then taken here.
    if (g_startup_running.load() || g_exit_waiting.exchange(0) == 0) {
      platform::run_log_write("The program is still starting: the exit follows once start-up has finished");
      return;
    }
  }
  const int answer = ask_save_state();
  if (answer == platform::answer_cancel) return;
  if (!settle_state_for_exit(answer, file_exit && !restart_file_kept())) return;
  // 7.
  if (save_log_file && log_file_open.load()) close_log_file();
  // 8-9.
  save_window_positions();
  save_parameters_file();
  save_prefs_file();
  // 10.
  platform::quit(0);
}

}  // namespace
