// The preference flags of the Preferences dialog (kept in the preferences
// file) and the program-wide switches that follow from them.
#pragma once

#include <cstdint>

extern bool sticky_parameters;        // read the parameter file at start
extern bool multi_threaded;           // parallel loops on all processors
extern bool inner_threads_allowed;    // nested parallel loops allowed
extern bool save_log_file;            // keep a .log file beside the recording
extern bool verbose_run_log;
extern bool autoscale_voltage_and_positions;
extern float autosave_interval;       // minutes between autorecover saves
extern bool tell_new_cluster;         // tell the user when a cluster is made by hand
