// The Sorting strategy dialog (Sort > Strategy, resource 172): the
// settings that steer every sorting stage (template channel thresholds,
// the two distinctness thresholds of a cluster pair, realignment, the
// interpolation kernel, gradient-ascent clustering, the principal-component
// feature points, the overlap sampling rule, channel registration and the
// one-cluster-per-tetrode rule). The dialog edits them live: each spinner
// click and each accepted keystroke changes the setting at once; OK keeps
// what was reached and reads the controls without callbacks (the recluster
// count, the check boxes, the point-selection list), any other close puts
// back the values it opened with.
#pragma once

#include <cstdint>

namespace platform {
class Dialog;
}

// The menu command.
void sorting_strategy_dialog();

// Scale of a real setting's spinner: position from value and back.
int32_t strategy_spin_position(int id_spin, float value);
float strategy_spin_value(int id_spin, int32_t position);

// Control callbacks (GUI thread).
void strategy_edit_changed(platform::Dialog& d, int id, int type);
void strategy_spin_changed(platform::Dialog& d, int id, int type);
void restore_strategy_defaults(platform::Dialog& d, int id, int type);
void show_strategy_help(platform::Dialog& d, int id, int type);

