// The restart file (bw_restart.sav, written at exit on request) and the
// autorecover file (bw_autorecover.sav, written while idle) in
// program_folder, as start-up finds and offers them.
#pragma once

void restart_file_exists(bool& exists);
// Deletes a left-over bw_autorecover.tmp first.
void autorecover_file_exists(bool& exists);
void delete_restart_file();
void delete_autorecover_file();
// Restores the saved state; ok false when it could not be restored.
void restart_saved_state(bool& ok);
// Restores the autorecover file's state; true when its recording was
// opened (whether the state could then be read is said in the messages).
bool recover_autosaved_state();
// Lets the reader thread read a saved state on top of the recording it
// has read (start-up calls this).
void install_work_file_steps();
