// Splitting and realigning the current cluster in the View, clean and split
// clusters dialog. A split makes no cluster: it labels the cluster's events
// 0 (the largest subcluster), 1, 2, ..., which the dialog shows as
// subcluster sizes and colours for the Split and Delete buttons.
//
// - "Autosplit" runs the subclustering trial series and the merge-or-split
//   judge in a worker; the sigma it chose goes on to the sigma spinner's
//   grid.
// - "Fixed split" runs one clustering trial at the sigma given, in the
//   window thread.
// - "realign" rebuilds the cluster's template with the realignment of its
//   events, in a worker.
//
// While a worker runs the dialog is busy: its edit controls, the cluster
// number, Reclaim and Annotate are disabled and it cannot be closed. The
// worker takes the cluster number once, when it starts.
#pragma once

#include <cstdint>

#include "platform/dialog.h"

// Registers Autosplit, Fixed split, the sigma spinner and realign.
void install_view_split_callbacks(platform::Dialog& d);

// One clustering trial of cluster k at sigma: labels 0 (largest), 1, ...
// on its events. False when the work arrays cannot be had (nothing
// changed); true with nothing to do for an empty cluster.
bool fixed_split_cluster(int32_t k, float sigma);

// Whether a worker of the dialog runs.
bool view_worker_running();
