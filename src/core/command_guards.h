// The two command guards: a command routine calls them first and returns
// at once when one answers true, after the guard has told the user why.
#pragma once

// True (after the box "No recording data in memory") when no recording is
// in memory: n_channels or n_samples is 0.
bool require_recording_data();
// True (after the box "No clusters present") when n_clusters is 0.
bool require_clusters();
