// View > Acquisition properties: the dialog (resource 174) that shows what
// is known of the recording in memory (files, channel counts, site spacing,
// date and time, duration, type, electrode, sampling, voltage scaling) and
// one channel's position and place in the display order, and lets the user
// change the voltage scaling (after a warning), the channel order (by scan
// angle or back to 1, 2, 3, ...) and the channel shown. Every change takes
// effect at once; Cancel puts the scaling and the channel order back.
#pragma once

#include <cstdint>
#include <string>

constexpr int acquisition_properties_dialog_id = 174;

// The menu command: runs the dialog modally; nothing without a recording.
void acquisition_properties_dialog();

// Smallest and largest nearest-neighbour distance over channels
// 1..n_channels, each cut to whole µm (a distance is taken 0.00001 µm
// larger first, so that one stored just below a whole number keeps it).
// False (both 0) with fewer than two channels.
bool site_spacing_range(int32_t& smallest, int32_t& largest);

// The texts of the fields that describe the recording (tested alone).
std::string channel_count_text();     // "  64" or "  32/  64"
std::string hours_past_midnight_text();  // "  12.5 hours past midnight"
std::string electrode_type_text();    // "Utah array", "tetrode", ...
