// The cluster waveform window (unit 34): the current cluster on the
// electrode layout, with some of its events, its template, each channel's
// baseline, alignment mark and detection thresholds, optionally its
// principal-component points, its window-discrimination marks, the channel
// numbers and a scale bar. Its mouse handlers pan the layout (left drag)
// and draw window-discrimination marks (right drag).
#pragma once

#include <cstdint>
#include <functional>

// Draws the current cluster with at most count of its shown events from
// running number first (count is kept to 1000); first_drawn receives the
// event number of the first event drawn (0 when none). Opens the window.
void draw_cluster_waveforms(int32_t first, int32_t count, int32_t& first_drawn);
// When unit 34 is open: re-centres the layout and draws at most 50 events
// from the kept first one.
void redraw_cluster_waveforms();
// After a pan or a zoom of unit 34: the current cluster's events 1 to 50
// drawn again, at once while the sorting state is free, else as soon as it
// is (and not when the window has closed meanwhile).
void redraw_panned_cluster_waveforms();

// The layout centre of the waveform windows from the current cluster's
// centre channel (the middle of the electrode across when it fits the
// window; a tetrode's centre for tetrode recordings). Start-up installs
// the cluster views' rule in the hook, which then replaces this one.
void set_waveform_display_centre();
extern std::function<void()> set_waveform_display_centre_hook;

// The handlers of unit 34: left button down (pan), right button down
// (mark), and the pointer moves and releases that continue either. A mark
// pressed or released while running work holds the sorting state is
// refused with its reason, and its figure taken away.
void cluster_waveforms_drag(int unit, int event, int key_state, int x, int y);
void place_waveform_mark(int unit, int event, int key_state, int x, int y);
void cluster_waveforms_pointer_move(int unit, int event, int key_state, int x, int y);
