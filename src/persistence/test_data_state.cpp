// Storage of the test data tools' state.
#include "persistence/test_data_state.h"

// Sole definitions of the header's extern variables, constant-initialised and so set before any
// dynamic initialiser runs.
bool test_spikes_loaded = false;
int32_t inject_move_steps = 0;
bool inject_add_template2 = false;
// In the header's order: spin 1028 starts at 5, 1007 at 1, the others at 0.
std::array<int32_t, 4> test_waveform_spins{0, 5, 0, 1};
bool test_waveform_random_times = false;
bool test_waveform_original_position = false;
int32_t injection_batch = 0;
int32_t noise_seed = -1;
int32_t inject_seed = -1;
int32_t inject_all_seed = -1;
