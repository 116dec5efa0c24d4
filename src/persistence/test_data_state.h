// State of the test data tools: whether the recording in memory carries
// ground-truth test spikes, and the values of the Make test waveform dialog.
#pragma once

#include <array>
#include <cstdint>

extern bool test_spikes_loaded;
extern int32_t inject_move_steps;
extern bool inject_add_template2;
// Spins 1058, 1028, 1026, 1007 and check boxes 1001 "random times",
// 1033 "Original position" of the Make test waveform dialog.
extern std::array<int32_t, 4> test_waveform_spins;
extern bool test_waveform_random_times;
extern bool test_waveform_original_position;
// Generator state kept between presses of the Make test waveform dialog:
// the injection runs since the last Make (the unit number recorded for a
// run's ground-truth spikes is this count after the run's own increment)
// and the private seeds of Make, Inject and Inject all (-1 at start-up: the
// generator sets itself up on first use; never reset, so each press
// continues its sequence). Template 2's cluster is the shared n_template2.
extern int32_t injection_batch;
extern int32_t noise_seed;
extern int32_t inject_seed;
extern int32_t inject_all_seed;
