// The restart file (bw_restart.sav, written at exit on request) and the
// autorecover file (bw_autorecover.sav, written while idle) in
// program_folder, as start-up finds and offers them.
#pragma once

#include <string>

void restart_file_exists(bool& exists);
// Deletes a left-over bw_autorecover.tmp first.
void autorecover_file_exists(bool& exists);
void delete_restart_file();
void delete_autorecover_file();
// The recording path at the start of a state file (after its 24-byte
// header); false, with the reason, when the file cannot be opened or read.
// A file that ends before the path does gives the part it holds (nothing
// when it ends inside the header), and `why` then says where it ends.
bool read_state_path(const std::string& file, std::string& path, std::string& why);
// Restores the saved state; ok false when it could not be restored. A
// restore that fails says why and keeps the state files for the next
// start (state_files.h).
void restart_saved_state(bool& ok);
// Restores the autorecover file's state; true when its recording was
// opened (whether the state could then be read is said in the messages).
bool recover_autosaved_state();
// Lets the reader thread read a saved state on top of the recording it
// has read (start-up calls this).
void install_work_file_steps();
