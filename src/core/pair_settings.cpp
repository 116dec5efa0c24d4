// Storage of the pair-comparison settings.
#include "core/pair_settings.h"

// Holds the pair-comparison settings as plain globals with their starting values; the pair under
// review starts as clusters 1 and 2.
int32_t match_method = 3;
int32_t pair_search_order = 1;
bool show_pair_waveforms = true;
bool show_error_bars = true;
bool show_correlograms = false;
bool pair_shift_alignment = true;
float unused_pair_setting = 2.5f;
bool unused_flag_1 = false, unused_flag_2 = false, unused_flag_3 = false;
bool unused_flag_7 = false;
int32_t n_template1 = 1, n_template2 = 2;
int32_t pair_display_order = 1;
