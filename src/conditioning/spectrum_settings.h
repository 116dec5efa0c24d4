// Values of the HP spectrum tool (development layout): set to their
// defaults at start-up, kept for the run, never saved.
#pragma once

#include <cstdint>

extern int32_t spectrum_channel;         // channel shown, 1..n_channels
extern int32_t spectrum_start_sample;    // first sample of column 1, at least 1
extern float spectrum_step;              // samples between columns
extern int32_t spectrum_fft_size_index;  // 1..4: frames of 512, 1024, 2048, 4096 samples
extern bool spectrum_sum_channels;       // the sum over every channel instead of one
extern bool spectrum_log_scaling;        // natural logarithm before scaling
extern bool spectrum_colour_scale;       // colour table instead of grey
extern float spectrum_gamma;             // display gamma, 1.0..5.95
extern bool spectrum_show_spike_rate;    // the spike-rate trace
extern int32_t spectrum_unit;            // unit counted by the trace
extern bool spectrum_sum_units;          // count every unit's events

// The defaults above, as at start-up.
void set_default_spectrum_settings();
