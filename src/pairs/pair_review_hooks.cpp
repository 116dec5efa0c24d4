// Installing pair review's routines into the hook tables of lower stages.
#include "pairs/pair_review_hooks.h"

#include "analyses/event_times_plot.h"
#include "autosort/status_lists.h"
#include "core/stage_hooks.h"
#include "displays/pair_display.h"
#include "displays/pc_scatter.h"
#include "graphics/window_units.h"
#include "pairs/compare_pairs_dialog.h"
#include "pairs/guided_merge_dialog.h"
#include "pairs/guided_review.h"
#include "pairs/manual_split_dialog.h"
#include "pairs/merge_split_decision.h"
#include "pairs/pc_adjacency.h"

void install_pair_review_hooks() {
  sorting_hooks.pc_adjacency_measure = pc_adjacency_measure;
  sorting_hooks.draw_pc_scatter = draw_pc_scatter;
  // Autosort's way on to the guided merge, and the list upkeep of a split
  // into new clusters.
  sorting_hooks.guided_merge_dialog = guided_merge_dialog;
  cluster_stage_hooks.add_cluster_to_status_lists = add_cluster_to_status_lists;
  // The cluster view's time plot: the current cluster with its selection
  // rectangle.
  cluster_stage_hooks.draw_event_times_plot = [](const float* values, int32_t n) {
    draw_event_times_plot(PcRows{values, n, n}, false, true);
  };
  // The comparison window: redrawn by Auto-arrange; a double click opens
  // Compare cluster pairs.
  window_hooks.redraw_pair_display = redraw_pair_display;
  window_hooks.comparison_drag = comparison_drag;
  window_hooks.comparison_pointer_move = comparison_pointer_move;
  window_hooks.compare_cluster_pairs_dialog = [](int, int, int, int, int) { compare_cluster_pairs_dialog(); };
  // A merge-and-split decision asks the user through the manual split
  // dialog, and shows the guided merge's pair with the labels of an
  // automatic split before it is applied.
  manual_split_runner = [](SplitWorkingSet&, int32_t n_trials) { manual_split_dialog(n_trials); };
  draw_ugm_pair_hook = draw_ugm_pair;
}
