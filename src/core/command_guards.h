// The two command guards: a command routine calls them first and returns
// at once when one answers true, after the guard has told the user why;
// and the refusal that the file readers share for a recording with more
// channels than the channel tables hold.
#pragma once

#include <cstdint>
#include <string>

// True (after the box "No recording data in memory") when no recording is
// in memory: n_channels or n_samples is 0.
bool require_recording_data();
// True (after the box "No clusters present") when n_clusters is 0.
bool require_clusters();
// Message box "# of channels in file exceeds upper limit of " + limit (4
// wide), caption "Can't read file".
void report_too_many_channels(int32_t limit);
// False while n_clusters < max_clusters; otherwise true after the box
// "Cannot add new cluster as maximum number has been reached" (caption
// "Create new cluster").
bool cluster_limit_reached();

// The refusal of an action that needs the sorting state while running work
// (a worker, the autosave) holds it: "Running work is changing the sorting
// state; " + what_to_do + " when it has finished", a warning box with the
// caption given.
void refuse_while_state_busy(const std::string& what_to_do, const std::string& caption);
