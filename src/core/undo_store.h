// The undo copies: snapshots of the sorting state that cluster edits
// change (which cluster each event belongs to, the per-cluster template
// data, the cluster-pair status lists, the pair list of the Compare
// cluster pairs dialog and the pair under review). An edit takes a
// snapshot first; Undo puts it back and empties the copy. The guided
// merge, the Compare cluster pairs dialog, Realign, Manage clusters and
// Post-process each keep a copy of their own, one level deep: a new
// snapshot of a dialog replaces its old one. Dialogs nest (a window's
// double click opens Compare cluster pairs over Manage clusters), and
// each one's copy stays apart from the others: a dialog opened over
// another takes, puts back and frees only its own, and a snapshot that
// cannot be had for lack of memory leaves every other copy as it was.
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
#include <string>

struct UndoSnapshot;

// One dialog's undo copy. Its snapshot is taken and put back with the
// sorting state held; the copy itself is freed with it (its memory too).
class UndoCopy {
 public:
  UndoCopy();
  ~UndoCopy();
  UndoCopy(const UndoCopy&) = delete;
  UndoCopy& operator=(const UndoCopy&) = delete;

 private:
  friend bool save_undo_state(UndoCopy&);
  friend bool restore_undo_state(UndoCopy&);
  friend void free_undo_state(UndoCopy&);
  friend bool undo_state_held(const UndoCopy&);
  friend int64_t undo_store_bytes();
  UndoSnapshot* store_ = nullptr;
};

// Takes a snapshot into the copy, replacing the one it held. False when
// memory cannot be had: the copy is then empty (the caller must not count
// on an undo), and every other copy is as it was.
bool save_undo_state(UndoCopy& copy);
// Puts the copy's snapshot back and empties the copy. False (nothing
// changed, copy emptied) when it holds no snapshot, when the channel count
// or template length changed since the save, or when memory for the
// restored lists cannot be had.
bool restore_undo_state(UndoCopy& copy);
// Empties the copy and releases its memory (a restore empties it but keeps
// the memory for the next snapshot); harmless when empty.
void free_undo_state(UndoCopy& copy);
bool undo_state_held(const UndoCopy& copy);
// How many copies hold a snapshot now (0 once every dialog that took one
// has closed).
int undo_copies_held();
// How many times a snapshot has been taken, put back or dropped, in any
// copy, since the program started.
uint64_t undo_store_changes();
// For tests: the next n snapshots fail as when memory cannot be had.
void fail_next_undo_saves(int n);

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
// Said as soon as a dialog that holds an undo copy resumes after a dialog
// opened over it changed the clusters: `button` (Cancel, Undo, Undo all)
// would take those changes back too, so from then on it keeps the
// clusters as they are.
void say_undo_withdrawn(const std::string& caption, const std::string& button);
// Said when the clusters are as the dialog left them but a dialog opened
// over it changed `what` ("the templates and the pair lists"): `button`
// still puts back the dialog's copy, and takes those changes back too.
void say_undo_takes_back(const std::string& caption, const std::string& button, const std::string& what);
// Bytes of memory the copies hold now, together.
int64_t undo_store_bytes();
