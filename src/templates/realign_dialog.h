// Review > Realign: the dialog (resource 119) in which the user realigns
// the events of one cluster, or of every cluster, by a feature of its
// template ("Realign Templates") or event by event ("Realign Events"),
// watches the template's spread, undoes the last single-cluster
// realignment of either kind, and keeps everything (OK) or puts back the
// sorting state of the opening ("Undo all").
//
// "Realign All" runs in a worker while the dialog stays open; the worker
// disables the dialog's 15 working controls (the dialog cannot close) and
// gives them back when it ends.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/dialog.h"

constexpr int realign_dialog_id = 119;

// True while a "Realign All" worker runs.
extern std::atomic<bool> realign_worker_running;

// The menu command.
void realign_dialog();

// Enables or disables in one call the fifteen controls a worker holds back:
// OK, Undo all, both Realign and both Realign All buttons, both Undo
// buttons, both "Align to" lists, the cluster spinner and the four edits.
void set_realign_controls_enabled(platform::Dialog& d, bool on);

// Control callbacks.
void realign_select_cluster(platform::Dialog& d, int id, int type);
void realign_template_of_cluster(platform::Dialog& d, int id, int type);
void realign_events_of_cluster(platform::Dialog& d, int id, int type);
void start_realign_all_templates(platform::Dialog& d, int id, int type);
void start_realign_all_clusters(platform::Dialog& d, int id, int type);
void undo_cluster_realignment(platform::Dialog& d, int id, int type);

// Routines that no control calls: "Realign All" (events) run in the
// calling (window) thread instead of a worker, with the events' bar; the
// run-log print "Printing values" of the current cluster's template (one
// line per template channel: the channel and its values, point by point);
// and a redraw of the principal-component window and the cluster-waveform
// window that shows only the current cluster's first 50 events.
void realign_all_clusters_in_window_thread(platform::Dialog& d, int id, int type);
void print_current_template_values();
void redraw_cluster_displays_first_50_events();

// The spread shown for cluster k: the root-mean-square template s.d. on
// its main channel in µV, to three decimals (half up).
float realign_template_spread_uv(int32_t k);
// The mean of that spread over clusters 1..n_clusters (0 without clusters).
float realign_mean_spread_uv();
