// Review > Manage clusters (development layout of the menu bar): the
// Manage Clusters dialog. It shows one cluster at a time (size, centre
// channel, amplitude, S/N, position, stability and how its events spread
// over channels) with the recording's event totals, and offers cluster
// bookkeeping: delete the shown cluster, delete every cluster that fails a
// criterion, delete all assignments, remove duplicate events and renumber
// by one of eight keys. Changes are made at once; OK keeps them, Cancel
// (or Escape, or the close box) puts the state back from the undo store
// filled when the dialog opened. Runs in the window thread.
#pragma once

#include <cstdint>

#include "platform/dialog.h"

constexpr int manage_clusters_dialog_id = 122;

// The menu command.
void manage_clusters();

// What the "Events registered to" group counts for cluster k: events on its
// centre channel, on a neighbour of it, on any other channel, and for each
// event on another channel the other events of k less than 5 samples away.
// A cluster without a centre channel has every event on "other channels".
struct EventAssignmentCounts {
  int32_t total = 0, template_channel = 0, neighbours = 0, other = 0, duplicates = 0;
};
EventAssignmentCounts count_event_assignments(int32_t k);

// Criteria of "Delete clusters": 1 fewer than delete_min_members events,
// 2 template peak-to-peak below delete_max_pp_uv µV, 4 ambiguous (a pair
// with another cluster that is not distinct, judged once before the first
// deletion), 5 S/N below snr_threshold (clusters whose S/N is unknown are
// kept). Returns the number deleted; current_cluster ends at the smaller of
// its old value and n_clusters.
int32_t delete_clusters_by_criterion_of_dialog(int32_t criterion);

// "Sort clusters by" item 1..8; false for any other item (nothing done).
bool renumber_clusters_by_manage_key(int32_t item);
