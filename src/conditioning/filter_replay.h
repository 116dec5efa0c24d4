// Filter-history replay: when a saved state is restored, the recording is
// read again raw from its file, and repeat_previous_filtering applies the
// recorded steps once more, in their recorded order and with their recorded
// parameters, so that the samples become those the state was saved with.
// It runs in the reader thread while the Messages dialog shows progress.
#pragma once

#include "conditioning/block_filter.h"

// Replays entries 1..n_filter_history; leaves the history unchanged. Sets
// high_pass_f0 / high_pass_poles (codes 5, -5), spatial_smooth_radius
// (code 3 with a recorded radius), phase_correct_f0 (code 7 with a recorded
// corner) and phase_shift_per_decade (code 7), compress_75pc_point
// (code 8) from the entries. An entry whose code is not in the table is
// skipped; an entry whose parameters make no filter is skipped with a line.
// From entry first_step on, when the recording file read holds the
// entries before it already (an export wrote the record with them).
void repeat_previous_filtering(const ProgressBar& bar, int32_t first_step = 1);
// The pole count of a Butterworth entry from its recorded real: the whole
// part, 1 up to the largest 32-bit count (counts above 2^24 are recorded
// to the nearest real, the largest as 2^31); 0 when the real holds no such
// count (the step is then refused).
int32_t recorded_poles(float p2);
// Its progress total: 100 for codes 2 and 3, n_channels for -5, 1, 4, 5,
// 6, 7 and 8, twice that for 9.
int32_t filter_history_progress_total(int32_t first_step = 1);

// A thread body that replays the history with the Messages dialog's
// progress bar (control 1045); nothing starts it.
void repeat_filtering_thread();

// Lets the reader thread replay the history after a restored state, with
// the Messages dialog's progress bar (start-up calls this).
void install_filter_replay_step();
