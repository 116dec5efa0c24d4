// Storage and defaults of the HP spectrum tool's values.
#include "conditioning/spectrum_settings.h"

// Keeps the spectrum tool's settings in plain globals that one call puts back to their starting
// values.
int32_t spectrum_channel = 1;
int32_t spectrum_start_sample = 1;
float spectrum_step = 170.0f;
// An index, not a length: 2 means 1024-sample frames, so columns 170 samples apart overlap by 854.
int32_t spectrum_fft_size_index = 2;
bool spectrum_sum_channels = false;
bool spectrum_log_scaling = true;
bool spectrum_colour_scale = false;
float spectrum_gamma = 2.0f;
bool spectrum_show_spike_rate = false;
int32_t spectrum_unit = 1;
bool spectrum_sum_units = true;

// Repeats the initialisers above, so a default must be changed in both places.
void set_default_spectrum_settings() {
  spectrum_channel = 1;
  spectrum_start_sample = 1;
  spectrum_step = 170.0f;
  spectrum_fft_size_index = 2;
  spectrum_sum_channels = false;
  spectrum_log_scaling = true;
  spectrum_colour_scale = false;
  spectrum_gamma = 2.0f;
  spectrum_show_spike_rate = false;
  spectrum_unit = 1;
  spectrum_sum_units = true;
}
