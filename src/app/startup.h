// Start-up, the idle loop with its periodic autosave, and the exit
// sequence. The program thread runs start-up and then idles; the GUI thread
// runs the exit sequence when the frame is closed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "core/program_state.h"

// Number of logical processors, as the banner and the cluster limit use it.
void count_processors(int32_t& n);

// Start-up in full, or only as far as the check that every hook table
// member and menu command has its routine (brindlewick --check-start-up):
// no recording opened, no saved state offered, the restart and autorecover
// files left as they are, and no idle loop after it.
enum class StartUpMode { full, check_only };

// The whole start-up sequence (program thread), given the command-line
// argument ("" for none).
void run_startup(const std::string& command_line_file, StartUpMode mode = StartUpMode::full);

// One pass decision of the idle loop: given the time stamp of the last save
// t0 and the current time t (whole seconds), true when an autosave is due.
bool autosave_due(int64_t t0, int64_t t, float interval_minutes);
// The idle loop; returns when stop is set (program exit). Each pass says a
// template memory shortage that no command has said, and saves the
// autorecover file when due. `clock` gives whole seconds, `sleep_ms`
// waits; both injectable for tests.
void run_idle_loop(const std::atomic<bool>& stop, const std::function<int64_t()>& clock,
                   const std::function<void(int)>& sleep_ms);

// Starts the program thread (start-up, then the idle loop); join with
// stop_program_thread at exit.
void start_program_thread(const std::string& command_line_file, StartUpMode mode = StartUpMode::full);
void stop_program_thread();
bool startup_finished();

// File > "E&xit": the exit sequence of the close box, except that the
// restart file is deleted once the exit goes on (past the question), unless
// this run keeps it for the next start (state_files.h).
void exit_program();
// The exit sequence (the frame's close request). With a recording in
// memory it first asks "Save program state for next time?" (Yes, No,
// Cancel); Cancel, Escape or the close box return to the program. Yes
// replaces the restart file; No, or nothing in memory, leaves an earlier
// one as it is. Asked for while start-up runs (this one or File > Exit),
// it follows once start-up has finished, with the state start-up leaves.
void run_exit_sequence();
// Asks every running worker to stop at its next step boundary (the exit;
// wait for them with platform::wait_until_workers_end).
void stop_running_work();
// That question, with what Yes would replace when a restart file is kept.
std::string save_state_question();
// The exit's first part alone, with the program going on (no menu calls
// it): the same question (Cancel changes nothing), a running autosave
// finished and the workers stopped, the restart and autorecover files
// brought up to date as at exit; then autosaves and workers are allowed
// again.
void exit_sequence_without_quit();
