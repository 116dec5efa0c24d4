// The state files written for the next run: the autorecover file, saved
// periodically while idle, and the restart file, saved at exit on request.
// Both hold the whole sorting state in the work-file format.
#pragma once

void save_autorecover();
void save_restart_state();
