// The state files written for the next run, in the program folder: the
// autorecover file (bw_autorecover.sav), saved periodically while idle so
// that a crash loses little, and the restart file (bw_restart.sav), saved
// at exit when the user asks. Both are version-8 work files, written
// through the work-file writer (complete or not at all: a failed save
// leaves the previous file as it was).
//
// The autosave never waits for the sorting state: when running work holds
// the state lock it gives up and the idle loop tries again at its next
// pass. Once the exit has begun no autosave starts, and the exit waits for
// one in progress (stop_autosaves).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

enum class StateSaveOutcome {
  saved,
  nothing_loaded,  // no recording in memory: nothing written
  busy,            // running work holds the sorting state: try again later
  failed,          // the write failed (logged); the old file stays
  exit_begun,      // the program is exiting: no autosave starts
};

// The autosave. `before_write` runs once the save has the state (the idle
// loop writes its "Saving autorecover data" line there).
StateSaveOutcome save_autorecover(const std::function<void()>& before_write = {});
// The restart file at exit. False when it could not be written (logged
// with "Failed to save file "; error says why); the previous restart file
// then stays.
bool save_restart_state();
bool save_restart_state(std::string& error);

// The self-test of template alignment on the state of the restart file:
// the file is read, every cluster aligned, the file read again and aligned
// again, and the run log says "thread difference for N events" or "no
// thread difference". -1 (with the reason in the run log) when the file
// cannot be read onto the recording in memory. Nothing calls it.
int32_t restart_state_alignment_self_test();

// The state files of an earlier run that a restore of this run could not
// bring back are kept for the next start: the exit neither deletes them
// nor, unasked, writes over them. Only a file that exists is kept;
// restart_failed tells whether the restore that failed was that of the
// restart file (else of the autorecover file). A kept autorecover file
// stops being kept once an autosave of this run has replaced it.
void keep_state_files_for_next_start(bool restart_failed);
// The restart file, when there is one, is kept for the next start: start-up
// did not offer it (a recording was named on the command line).
void keep_restart_file_for_next_start();
bool restart_file_kept();
bool autorecover_file_kept();
// True when the kept restart file is one whose restore failed in this run.
bool kept_restart_file_failed();
// Forgets what was kept (start-up; tests).
void forget_kept_state_files();

// From now on no autosave starts; returns once a save in progress ended.
void stop_autosaves();
// Autosaves may run again (start-up; tests).
void allow_autosaves();
