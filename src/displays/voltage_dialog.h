// The Voltage Waveform Display dialog (template 101): the control panel of
// the voltage record window. It sets how the record is drawn (waveforms or
// grey scale, overlays, voltage and time scales, channel spacing, vertical
// scroll) and moves through it (trackbar, coarse and fine steps, a typed
// sample index, an event by number, the next event of a cluster or on a
// channel). Every control change is applied at once and redrawn; nothing
// is copied back on closing.
#pragma once

#include <cstdint>

namespace platform {
class Dialog;
}

// Control ids of dialog 101.
enum VoltageDialogControl : int {
  id_voltage_dialog = 101,
  id_vd_waveforms = 1001,
  id_vd_grey_scale = 1002,
  id_vd_proto_events = 1003,
  id_vd_events = 1004,
  id_vd_cluster_colours = 1005,
  id_vd_cluster_numbers = 1006,
  id_vd_msec_grid = 1007,
  id_vd_template_channel = 1008,
  id_vd_reverse_contrast = 1009,
  id_vd_go_to_event = 1010,
  id_vd_event_edit = 1011,
  id_vd_go_to_index = 1012,
  id_vd_index_edit = 1013,
  id_vd_go_to_channel_event = 1014,
  id_vd_channel_edit = 1015,
  id_vd_channel_spin = 1016,
  id_vd_go_to_cluster_event = 1017,
  id_vd_cluster_edit = 1018,
  id_vd_cluster_spin = 1019,
  id_vd_voltage_scale_edit = 1020,
  id_vd_voltage_scale_spin = 1021,
  id_vd_time_scale_edit = 1022,
  id_vd_time_scale_spin = 1023,
  id_vd_spacing_edit = 1024,
  id_vd_spacing_spin = 1025,
  id_vd_position_trackbar = 1026,
  id_vd_minutes = 1027,
  id_vd_coarse = 1028,
  id_vd_fine = 1029,
  id_vd_channel_scroll = 1030,
  id_vd_first_shown = 1031,
  id_vd_last_shown = 1032,
  id_vd_exit = 1,
};

// View > Voltage record (and a double click in the window).
void voltage_display_dialog();

// Conversions of the dialog's controls, in single precision. The positions
// are where the up-downs and the trackbar stand for a setting: the rule's
// position, or its neighbour where that one stands for the setting itself
// (see core/control_steps.h), limited to the control's range.
float voltage_scale_from_position(int32_t p);  // 0.2 x 1.104089^(p - 50)
int32_t voltage_scale_position(float s);       // (ln s + 1.609438) / 0.09902101 + 50, in 1..100
// 1.1486983^(p - 1000): five steps double the scale. The steps far from
// 1000 lie beyond single precision: below the smallest normal single (0 or
// a denormal, positions below about 370) the scale is that smallest normal
// single, where it would be infinite the largest one.
float time_scale_from_position(int32_t p);
int32_t time_scale_position(float t);          // ln t / 0.13862942 + 1000, in 1..2000
// The trackbar: the start of position p is (p - 1) / 269 x n_samples + 1,
// limited as the trackbar's callback limits it (1..n_samples - the window's
// width); a start s stands at 269 (s - 1) / n_samples + 1.
int32_t trackbar_position_of_start(int32_t start);
int32_t start_of_trackbar_position(int32_t p);

// The callbacks (each takes the dialog, the control and the callback type).
void refresh_voltage_display(platform::Dialog& d, int id, int type);
void voltage_dialog_edit_changed(platform::Dialog& d, int id, int type);
void voltage_scale_spin_changed(platform::Dialog& d, int id, int type);
void go_to_event(platform::Dialog& d, int id, int type);
void go_to_sample_index(platform::Dialog& d, int id, int type);
void go_to_next_cluster_event(platform::Dialog& d, int id, int type);
void go_to_next_channel_event(platform::Dialog& d, int id, int type);
void voltage_trackbar_moved(platform::Dialog& d, int id, int type);
void nudge_voltage_display_coarse(platform::Dialog& d, int id, int type);
void nudge_voltage_display_fine(platform::Dialog& d, int id, int type);
// Sets up the controls of an initialised dialog 101 from the settings and
// registers the callbacks (the opening steps after the window is open).
void init_voltage_dialog(platform::Dialog& d);
