// The selection ellipse of the principal-component window (unit 49): a
// left-button drag inside the current cluster's ellipse moves it, a drag on
// its rim near the end of an axis rotates it, elsewhere on the rim
// stretches it, and a drag outside draws a new one. The outline follows
// the pointer in exclusive-or mode over the scatter, and the record in
// cluster_ellipse changes when the drag ends.
#pragma once

#include <array>
#include <cstdint>

// Where a point lies relative to an ellipse record (centre x, centre y,
// semi-axes a and b, angle in degrees counter-clockwise with y up): r² is
// below 1 inside (infinite or not a number for a zero semi-axis), φ the
// point's angle from the a axis in whole degrees, 0..180.
void ellipse_frame(const std::array<float, 5>& e, int32_t x, int32_t y, float& r2, int32_t& phi);

// The first cluster 1..n_clusters whose ellipse holds the point (x, y) by
// the test of a press (no handler calls it): 2 when the point's r² is
// below 0.6, 1 when it is at most 1.2 (the rim), 0 when no cluster's
// ellipse holds it; cluster receives the cluster's number (0 for none).
int32_t find_cluster_ellipse_at(int32_t x, int32_t y, int32_t& cluster);

enum class EllipseDrag { none, move, rotate, stretch, create };
// The drag a press at (x, y) starts on ellipse e.
EllipseDrag ellipse_drag_for(const std::array<float, 5>& e, int32_t x, int32_t y);

// Left button down in unit 49 (ignored without a current cluster or while
// the window shows a pair), and the pointer moves and release that follow.
void pc_ellipse_handler(int unit, int event, int key_state, int x, int y);
void pc_pointer_move(int unit, int event, int key_state, int x, int y);
// True while a drag started by pc_ellipse_handler is under way.
bool pc_ellipse_drag_active();

// The PC display scale trackbars (0..200) of the Autosort, View and
// Compare pairs dialogs: the scale of position p, 0.25 + 9.75 p / 200 (0.25
// at 0, 10.0 at 200), and the rule's position of a scale s, trunc((s - 0.25)
// x 200 / 9.75), in single precision.
float pc_display_scale_at(int32_t p);
int32_t pc_display_scale_position(float s);
// The principal-component display scale of trackbar position p. pc_display_centre becomes the window's centre and
// every cluster's ellipse is scaled with the display about it (centre and
// both semi-axes; the angle stays), so that it stays over the same points.
void set_pc_display_scale_position(int32_t position);
