// The Display Sorted Waveforms dialog (View > Sorted waveforms, or a
// double click in the sorted-waveform window): opens the window and sets
// what it shows (templates or events, which channels, the three scales
// and the voltage axis, axes, labels, background) and which part of the
// electrode is in view. Every control redraws at once; the settings stay
// when the dialog closes.
#pragma once

#include <cstdint>

void sorted_waveforms_dialog();

// Fits the time scale, voltage axis, voltage scale and channel spacing to
// the templates and the electrode.
void autoscale_sorted_display();

// The scale spinners' positions and the settings they stand for.
float sorted_uv_scale_from_position(int32_t p);  // 0.2 · 2^((p - 50) / 7) pixels/µV
int32_t sorted_uv_scale_position(float v);       // trunc(7 · log2(5v) + 50); 0 for v <= 0
float sorted_ms_scale_from_position(int32_t p);  // 5p pixels/ms
int32_t sorted_ms_scale_position(float v);       // trunc(v / 5)
int32_t sorted_voltage_axis_from_position(int32_t p);  // 10p µV
int32_t sorted_voltage_axis_position(int32_t v);       // v div 10
float sorted_spacing_from_position(int32_t p);   // p / 10 pixels/µm
int32_t sorted_spacing_position(float v);        // trunc(10v)

// Whether the whole electrode fits across the window at the sorted
// display's scales.
void set_sorted_display_fits_window();

// Control ids of dialog 144.
enum SortedDialogControl : int {
  id_sorted_templates = 1001,
  id_sorted_events = 1002,
  id_sorted_events_edit = 1003,
  id_sorted_events_spin = 1004,
  id_sorted_channels = 1005,
  id_sorted_thickness_edit = 1006,
  id_sorted_thickness_spin = 1007,
  id_sorted_uv_edit = 1008,
  id_sorted_uv_spin = 1009,
  id_sorted_ms_edit = 1010,
  id_sorted_ms_spin = 1011,
  id_sorted_axis_edit = 1012,
  id_sorted_axis_spin = 1013,
  id_sorted_spacing_edit = 1014,
  id_sorted_spacing_spin = 1015,
  id_sorted_white = 1016,
  id_sorted_axes = 1017,
  id_sorted_scalebar = 1018,
  id_sorted_channel_numbers = 1019,
  id_sorted_cluster_numbers = 1020,
  id_sorted_autoscale = 1021,
  id_sorted_shuffle = 1022,
  id_sorted_hscroll = 1023,
  id_sorted_vscroll = 1024,
};
