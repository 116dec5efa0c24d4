// The numbered graphics windows: one opener per kind of picture. An opener
// creates its unit's window on first use, re-creates it when the requested
// size differs from the window's, brings it to the front, makes it the
// target of drawing (the active graphics unit of the off-screen image) and
// registers its mouse handlers. A display then calls image_init with the
// same size and draws.
//
// The mouse handlers and the values shown in titles belong to the display,
// review and analysis subsystems; they install them in window_hooks at
// start-up, and the openers take them from there.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/units.h"

constexpr int32_t run_log_unit = 0;
constexpr int32_t voltage_unit = 30;
constexpr int32_t cluster_waveform_unit = 34;
constexpr int32_t comparison_unit = 38;
constexpr int32_t acf_plot_unit = 42;
constexpr int32_t spectrum_window_unit = 43;
constexpr int32_t template_image_unit = 45;
constexpr int32_t event_display_unit = 46;
constexpr int32_t cross_correlogram_unit = 47;
constexpr int32_t correlation_unit = 48;
constexpr int32_t pc_unit = 49;
constexpr int32_t sat_unit = 50;
constexpr int32_t graph_unit = 51;
constexpr int32_t acf_matrix_unit = 52;

struct WindowHooks {
  // Mouse handlers of the units (null: not registered).
  platform::MouseHandler voltage_record_drag, voltage_window_button_up, voltage_display_dialog,
      voltage_record_pointer_move;
  platform::MouseHandler cluster_waveforms_drag, view_clean_split_clusters, place_waveform_mark,
      save_template_voltages;
  platform::MouseHandler comparison_drag, compare_cluster_pairs_dialog;
  platform::MouseHandler spatiotemporal_view_dialog;
  platform::MouseHandler sorted_waveforms_drag, sorted_waveforms_dialog, sorted_waveforms_pointer_move;
  platform::MouseHandler cross_correlation_dialog;
  platform::MouseHandler pc_ellipse_handler, save_pc_values;
  platform::MouseHandler sat_rectangle_handler, save_sat_values;
  platform::MouseHandler acf_vs_time_dialog;
  platform::MouseHandler histogram_rectangle_handler;
  // Drags under way: a press handler above starts a drag, and these follow
  // it through the pointer moves and end it when the button is released
  // (registered for pointer moves and both button releases).
  platform::MouseHandler cluster_waveforms_pointer_move, pc_pointer_move, sat_pointer_move,
      histogram_pointer_move, comparison_pointer_move;

  // Values shown in titles and used for colours.
  std::function<int32_t()> current_cluster;
  std::function<int32_t()> n_template1, n_template2;
  std::function<int32_t(int32_t cluster)> template_centre_channel;  // entry 1 of the cluster's channel list
  std::function<int32_t()> time_plot_quantity;                      // 1 height, 2 PC1, 3 PC2
  std::function<std::string()> recording_file_path, srf_file_path;
  std::function<bool()> sorted_display_white_background;

  // Redraws used by Auto-arrange.
  std::function<void()> redraw_voltage_record, redraw_pair_display, redraw_cluster_waveforms;
  std::function<void(int32_t, int32_t)> redraw_pc_window_if_open;
  // Draws the windows of a dialog (by its template id) again after the
  // dialog's opening made them smaller (dialog_windows.h).
  std::function<void(int32_t dialog_id)> redraw_dialog_windows;
};

extern WindowHooks window_hooks;

void open_voltage_window(int32_t& width, int32_t& height);
void open_cluster_waveform_window(int32_t& width, int32_t& height);
// When the cluster waveform window is open, its title becomes "Cluster "
// and the cluster in 4 characters (the View dialog's title for the cluster
// it shows); the opener then leaves that title as it is while it draws the
// same cluster. A closed window is left alone: its opener makes it with
// its own title.
void title_cluster_waveform_window(int32_t cluster);
void open_waveform_comparison_window(int32_t& width, int32_t& height);
void open_acf_plot_window(int32_t& width, int32_t& height);
void open_spectrum_window(int32_t& width, int32_t& height);
void open_template_image_window(int32_t& width, int32_t& height);
void open_event_display_window(int32_t& width, int32_t& height);
void open_cross_correlogram_window(int32_t& width, int32_t& height);
void open_correlation_window(int32_t& width, int32_t& height);
void open_pc_window(int32_t mode, int32_t cluster_a, int32_t cluster_b);
// What the principal-component window was last opened for: 1 one cluster,
// 2 a pair of clusters, 0 neither yet.
extern int32_t pc_window_mode;
void open_sat_window(int32_t& width, int32_t& height, int32_t n_clusters_shown);

// The one cluster a window's picture is of (the cluster waveform window,
// the principal components of one cluster, the values of one cluster
// against time): the drawing notes it, with the number of clusters as it
// draws. A mark, an ellipse or a value save on the picture belongs to
// that cluster, which need not be current_cluster: a dialog opened over
// the one that drew it may have made another cluster current.
// window_cluster gives 0 when the window shows no one cluster (a pair,
// nothing yet) or when the number of clusters has changed since it was
// drawn (the number may stand for another cluster now).
void note_window_cluster(int32_t unit, int32_t cluster);
int32_t window_cluster(int32_t unit);
void open_graph_window(int32_t& width, int32_t& height);
void open_acf_matrix_window(int32_t& width, int32_t& height);
void open_isi_window(int32_t unit, int32_t& width, int32_t& height);
// Openers that nothing calls: unit 55 and unit 40.
void open_overlap_window(int32_t& width, int32_t& height, int32_t cluster_a, int32_t cluster_b);
void open_recording_path_window(int32_t& width, int32_t& height);

// Registers the unit's mouse handlers from window_hooks again (after a
// rectangle selection took some of them away).
void register_unit_mouse_handlers(int32_t unit);
// Right-justified integer in a field of the given width, '*' when it does
// not fit (the number format of window titles).
std::string int_to_text_field(int32_t value, int32_t width);
// The font each unit's window text uses, "" for the platform default.
std::string unit_font(int32_t unit);
