// The preference flags of the Preferences dialog and the program-wide
// switches that follow from them (see preferences.h). Their defaults are
// assigned again by the default-settings routine at start-up.
#include "core/preferences.h"

bool sticky_parameters = true;
bool multi_threaded = true;
bool inner_threads_allowed = true;
bool save_log_file = false;
bool verbose_run_log = false;
bool autoscale_voltage_and_positions = true;
float autosave_interval = 5.0f;
bool tell_new_cluster = true;
