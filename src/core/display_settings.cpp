// Storage of the display scales and options.
#include "core/display_settings.h"

// Defines the single copy of each display global that the header declares extern, with the value
// it holds until other code assigns it. All the initialisers are constants, so the values are in
// place before any dynamic initialisation in the program runs. The variables are plain, neither
// atomic nor locked, so threads that share them must do their own ordering.
float pixels_per_micron_x = 2.5f;
float pixels_per_micron_y = 2.5f;
float pixels_per_uv = 0.5f;
float pixels_per_msec = 150.0f;
// At the starting 0.5 pixels per µV, 100 µV comes out 50 pixels long.
float vertical_axis_length_uv = 100.0f;
int32_t time_marker_x = -1;

std::array<float, 2> waveform_display_centre_um{};
int32_t display_offset_x = 0, display_offset_y = 0;
int32_t waveform_display_shift = 0;
int32_t waveform_first_event = 0, waveform_events_shown = 0;
bool display_fits_window = false;

bool view_all_events = true;
// All six are spelled out because elements left out of the list would start false.
std::array<bool, 6> show_subcluster_label{true, true, true, true, true, true};

// At 0.1 pixels per µV, a 200 µV swing covers 20 pixels, the starting gap between traces.
float voltage_display_scale = 0.1f;
float voltage_time_scale = 1.0f;
int32_t voltage_channel_spacing = 20;
int32_t voltage_trace_offset = 40;
int32_t voltage_display_start = 0;
int32_t voltage_trackbar_position = 1;
int32_t voltage_scroll_position = 1;
bool show_events = true, show_proto_events = false, show_cluster_colours = true, show_cluster_numbers = true;
bool show_msec_grid = true, show_template_channel = false, voltage_grey_scale = false, reverse_contrast = false;
int32_t voltage_first_channel = 1;
bool mark_selected_event = false;
int32_t marked_sample = 0;
int32_t marked_channel = 0;
int32_t voltage_event_lead = 0;
std::array<int32_t, 2> voltage_events_drawn{0, 0};
int32_t mouse_x = 0, mouse_y = 0;

bool sorted_display_autoscale = true;
float sorted_display_ms_scale = 190.0f;
float sorted_display_uv_scale = 0.5f;
float sorted_display_channel_spacing = 2.5f;
int32_t sorted_display_line_thickness = 1;
int32_t sorted_display_events_shown = 25;
int32_t sorted_display_voltage_axis = 100;
int32_t sorted_display_channels = 1;
bool sorted_display_show_axes = true, sorted_display_show_channel_numbers = true, sorted_display_show_events = true;
bool sorted_display_show_cluster_numbers = false, sorted_display_white_background = true;
bool sorted_display_show_scalebar = false;
std::array<int32_t, 2> sorted_display_scroll{};
bool sorted_display_first_open = true;
// The extra entry lets picks be indexed 1 to 50 directly; all are zero until drawn.
std::array<float, 51> sorted_display_event_picks{};
int32_t sorted_display_seed = -1;

float pc_display_scale = 2.5f;
float pc_display_angle = 90.0f;
float pc_scatter_scale_x = 0.7f, pc_scatter_scale_y = 0.7f;
float pc_scatter_offset_x = 0.0f, pc_scatter_offset_y = 0.0f;
float unused_pc_display_value = 0.0f;
bool pc_scatter_grey_axes = false;
bool show_pc_display = true, show_pca_points = false, center_pc_points = true, autoscale_pc_display = true;
bool use_event_offsets_in_displays = true;
bool show_time_plot = false;
int32_t time_plot_quantity = 1;
std::array<float, 2> time_plot_range{};
std::array<int32_t, 4> time_plot_rect{};
bool show_subcluster_colours = false;
float template_image_gamma = 2.0f;

// Zero is black in this layout, so every entry, the delete colour included, is black until filled.
std::array<uint32_t, 11> subcluster_colours{};
