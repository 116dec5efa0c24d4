// Temporary stand-ins until the shell state (settings, defaults, settings
// files, menus, recording model) provides these.
#include "shell/startup_services.h"

float autosave_interval = 5.0f;
bool sticky_parameters = true;
bool save_log_file = false;

void init_method_name_tables() {}
void set_default_display_prefs() {}
void set_default_parameters() {}
void set_sorting_strategy_defaults() {}
void read_prefs_file(bool& prefs_file_missing) { prefs_file_missing = true; }
void read_parameters_file() {}
void save_parameters_file() {}
void save_prefs_file() {}
void setup_menus() {}
