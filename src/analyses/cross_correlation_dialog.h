// The Cross-correlate spike trains dialog (Review > Auto/cross-correlation,
// or a double click in the correlogram window 47): two units and a bin
// width chosen by typing, up-down controls or trackbars; every change
// recomputes their correlogram and redraws it in window 47. The dialog
// works on the shared pair n_template1, n_template2 and makes each unit it
// changes the current cluster; the bin width goes into
// correlogram_binwidth at once.
#pragma once

#include <cstdint>

// Control ids of dialog 158.
enum CrossCorrelationControl : int {
  id_cc_first_unit_edit = 1009,
  id_cc_first_unit_spin = 1007,
  id_cc_second_unit_edit = 1030,
  id_cc_second_unit_spin = 1011,
  id_cc_first_spikes = 1004,
  id_cc_second_spikes = 1005,
  id_cc_binwidth_edit = 1035,
  id_cc_binwidth_spin = 1036,
  id_cc_binwidth_trackbar = 1063,
  id_cc_first_unit_trackbar = 1021,
  id_cc_second_unit_trackbar = 1061,
  id_cc_autocorrelation_trackbar = 1000,
  id_cc_print_values = 1014,
};

// Bin-width positions 1..250: with s = sampling_frequency div 1000 samples
// per ms, position p < s is p samples (p / s ms) and p >= s is p − s + 1
// whole ms.
float binwidth_of_position(int32_t p);
// The position of a width: trunc(w·rate / 1000) below 1 ms, trunc(w + s) − 1
// from 1 ms on (a whole number of ms comes back unchanged).
int32_t position_of_binwidth(float w);
// A width as the dialog shows it: rounded to three decimals, 6 characters.
float rounded_binwidth(float w);

void cross_correlation_dialog();
// Print values: the first unit's autocorrelogram, bins −20..20, to the run
// log ("Time (ms)  Count (spikes)", then F9.2 lag and I6 count per line).
void cc_print_values();
// The same for unit k.
void cc_print_values(int32_t k);
