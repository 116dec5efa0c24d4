// The Make status lists dialog (Sort > Make status lists, resource 145):
// builds the cluster-pair status lists for the current clusters outside
// autosort, with a progress bar, and shows how many clusters are stable and
// how many pairs still need review. Begin starts the make in a worker; the
// lists are made at most once per opening.
#pragma once

namespace platform {
class Dialog;
}

constexpr int id_status_clusters = 1004;
constexpr int id_status_stable = 1005;
constexpr int id_status_pairs = 1009;
constexpr int id_status_progress = 1045;
constexpr int id_status_begin = 1014;

// The menu command.
void make_status_lists_dialog();
// Begin (1014): starts the worker that makes the lists.
void begin_make_status_lists(platform::Dialog& d, int id, int type);
// The worker's routine: Begin and Done disabled while the lists are made,
// then Done enabled and the counts refreshed; Begin stays disabled.
void make_status_lists_thread(platform::Dialog* d);
