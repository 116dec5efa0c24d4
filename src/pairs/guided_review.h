// The walk of a guided merge review: choose the pair that most needs the
// user's eye (by the search order of the review), make it current, label
// and place its events, ask the user, carry out the answer (merge, mark as
// distinct, ambiguous, merge and split, undo, finish) and choose again,
// until the user finishes or no pair needs examination. The guided merge
// dialog runs it in its worker; the question and the displays are steps
// the dialog supplies, so the walk runs in tests with scripted answers.
//
// Every decision but undo first takes the review's undo snapshot, in a
// copy of its own; undo puts back only the snapshot of this review. The sorting state is locked
// while a decision is carried out, never while the user is asked.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// Decisions of the decision dialog.
enum UgmDecision : int32_t {
  ugm_no_decision = -1,
  ugm_finish = 0,
  ugm_merge = 1,
  ugm_mark_distinct = 2,
  ugm_ambiguous = 3,
  ugm_merge_and_split = 4,
  ugm_undo = 5,
  // No decision: while the pair was shown, a dialog opened over the
  // decision dialog from a window changed the clusters. The pair to
  // examine is chosen again from the clusters as they now are, and an undo
  // no longer applies.
  ugm_state_changed = 6,
};

// The principal components of the pair under review: one row per event of
// the pair in event order, `dims` columns, column-major; rows says how many.
struct PairPcValues {
  std::vector<float> values;
  int32_t rows = 0;
  int32_t dims = 0;
};
extern PairPcValues pair_pc_values;
extern bool ugm_finished;
// Whether a review runs with the snapshot of its last decision held (its
// Undo would put it back).
bool ugm_undo_copy_held();

struct GuidedReviewSteps {
  // Shows the current pair (dialog fields, displays, correlograms).
  std::function<void()> show_pair;
  // Asks what to do with the pair on show; returns a UgmDecision.
  std::function<int32_t()> ask;
  // After a decision: the dialog's fields again.
  std::function<void()> decision_done;
  // Merge and split of pair k (the dialog gives apply_ugm_decision; tests
  // may leave it empty, which means the same).
  std::function<void(int32_t k, bool force_manual)> merge_and_split;
};

// Draws the pair under review with the labels its events carry: the
// comparison window (50 waveforms a cluster), the principal-component
// scatter from pair_pc_values and, when chosen, the feature-versus-time
// plot.
void draw_ugm_pair();

// The correlogram window of the pair under review: on sets
// show_correlograms and draws the two autocorrelograms and the
// cross-correlogram of n_template1 and n_template2 (window 48); off clears
// it and closes the window, keeping its place.
void show_pair_correlograms(bool on);
// The correlogram box of a pair dialog, ticked (on) or cleared: the setting
// follows the box at once; the window closes at once, or is drawn for the
// pair on show as soon as the sorting state is free (under the owner's
// slot, so that the dialog's closing drops a drawing still waiting).
void pair_correlograms_box(const void* owner, int slot, bool on);

// Computes the pair's principal components into pair_pc_values (rows 0
// when they cannot be had).
void compute_pair_pc_values(int32_t a, int32_t b);

// Runs one review with the search order given (the first flag set wins).
// Ends with "Finished!" (caption "Guided merge") when no pair is left,
// silently after Finish (and when the program's exit asks workers to stop,
// before the next pair). current_cluster is put back (within 1..n_clusters)
// at the end. True when the review ended because no pair was left.
bool run_guided_review(bool most_overlap, bool least_overlap, bool best_match, const GuidedReviewSteps& steps);
