// The principal-component window (unit 49): the events of one cluster, or
// of the two clusters of a pair, as points with PC2 upward against PC1
// (turned towards PC3 by pc_display_angle: 90 shows PC1 across, 0 PC3),
// centred on the cloud's mean and scaled to the window when the
// preferences ask for it; one cluster coloured by subcluster label with
// its selection ellipse, a pair in the two pair colours (or by label).
#pragma once

#include <array>
#include <cstdint>

// Window position of the drawing centre and the principal-component values
// drawn there (PC1, PC2), as the last drawing left them.
extern std::array<int32_t, 2> pc_display_centre;
extern std::array<float, 2> pc_display_origin;

// values: n rows (one per event of the cluster, or of the pair, in event
// order), pc_dimensions columns, column-major with leading dimension n.
// Events beyond the rows are not drawn.
void draw_pc_scatter(const float* values, int32_t n, int32_t cluster, bool show_ellipse);
void draw_pair_pc_scatter(const float* values, int32_t n, int32_t a, int32_t b);

// The pair display of a worker that must not wait for the screen: the
// picture is made here, as draw_pair_pc_scatter makes it (the rows' clusters
// and marks are read now, and the centre, origin and scale are fixed and
// stored now), and handed to the principal-component window, which draws it
// on the GUI thread, opening the window when it is closed. The window
// draws the newest picture it has been handed: one handed over before the
// previous one was drawn takes its place, so the pictures never queue up.
// Returns at once; nothing here waits for the GUI thread.
void hand_pair_pc_scatter_to_window(const float* values, int32_t n, int32_t a, int32_t b);
