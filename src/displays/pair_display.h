// The spike waveform comparison window (unit 38): the two clusters of the
// pair under review (n_template1, n_template2) on the electrode layout,
// either as up to n events of each cluster (the waveform view) or as their
// two templates with optional bands of one standard deviation (the
// template view), the shifted cluster moved by the pair's best-match
// template shift. Channel numbers with a disc per cluster whose template
// channel list holds the channel, a scale bar, and on a tetrode recording
// the message "Clusters belong to different tetrodes" for a pair on two
// tetrodes.
#pragma once

#include <cstdint>

// The waveform view with at most n events of each cluster; current_cluster
// becomes n_template1. Opens the window when closed.
void draw_cluster_pair_display(int32_t n);
// The template view. Opens the window when closed.
void draw_template_pair();
// After a change elsewhere: nothing when the window is closed; otherwise
// the layout is centred in the window and the view that show_pair_waveforms
// chooses is drawn (50 events per cluster); current_cluster is kept.
void redraw_pair_display();
// After a pan or a zoom of the comparison window: the pair drawn again (when
// both clusters exist), at once while the sorting state is free, else as
// soon as it is.
void redraw_panned_pair_display();

// Lays the pair display out for the comparison window: display_fits_window
// (the electrode across comparison_win_width) and the layout origin in the
// window's middle. The centre is set_waveform_display_centre's.
void lay_out_pair_display();

// Panning the comparison window with the left button: the press starts a
// drag; every pointer move with the button held moves the layout with the
// pointer (waveform_display_centre) and redraws the pair; a move without
// the button, or its release, ends it.
void comparison_drag(int unit, int event, int key_state, int x, int y);
void comparison_pointer_move(int unit, int event, int key_state, int x, int y);
