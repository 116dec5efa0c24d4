// Review > Post-processing (and toolbar button 40021): the Post-process
// dialog, where a finished sorting is cleaned before export, one row per
// step from top to bottom: relocate duplicate events, mark or remove
// duplicates, mark or remove badly aligned events, reclaim lost events,
// delete weak or small clusters, renumber the clusters, remove labels and
// delete labelled events. Its top row shows the counts and is refreshed
// after every step. The cluster state is copied to the undo store when the
// dialog opens; "Undo" (or Escape, or the close box) puts it back, "OK"
// keeps every change.
//
// Alignment cleaning, reclaiming and deleting clusters run in workers; the
// dialog is busy meanwhile (it cannot be closed) and every control that
// changes the state or a setting a worker reads is disabled.
#pragma once

#include <atomic>

#include "platform/dialog.h"

constexpr int post_process_dialog_id = 141;

// The menu and toolbar command.
void post_process_dialog();

// Refreshes every count of the dialog (any thread): once the state is let
// go, after the templates and status lists that follow a change have been
// made again (fill_once_state_let_go), on the GUI thread.
void update_post_process_counts(platform::Dialog& d);

// The relocation acceptance limit from an up-down control: alignment_sd_limit
// = its position / 10, shown in 6 characters in field_id. No control of the
// dialog is bound to it.
void step_alignment_sd_limit(platform::Dialog& d, int spin_id, int field_id);

// True while one of the dialog's workers runs.
extern std::atomic<bool> post_process_worker_running;
