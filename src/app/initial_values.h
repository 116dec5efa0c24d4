// The first initialisation step of a run: the program folder, the kernel
// and name tables, the initial values of the state that has no default
// routine, and empty per-cluster, per-event and per-pair arrays.
#pragma once

#include "core/program_state.h"

// Runs once at start, before the defaults and the settings files.
void init_method_name_tables();
// The initial values alone (step 4 of the start-up initialisation).
void assign_initial_values();
