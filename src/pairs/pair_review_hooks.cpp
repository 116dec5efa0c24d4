// Installing pair review's routines into the hook tables of lower stages.
#include "pairs/pair_review_hooks.h"

#include "core/stage_hooks.h"
#include "graphics/window_units.h"
#include "pairs/compare_pairs_dialog.h"
#include "pairs/guided_merge_dialog.h"
#include "pairs/guided_review.h"
#include "pairs/manual_split_dialog.h"
#include "pairs/merge_split_decision.h"
#include "pairs/pc_adjacency.h"

void install_pair_review_hooks() {
  sorting_hooks.pc_adjacency_measure = pc_adjacency_measure;
  // Autosort's way on to the guided merge.
  sorting_hooks.guided_merge_dialog = guided_merge_dialog;
  // A double click in the comparison window opens Compare cluster pairs.
  window_hooks.compare_cluster_pairs_dialog = [](int, int, int, int, int) { compare_cluster_pairs_dialog(); };
  // A merge-and-split decision asks the user through the manual split
  // dialog, and shows the guided merge's pair with the labels of an
  // automatic split before it is applied.
  manual_split_runner = [](SplitWorkingSet&, int32_t n_trials) { manual_split_dialog(n_trials); };
  draw_ugm_pair_hook = draw_ugm_pair;
}
