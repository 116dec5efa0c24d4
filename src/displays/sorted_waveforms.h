// The sorted-waveform window (unit 46): every cluster on the geometry of
// the electrode, each channel at its position scaled to pixels, with the
// cluster's template or a sample of its events drawn on its channels in
// the cluster's colour, each channel's axes, a scale bar, and channel and
// cluster numbers. A left drag pans the layout.
#pragma once

#include <cstdint>
#include <vector>

// Both draw the whole window onto an image the caller has sized to the
// window, set to the solid line style and cleared to the background; both
// end with the image shown and the labels written.
void draw_sorted_templates();
void draw_sorted_events();
// Clears to the background and draws events or templates as
// sorted_display_show_events says (the redraw of the dialog and the drag).
void redraw_sorted_display();
// Draws unit `unit` (46) after its view moved (a pan, the wheel): at once
// unless running work may move or free what it draws, else as soon as the
// state is free.
void browse_sorted_display(int unit);

// What the layout of a redraw comes to (for tests and the benchmark): the
// channels whose box reaches into the window, in channel order, and the
// pixel heights of the channel-number and cluster-number fonts.
struct SortedLayout {
  int32_t width = 0, height = 0;
  float origin_x = 0.0f;
  std::vector<int32_t> visible;
  int32_t channel_font = 0, cluster_font = 0;
};
SortedLayout sorted_display_layout();
// The channels drawn for cluster k by sorted_display_channels.
std::vector<int32_t> sorted_display_channel_list(int32_t k);
// Refills the 50 event picks from their own generator (its own seed and
// state: other random draws do not change the picks, and the thread's
// generator is left as it was).
void fill_sorted_event_picks();
// The picks' generator as at program start (seed -1).
void reset_sorted_event_picks();
// Event number trunc(n·r + 1) of n (1-based), kept within 1..n.
int32_t sorted_event_pick(int32_t n, float r);

// Handlers of unit 46: left button down starts a pan; pointer moves show
// the hand and follow the pan; the release ends it.
void sorted_waveforms_drag(int unit, int event, int key_state, int x, int y);
void sorted_waveforms_pointer_move(int unit, int event, int key_state, int x, int y);
