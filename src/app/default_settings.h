// Defaults of the sorting parameters, the sorting-strategy group and the
// display preferences. Start-up assigns them before the settings files are
// read; the Sorting strategy and Preferences dialogs assign their group's
// defaults again on request.
#pragma once

// Sorting parameters (detection, filtering, clustering, autosort, review,
// export); recomputes the template length.
void set_default_parameters();
// The Sorting strategy group: set_sorting_strategy_defaults
// (core/autosort_settings.h), whose Restore defaults button calls it too.
#include "core/autosort_settings.h"
// Display scales, preference flags, subcluster colours, window sizes.
void set_default_display_prefs();
// Colour as 0x00BBGGRR.
constexpr unsigned rgb_colour(unsigned r, unsigned g, unsigned b) { return r | (g << 8) | (b << 16); }
