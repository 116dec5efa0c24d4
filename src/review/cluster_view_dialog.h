// The View, clean and split clusters dialog (resource 108): one cluster at
// a time, the current cluster, in the cluster waveform window (unit 34)
// with its principal components (unit 49), its event-versus-time plot
// (unit 50) and its autocorrelogram (unit 48). This file holds the command
// that opens it, the shared state of the dialog, what it shows for the
// current cluster (fields, subcluster sizes and filter, the waveform
// display and the time marker), its Help, Reclaim and Annotate buttons and
// the enabling of its edit controls while a worker runs. The callbacks of
// its other controls are in cluster_view_selection.h (display and
// selection), cluster_view_edits.h (deleting and splitting),
// event_marking.h (marking) and cluster_view_splits.h (Autosplit, Fixed
// split, realign).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/control_steps.h"
#include "platform/dialog.h"

namespace view_ids {
constexpr int done = 1;
constexpr int cluster = 1004, cluster_spin = 1007, n_clusters = 1047, events = 1005, centre_channel = 1009;
constexpr int delete_cluster = 1077, status = 1125, realign = 1204, pc_scale = 1063;
constexpr int pixels_per_uv = 1054, pixels_per_uv_spin = 1058;
constexpr int method = 1018, channels = 1084, mark = 1081, threshold = 1052, threshold_spin = 1011;
constexpr int help_cleaning = 1095, help_manual = 1093, help_lost = 1100, help_autosplit = 1099;
constexpr int windows = 1087, delete_windows = 1097, ellipse = 1067, rectangle = 1091, invert = 1142, unmark = 1144;
constexpr int reclaim = 1075, low = 1001, medium = 1003, high = 1181;
constexpr int autosplit = 1101, fixed_split = 1014, sigma = 1032, sigma_spin = 1036, progress = 1045;
constexpr int view_all = 1133;
constexpr int n_drawn = 1030, count_bar = 1000, first_drawn = 1035, position_bar = 1021, offset_bar = 1061;
constexpr int event_number = 1060, event_minutes = 1127;
constexpr int correlograms = 1072, time_plot = 1074, time_quantity = 1198, annotate = 1220;
// Per label class 0, 1, 2, 3, 4 and above 4: size field, Split button (0
// none), Delete button (0 none), display check box.
constexpr std::array<int, 6> size_fields{1148, 1111, 1116, 1121, 1131, 1123};
constexpr std::array<int, 6> split_buttons{1182, 1149, 1153, 1157, 1186, 0};
constexpr std::array<int, 6> delete_buttons{0, 1151, 1155, 1159, 1189, 1161};
constexpr std::array<int, 6> label_boxes{1135, 1196, 1200, 1202, 1206, 1207};
}  // namespace view_ids

// The edit-control set: "Done" and the 21 action buttons that a split or a
// worker holds back.
constexpr std::array<int, 22> view_edit_controls{1,    1014, 1067, 1081, 1077, 1087, 1091, 1097, 1142, 1144, 1182,
                                                 1149, 1153, 1157, 1186, 1151, 1155, 1159, 1189, 1161, 1101, 1204};

// The cluster shown when the dialog last closed (-1 before the first
// opening of a run).
extern int32_t last_viewed_cluster;
// The two labels of the subcluster correlograms when exactly two of the
// boxes for labels 0..4 are checked.
extern bool two_labels_selected;
extern std::array<int32_t, 2> correlogram_labels;
// Sideways shift of the drawn template, samples (-50..50).
extern int32_t view_template_offset;

// The command (Review menu, toolbar, double click in unit 34). Refused,
// with a run-log line, while the dialog is already open.
void view_clean_split_clusters();
// Whether the dialog is open.
bool view_dialog_open();

// What the dialog shows of the sorting state is drawn at once while the
// state is free, else as soon as it is (a worker or the autosave holds
// it), one slot each, under this owner (the dialog drops what still waits
// as it closes).
extern const char view_dialog_drawings;
enum ViewDrawSlot : int {
  view_slot_cluster,
  view_slot_display,
  view_slot_pcs,
  view_slot_correlograms,
  view_slot_time_marks,
  view_slot_fields
};

// The fields of the cluster shown that derive from the clusters (its
// events, centre channel and stable status, the number of clusters, the
// subcluster sizes), filled again once the sorting state is let go, after
// the templates and status lists that follow a change have been made again
// (fill_once_state_let_go): for a step that changed the cluster without
// showing it anew (a realignment, a split into subclusters).
void refill_view_cluster_fields(platform::Dialog& d);

// Brings the dialog and its windows to the cluster the cluster spinner
// holds, which becomes current_cluster. changed == -1: the cluster is the
// one shown before, and the autoscale preference does not rescale the
// displays. While that waits for the sorting state, the edit controls are
// held back, so that nothing acts on a cluster other than the one shown.
void show_view_cluster(platform::Dialog& d, int changed);
// Whether the dialog shows the current cluster as the clusters now are.
// When another dialog or running work has made another cluster current or
// changed the number of clusters, the dialog shows the current cluster
// instead and says so in the run log: false, and the command that asked
// does not run (the dialog's commands act only on the cluster it shows).
bool view_shows_current_cluster(platform::Dialog& d);
// Redraws unit 34 from the display controls, the fields of the first
// event drawn and the time marker of unit 50.
void refresh_view_display(platform::Dialog& d);
// Counts the current cluster's events by label class (0, 1, 2, 3, 4, above
// 4; negative labels in none) into the six size fields.
void show_subcluster_sizes(platform::Dialog& d);
// The size fields, then the waveform display and the cluster's principal
// components redrawn.
void show_subcluster_sizes_and_redraw(platform::Dialog& d);
// Principal components of the current cluster drawn again: its scatter in
// unit 49 (when the preferences show it) and its time plot in unit 50 (when
// that is on).
void redraw_view_pcs();
// Forgets the marker line of unit 50 (time_marker_x -1), so that the next
// redraw of the event-time plot erases no old line: for a plot drawn anew.
void reset_time_marker();
// Enables or disables the edit-control set; while disabled also the
// cluster edit and spinner, Reclaim and Annotate, and the dialog refuses to
// close.
void set_view_controls_enabled(platform::Dialog& d, bool on);

// Labels 0..4 are their own class, every label above 4 class 5; -1 for a
// negative label.
int label_class(int32_t label);
// The fixed-split sigma of spinner position p: 5 x 1.1^(p - 20) rounded to
// two decimals; and the rule's position of a sigma, trunc(ln(sigma / 5) /
// 0.0953102 + 20.001); both in single precision.
float sigma_of_position(int32_t p);
int32_t position_of_sigma(float sigma);

// The dialog's controls that stand for real settings, each declared once
// (core/control_steps.h) for its opening, its spinner and its box: the
// marking threshold (spinner 1011, 0.1 p), the fixed-split sigma (spinner
// 1036), the µV scale (spinner 1058, p / 100) and the PC display scale
// (trackbar 1063).
const ControlStep<float>& view_threshold_step();
const ControlStep<float>& view_sigma_step();
const ControlStep<float>& view_uv_step();
const ControlStep<float>& view_pc_scale_step();

// Help of the dialog (help dialog 173) for the "?" button with this id.
void view_dialog_help(int control_id);
// Reclaim of lost events into the current cluster (button 1075).
void view_reclaim_lost_events(platform::Dialog& d, int control_id);
// The comment of the current cluster (dialog 186), stored with the sorting
// state held (the autosave writes the comments); refused with its reason
// when running work keeps the state longer than a command waits.
void annotate_unit();

// Installs the command's double-click handler of unit 34.
void install_cluster_view_dialog_hooks();
