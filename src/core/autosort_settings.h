// Settings of the Autosort dialog and of the Sorting strategy dialog (the
// strategy group, whose "Restore defaults" button resets it), and the
// autosort run's flags.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/workers.h"

// Autosort dialog.
extern bool autosort_skip_detection;
extern bool autosort_skip_clustering;
extern bool autosort_merge_safe_pairs;
extern bool autosort_merge_split_overlaps;
extern bool autosort_realign_after_clustering;
extern bool autosort_remove_duplicates;
extern float unused_autosort_setting_1;
extern float unused_autosort_setting_2;
extern float unused_autosort_setting_3;
extern bool autosort_active;

// Sorting strategy group (the interpolation settings are numerics').
extern float distinct_overlap_threshold;
extern float distinct_correlation_threshold;
extern float unused_strategy_setting;
// Values the work file carries that no computation reads.
extern float unused_strategy_value_1, unused_strategy_value_2, unused_strategy_value_3;
extern float unused_strategy_value_4, unused_strategy_value_5;
extern bool autosort_first_pass_option;
extern bool use_equal_numbers_for_overlap;
extern int32_t pc_point_selection;
extern int32_t pc_point_limit;
extern float realignment_window_ms;
extern bool use_multiplicative_matching;

// Controls of a running autosort, set by the Autosort dialog and read by
// its worker between split attempts: Interrupt (control 1075) and the
// "pause" check box (1212). A paused worker waits at the gate, which the
// dialog's Resume button (1077) opens (and the program's exit, which sets
// the interrupt too).
extern std::atomic<bool> autosort_interrupt;
extern std::atomic<bool> autosort_pause;
extern platform::PauseGate autosort_pause_gate;
// Defaults of the strategy group above, the template channel thresholds,
// the clustering engine's gain, merge radius and recluster count, the
// interpolation kernel (rebuilt here) and the one-cluster-per-tetrode rule;
// starting_sigma and channel_registration_cog keep their values. Called at
// start-up and by the Sorting strategy dialog's Restore defaults.
void set_sorting_strategy_defaults();
