// What start-up, the idle loop and the exit sequence call of the rest of the
// shell and of other subsystems. Each routine is defined by its owner; the
// declarations here must match the owners' headers.
#pragma once

#include <cstdint>
#include <string>

#include "shell/recording_model.h"
#include "shell/default_settings.h"
#include "shell/frame_menus.h"
#include "shell/initial_values.h"
#include "shell/preferences.h"
#include "shell/settings_files.h"

// Settings and recording model (shell).
extern float autosave_interval;     // minutes between autorecover saves
extern bool sticky_parameters;      // read the parameter file at start
extern bool save_log_file;          // keep a .log file beside the recording
extern int32_t n_samples;           // samples per channel in memory; 0 = nothing loaded
extern std::string recording_file_path;

void init_method_name_tables();
void set_default_display_prefs();
void set_default_parameters();
void set_sorting_strategy_defaults();
void read_prefs_file(bool& prefs_file_missing);
void read_parameters_file();
void save_parameters_file();
void save_prefs_file();
void setup_menus();

// Numerics.
void make_sinc_kernel();
