// The manual split dialog "What do you want to do?": when the merge and
// split of a pair finds no clean two-way split (or is told to ask), the
// user looks through the clustering trials of the pair's events with a
// slider (one trial per kernel width), deletes subclusters, merges
// neighbouring ones, goes back to the pair as it was, and ends with "Split
// as shown", after which the labels on show become clusters. While it is
// open the pair displays show the labels the dialog holds.
//
// Points are the events of the pair n_template1, n_template2 in increasing
// event order; the labels of every trial are those the split left in
// sigma_trial_cluster_map. Labels 1..4 are the dialog's four rows, 5..9
// further subclusters, 10 and above are deleted (never changed here).
//
// The dialog and its callbacks run on the GUI thread; each callback takes
// the sorting-state lock while it changes labels and redraws (waiting at
// most command_lock_wait, else refused with its reason), so whoever opens
// the dialog must not hold that lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Working label of every point for the trial on show (changed by the
// delete and merge buttons).
extern std::vector<int32_t> manual_split_labels;

// The case message of ugm_message 1, 3 or 4 ("" for any other).
std::string manual_split_case_message(int32_t message);
// The kernel width of a trial as the dialog shows it: one decimal, halves
// rounded up, in a field of 6 characters.
std::string manual_split_sigma_text(int32_t trial);

// Loads trial t: split_trial = t, working labels and the labels on show
// from the trial's column. Does not draw.
void load_split_trial(int32_t t);
// The buttons' rules on the working labels, written to the labels on show:
// delete row s (s -> 10, labels s+1..9 one less; every working label below
// 10 is written back) and merge rows s and s+1 (s+1 -> s, s+2..9 one
// less; only changed labels written). Do not draw.
void delete_split_subcluster(int32_t s);
void merge_split_subclusters(int32_t s);
// Shows the pair as it stands: 1 on the first cluster's events, 2 on the
// second's; the working labels are kept.
void revert_split_labels();

// Runs the dialog modally (n_trials: 1..50 trials the split ran), starting
// at split_trial. ugm_message holds 10 when "Split as shown" ended it, and
// is left as it was when the dialog was closed.
void manual_split_dialog(int32_t n_trials);
