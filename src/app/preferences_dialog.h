// File > Preferences: the dialog (resource 164) that shows and edits the
// display preferences and the program's switches: waveform and PC display
// scales, the sizes of six graphics windows, the three correlogram bin
// widths, four sub-cluster colours and the delete colour, the autorecover
// interval, the .log file switch and nine further check boxes.
//
// Numbers typed or spun take effect at once (the windows that show them are
// redrawn while the dialog is open); the check boxes and the autorecover
// choice take effect with OK or Apply; Apply also writes the preferences
// file; Cancel puts back the values the dialog opened with and turns
// autoscaling of the voltage and position scales off.
// Reads and writes: the display settings, window_layout, the preference
// flags, correlogram_binwidths, the .log file; restores current_cluster.
#pragma once

#include <cstdint>

#include "platform/dialog.h"

constexpr int preferences_dialog_id = 164;

// Which of the six windows the size fields show (1 cluster waveforms,
// 2 pair comparison, 3 principal components, 4 height vs time, 5 sorted
// waveforms, 6 voltage record); kept for the run, changed by OK only.
extern int32_t preferences_window_choice;
// The custom colours handed to the colour chooser; entries 1..6 are the
// first six sub-cluster colours before each use, 7..16 what the user left.
extern uint32_t swatch_custom_colours[16];

// The menu command: runs the dialog modally.
void preferences_dialog();
// OK's step after the dialog has closed: the check boxes, the autorecover
// choice, the .log file, and the correlogram search limits when a bin width
// changed while events exist.
void apply_preference_switches(platform::Dialog& dlg);
// "Apply": the switches, the preferences file, the autoscaled display
// scales and the redraws; the dialog stays open.
void apply_preferences(platform::Dialog& dlg, int control);
// "Default": the default preferences, shown in every control.
void restore_default_preferences(platform::Dialog& dlg, int control);
// Cancel: the values the dialog opened with (autoscaling off), and the redraws.
void cancel_preferences();
// The autorecover list's choice (1..8) for an interval: 1 ("Never") from
// 1000 minutes on, 2..8 for exactly 1, 2, 5, 10, 20, 30, 60; `choice` is
// left as it was for any other interval.
void autosave_choice_index(float interval, int32_t& choice);
// Writes every control from the settings (the refresh of Default).
void refresh_preferences_controls(platform::Dialog& dlg);
// Paints the dialog's colour swatches once the GUI thread gets to it (as
// soon as the dialog's modal loop runs); the opening paints them itself,
// so nothing calls it. The dialog must stay open until then.
void start_swatch_thread(platform::Dialog& dlg);
