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
void recover_autosaved_state();
