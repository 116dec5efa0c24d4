// The automatic sorting pipeline, run by the autosort worker once per press
// of Start: event detection, one cluster per channel, realignment, the
// first pass of splits, removal of duplicates and of small clusters, a
// second realignment, the status lists, automerges of safe pairs,
// merge-and-resplit of overlapping pairs, the final check of every cluster
// and a last automerge. It reports in the Autosort dialog (when one is
// open), the run log, the message log and the .log file, and polls the
// Interrupt flag between stages (the program's exit sets it too). It holds
// the sorting state throughout and lends it out while it waits for the
// user; it takes the dialog's changes of settings at its read points.
#pragma once

// Reads the Autosort dialog's boxes through autosort_dlg when it is set,
// else the settings as they stand.
void run_autosort();
