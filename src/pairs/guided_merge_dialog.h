// The Guided Merge and Split dialog (Sort > Guided merge/split, and after
// Autosort while pairs need examination) and the decision dialog "What do
// you want to do?" that its review asks for each pair. The dialog shows
// the pair the review starts with, the number of stable clusters and of
// pairs left, the search order and the voltage scale of the pair display;
// Begin runs the review (guided_review.h) in a worker, which asks through
// the decision dialog in its own thread and keeps the fields up to date.
#pragma once

#include <cstdint>

namespace platform {
class Dialog;
}

// Voltage scale of the pair display and the position of its up-down
// (1..100): scale = 0.2 x 1.1040895^(p - 50), doubling every 7 steps.
float ugm_scale_value(int32_t position);
int32_t ugm_scale_position(float pixels_per_uv);
// The position of a typed scale: the nearest step; 0 when the scale is not
// above 0 or falls outside the 100 steps.
int32_t ugm_typed_scale_position(float v);

// Fills the dialog's fields from the pair on show and the status lists.
void update_ugm_dialog(platform::Dialog& d);

// The command.
void guided_merge_dialog();

// The decision dialog (template 143), run in the review's worker: returns
// the decision (-1 when it was closed without one).
int32_t ugm_decision_dialog();
