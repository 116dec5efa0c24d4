// The Make test waveform dialog (development layout, Export menu): the
// control panel of the test-waveform generator. It makes background noise
// on the electrode layout in memory, injects scaled cluster templates at
// known times, scores a detection against the recorded spikes, masks the
// record around or between events, plots the noise autocorrelation and
// saves the result as a test-spike file.
#pragma once

#include <cstdint>

#include "platform/dialog.h"

constexpr int id_tw_noise_spin = 1049;
constexpr int id_tw_duration_spin = 1036;
constexpr int id_tw_make = 1077;
constexpr int id_tw_template1_spin = 1007;
constexpr int id_tw_template1_pp = 1005;
constexpr int id_tw_template1_channel = 1030;
constexpr int id_tw_scale1_spin = 1011;
constexpr int id_tw_scaled1 = 1060;
constexpr int id_tw_add_template2 = 1069;
constexpr int id_tw_template2_spin = 1017;
constexpr int id_tw_template2_pp = 1006;
constexpr int id_tw_template2_channel = 1044;
constexpr int id_tw_scale2_spin = 1024;
constexpr int id_tw_scaled2 = 1062;
constexpr int id_tw_offset_steps_spin = 1026;
constexpr int id_tw_offset_um = 1064;
constexpr int id_tw_scatter_spin = 1028;
constexpr int id_tw_scatter_ms = 1066;
constexpr int id_tw_random_times = 1001;
constexpr int id_tw_regular_times = 1003;
constexpr int id_tw_time_offset_spin = 1058;
constexpr int id_tw_time_offset_ms = 1032;
constexpr int id_tw_original_position = 1033;
constexpr int id_tw_move = 1039;
constexpr int id_tw_move_spin = 1137;
constexpr int id_tw_move_um = 1019;
constexpr int id_tw_inject = 1081;
constexpr int id_tw_spike_count = 1009;
constexpr int id_tw_total = 1057;
constexpr int id_tw_inject_all = 1151;
constexpr int id_tw_test = 1087;
constexpr int id_tw_mask_events = 1093;
constexpr int id_tw_mask_non_events = 1149;
constexpr int id_tw_get_ac = 1095;
constexpr int id_tw_save_as = 1067;
constexpr int id_tw_import_benchmark = 1091;
constexpr int id_tw_import_shapes = 1099;
constexpr int id_tw_in_silico = 1144;

// Export > Make test waveform. Closing with OK discards the events and
// clusters (the record is a new test recording).
void make_test_waveform_dialog();

// The derived-field callbacks (exposed for tests).
void update_template1_fields(platform::Dialog& d, int id, int kind);
void update_template2_fields(platform::Dialog& d, int id, int kind);
void update_scaled_amplitudes(platform::Dialog& d, int id, int kind);
void update_time_fields(platform::Dialog& d, int id, int kind);
void update_position_fields(platform::Dialog& d, int id, int kind);
