// The Compare cluster pairs dialog (Review > Compare cluster pairs): the
// pairs listed best first by one of seven match measures (built in a
// worker while the pair controls wait), the pair on show with its channels,
// events, list value, overlap, correlation, separation and distinctness
// answers, stepping through the list and through one cluster's partners,
// the most similar pairs, Merge (staying at the list position or going to
// its start), Re-split, Undo of the last merge or re-split, and the display
// options of the pair's feature-versus-time plot.
#pragma once

#include <cstdint>
#include <string>

namespace platform {
class Dialog;
}

// A value rounded to 3 decimals (halves away from zero) in w characters.
std::string rounded_field(float v, int32_t w);

// Refreshes the dialog's fields and displays for (n_template1, n_template2):
// the fields once the sorting state is let go, after what follows a change
// (templates and status lists made again), at once while it is free.
void update_compare_pair(platform::Dialog& d);

// Rebuilds the pair list for the method selected in the dialog, in a
// worker; the pair controls, OK and Undo wait meanwhile, and the dialog
// cannot be closed. Then shows the entry at pair_match_position (1 when 0),
// or with keep_pair the pair on show when the build started at its place
// in the new list (entry 1 when the list does not hold it), and, with
// undo_after, enables Undo again while the undo store holds a snapshot.
void start_pair_list_build(platform::Dialog& d, bool undo_after, bool keep_pair = false);

// The command.
void compare_cluster_pairs_dialog();
