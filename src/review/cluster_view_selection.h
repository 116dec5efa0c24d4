// Callbacks of the View, clean and split clusters dialog that change what
// is shown or select events by drawing: the four number edits, the
// voltage-scale spinner, the principal-component scale, the subcluster
// display boxes and "View all", the correlogram and time-plot switches, the
// "vs time" quantity, and the "Ellipse" and "Rectangle" selections, which
// give label 1 to the current cluster's events inside the figure the user
// drew and label 0 to the others.
#pragma once

#include <cstdint>

#include "platform/dialog.h"

// Registers the callbacks above on the View dialog.
void install_view_selection_callbacks(platform::Dialog& d);

// After a change of the subcluster display boxes: with exactly two of
// the labels 0..4 shown, records them (lower first) in
// correlogram_labels and two_labels_selected and, when show_correlograms
// is set, draws their auto- and cross-correlograms; otherwise clears the
// record and draws the current cluster's autocorrelogram. With no box
// ticked at all, "View all" (1133) goes on again.
void update_subcluster_correlograms(platform::Dialog& d);

// A typed value of edit 1004 (cluster), 1054 (pixels/µV), 1052 (threshold)
// or 1032 (sigma): taken when the text holds exactly one positive number
// within the edit's range; otherwise nothing changes.
void view_edit_changed(platform::Dialog& d, int control_id);

// Label 1 for the current cluster's events whose point in the
// principal-component display (pc rows of the cluster's events, n rows,
// column-major) lies inside the cluster's ellipse, label 0 for the others
// (all of them when a semi-axis is 0).
void mark_events_in_ellipse(const float* pc, int32_t n);
// Label 1 for the current cluster's events that the event-versus-time
// plot of a w x h window draws strictly inside time_plot_rect, label 0 for
// the other events drawn; events outside the plotted time span keep their
// labels.
void mark_events_in_time_rectangle(const float* pc, int32_t n, int32_t w, int32_t h);
