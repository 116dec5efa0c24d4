// The one-level undo store: a snapshot of the sorting state that cluster
// edits change (which cluster each event belongs to, the per-cluster
// template data, the cluster-pair status lists, the pair list of the
// Compare cluster pairs dialog and the pair under review). An edit takes a
// snapshot first; Undo puts it back and empties the store. The guided
// merge, the Compare cluster pairs dialog, Realign, Manage clusters and
// Post-process use it, one at a time (each under its own modal dialog).
//
// Besides the arrays that templates and the pair lists need, the snapshot
// keeps everything a merge or delete renumbers or compacts: the events'
// channels and first detection times, and the per-cluster ellipses,
// signal-to-noise values, split flags, comments and window-discrimination
// marks, so that an undone merge leaves no comment or mark on the wrong
// cluster. Copies cover only what is in use (events 1..n_events, pairs
// 1..n_bw_pairs, clusters 1..n_clusters, the allocated part of the pair
// list); a restore leaves everything exactly as a copy of the whole arrays
// would.
#pragma once

#include <cstdint>

// Takes a snapshot, replacing any held one. False when memory cannot be
// had: the store is then empty (the caller must not count on an undo).
bool save_undo_state();
// Puts the held snapshot back and empties the store. False (nothing
// changed, store emptied) when no snapshot is held, when the channel count
// or template length changed since the save, or when memory for the
// restored lists cannot be had.
bool restore_undo_state();
// Empties the store and releases its memory (a restore empties the store
// but keeps the memory for the next snapshot); harmless when empty.
void free_undo_state();
bool undo_state_held();
// How many times a snapshot has been taken, put back or dropped since the
// program started: a dialog that holds a snapshot learns from it whether
// another dialog has used the store meanwhile.
uint64_t undo_store_changes();

// What a dialog's Cancel says when restore_undo_state fails: the changes
// stay, and the run log has the reason.
inline constexpr const char* undo_not_possible_text =
    "The changes could not be undone (see the run log for why): the clusters stay as they are now.";
// What a dialog's Cancel says when, while it was open, a dialog opened
// over it from a window changed the clusters: putting its snapshot back
// would take those changes back too, so Cancel leaves the clusters as
// they are.
inline constexpr const char* undo_withdrawn_text =
    "The clusters were changed in a dialog opened over this one: undoing now would take those changes back too, so "
    "the clusters stay as they are now.";
// Bytes of memory the store holds now.
int64_t undo_store_bytes();
