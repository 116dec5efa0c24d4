// Start-up, the idle loop with its periodic autosave, and the exit
// sequence. The program thread runs start-up and then idles; the GUI thread
// runs the exit sequence when the frame is closed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

extern std::string program_folder;        // where settings and state files live
extern std::string restart_file_name;     // "bw_restart.sav"
extern std::string autorecover_file_name; // "bw_autorecover.sav"
extern int32_t max_clusters;              // 4000 minus the processor count
extern std::atomic<bool> saving_state;    // an autorecover or restart save is writing
extern std::atomic<bool> work_file_busy;  // a work file is being read or written
extern std::atomic<bool> recovering_autosave;
extern std::atomic<bool> resuming_restart;

// Number of logical processors, as the banner and the cluster limit use it.
void count_processors(int32_t& n);
// Path of a file in program_folder.
std::string program_file(const std::string& bare_name);

// The whole start-up sequence (program thread), given the command-line
// argument ("" for none).
void run_startup(const std::string& command_line_file);

// One pass decision of the idle loop: given the time stamp of the last save
// t0 and the current time t (whole seconds), true when an autosave is due.
bool autosave_due(int64_t t0, int64_t t, float interval_minutes);
// The idle loop; returns when stop is set (program exit). `clock` gives
// whole seconds, `sleep_ms` waits; both injectable for tests.
void run_idle_loop(const std::atomic<bool>& stop, const std::function<int64_t()>& clock,
                   const std::function<void(int)>& sleep_ms);

// Starts the program thread (start-up, then the idle loop); join with
// stop_program_thread at exit.
void start_program_thread(const std::string& command_line_file);
void stop_program_thread();
bool startup_finished();

// File > "E&xit": deletes the restart file, then closes the frame.
void exit_program();
// The exit sequence (the frame's close request).
void run_exit_sequence();
