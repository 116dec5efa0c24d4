// Display services of the cluster views: the geometry of the cluster and
// pair waveform windows (time and voltage scales, channel spacing by
// electrode position, the electrode position at the window centre and the
// position scroll bars over it) and the refresh of the current cluster's
// event-versus-time plot. The View, Compare and guided-merge dialogs, the
// cluster edits, autosort and the preferences call them after changing
// clusters, events or settings.
#pragma once

#include "core/followed_values.h"
#include "platform/dialog.h"

// Position scroll bars of the View (108), Compare (109) and guided-merge
// (143) dialogs: range 0..1000 over the electrode's bounding box.
constexpr int id_display_position_x = 1231;
constexpr int id_display_position_y = 1215;

// Autoscale rule: pixels_per_msec for a 100..150-pixel waveform width,
// vertical_axis_length_uv and pixels_per_uv from the mean template
// peak-to-peak, pixels_per_micron_x/y from the closest channel pair.
void set_waveform_display_scales();
// The layout centre (waveform_display_centre_um) from the current cluster's
// main channel: the layout's middle in x when it fits the window, else the
// channel's x (tetrodes: the tetrode's centre); y from the channel (or
// tetrode). Installed as the waveform windows' centre rule.
void cluster_view_display_centre();
// Scroll bars 1231 and 1215 of the dialog from the layout centre.
void set_display_position_controls(platform::Dialog& dlg);
// The inverse: the layout centre from the two scroll bars, each
// coordinate from a bar that stands elsewhere than the centre puts it (a
// bar the user moved); the other coordinate stays as it is.
void display_centre_from_position_controls(const platform::Dialog& dlg);
// The two scroll bars follow a pan of a waveform window (34, 38) made
// while the dialog is open.
void follow_display_position(FollowedValues& followed, platform::Dialog& dlg);
// Recomputes the current cluster's principal components and redraws its
// event-versus-time plot when that plot is shown.
void redraw_current_cluster_pcs();

// Installs the services into the hook tables of the lower stages.
void install_cluster_view_hooks();
