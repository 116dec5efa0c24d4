// Unit amplitude measure files of the amplitude tool: each unit's amplitude
// histogram and the histogram of its deviations from its template, with the
// Gaussian, shoulder and flank measures of the channel files, beside the
// unit's size, height, drift and interval measures; and a file that repeats
// each channel's noise measures beside those of every selected unit centred
// on it. A unit is selected with a drift index below 1, more than 2000
// events and an S/N above 1.5.
#pragma once

#include <cstdint>

// True when unit k passes the selection (drift index k_d, already computed).
bool unit_selected_for_measures(int32_t k, float k_d);

// "unit_noise_measures.dat" beside the recording, one line per unit.
void export_unit_noise_measures();
// "_tdm.dat": one line per selected unit.
void export_template_deviation_measures(float scale);
// "_tfr.dat": one line per flank bin of at least 10 counts of each selected unit.
void export_template_flank_residuals();
// "_mcu.dat": channel and unit measures side by side; nothing without clusters.
void export_matched_channel_units(int32_t sample_step);
// Brings cluster_snr of every cluster up to date from its template (the
// S/N the selection reads); current_cluster is kept.
void refresh_cluster_snrs();
