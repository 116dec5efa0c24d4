// Scales and options of the waveform and image displays: the cluster and
// pair waveform windows, the voltage record, the sorted-waveform window,
// the principal-component scatter and the event-times plot, and the
// subcluster colours.
#pragma once

#include <array>
#include <cstdint>

// Waveform windows (units 34 and 38).
extern float pixels_per_micron_x;
extern float pixels_per_micron_y;
extern float pixels_per_uv;
extern float pixels_per_msec;
extern float vertical_axis_length_uv;
// The x of the marker line of the event-versus-time plot (-1 when none).
extern int32_t time_marker_x;

// Layout of the cluster waveform and pair comparison windows (units 34
// and 38): the electrode point drawn at the window position
// (display_offset_x, display_offset_y), the horizontal shift of events and
// template in samples, the run of events the cluster window shows, and
// whether the whole electrode fits across the window.
extern std::array<float, 2> waveform_display_centre_um;  // x, y in µm
extern int32_t display_offset_x, display_offset_y;
extern int32_t waveform_display_shift;
extern int32_t waveform_first_event, waveform_events_shown;
extern bool display_fits_window;

// Which subcluster labels the cluster displays draw: all of them when
// view_all_events is set, otherwise show_subcluster_label[0..4] for labels
// 0..4 and [5] for every label above 4 (the cluster view's check boxes).
extern bool view_all_events;
extern std::array<bool, 6> show_subcluster_label;

// Voltage record (unit 30).
extern float voltage_display_scale;      // pixels per µV
extern float voltage_time_scale;         // pixels per sample
extern int32_t voltage_channel_spacing;  // pixels between traces
extern int32_t voltage_trace_offset;     // pixels
extern int32_t voltage_display_start;    // first sample shown
extern int32_t voltage_trackbar_position;
extern int32_t voltage_scroll_position;
extern bool show_events, show_proto_events, show_cluster_colours, show_cluster_numbers;
extern bool show_msec_grid, show_template_channel, voltage_grey_scale, reverse_contrast;
extern int32_t voltage_first_channel;    // topmost visible display row
extern bool mark_selected_event;         // draw the ring of the event chosen in the dialog
extern int32_t marked_sample;            // that event's sample less voltage_event_lead
extern int32_t marked_channel;
extern int32_t voltage_event_lead;       // sampling_frequency / 200, set at every draw
// The first event the last whole drawing of the record showed and how many
// it showed (the Voltage Waveform Display dialog's "Displaying events").
extern std::array<int32_t, 2> voltage_events_drawn;
// Pointer position of the last mouse event in a graphics window.
extern int32_t mouse_x, mouse_y;

// Sorted waveforms (unit 46).
extern bool sorted_display_autoscale;
extern float sorted_display_ms_scale;
extern float sorted_display_uv_scale;
extern float sorted_display_channel_spacing;
extern int32_t sorted_display_line_thickness;
extern int32_t sorted_display_events_shown;
extern int32_t sorted_display_voltage_axis;
extern int32_t sorted_display_channels;
extern bool sorted_display_show_axes, sorted_display_show_channel_numbers, sorted_display_show_events;
extern bool sorted_display_show_cluster_numbers, sorted_display_white_background;
// Not kept in the settings files: the scale bar starts off and the scroll
// point (the electrode point at the top centre, µm) is set when the dialog
// first opens in a run.
extern bool sorted_display_show_scalebar;
extern std::array<int32_t, 2> sorted_display_scroll;
extern bool sorted_display_first_open;
// The event picks: 50 uniform deviates that choose which of a cluster's
// events are drawn (entry 0 unused), and their generator's own seed.
extern std::array<float, 51> sorted_display_event_picks;
extern int32_t sorted_display_seed;

// Principal-component scatter and event-times plot.
extern float pc_display_scale;
extern float pc_display_angle;           // degrees
extern float unused_pc_display_value;     // carried by the work file only
extern float pc_scatter_scale_x, pc_scatter_scale_y;
extern float pc_scatter_offset_x, pc_scatter_offset_y;
extern bool pc_scatter_grey_axes;
extern bool show_pc_display, show_pca_points, center_pc_points, autoscale_pc_display;
extern bool use_event_offsets_in_displays;
extern bool show_time_plot;
extern int32_t time_plot_quantity;       // 1 P-P height
extern std::array<float, 2> time_plot_range;
extern std::array<int32_t, 4> time_plot_rect;
// Events drawn in the colours of their subcluster labels (pair displays,
// the time plot of a pair) while a dialog that labels them is open: see
// displays/event_colouring.h, which sets it and puts it back.
extern bool show_subcluster_colours;
extern float template_image_gamma;

// subcluster_colours[k], k = 1..10, as 0x00BBGGRR; entry 10 is the delete colour.
extern std::array<uint32_t, 11> subcluster_colours;
inline uint32_t& delete_colour() { return subcluster_colours[10]; }
