// The Transform voltage waveform dialog (resource 105), opened by
// Pre-process > "&Transform/filter" and the toolbar's "Pre-process and
// filter" button: the user ticks the steps and sets their parameters;
// "Do It!" starts the pre-processing worker while the dialog stays open
// with its progress bar; "Done" closes it.
#pragma once

#include <string>

namespace platform { class Dialog; }

// The menu command.
void transform_filter_dialog();

// The dialog while it is open (the worker's dialog record), else null.
extern platform::Dialog* transform_dlg;

// Fills the dialog's controls from the filter settings and registers the
// callbacks (steps 3 to 11 of opening, without running it).
void setup_transform_filter_dialog(platform::Dialog& dlg);
// "Do It!": takes the run's settings from the dialog, disables "Do It!"
// and "Done" and starts the worker (which refuses, with a message,
// settings that make no filter).
void start_preprocessing(platform::Dialog& dlg);

