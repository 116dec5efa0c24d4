// Filling the hook tables that lower stages call up to autosort.
#include "autosort/autosort_hooks.h"

#include "autosort/autosort_state.h"
#include "autosort/merge_split_judge.h"
#include "autosort/status_lists.h"
#include "autosort/template_follow.h"
#include "core/stage_hooks.h"
#include "displays/display_colours.h"

void install_autosort_hooks() {
  cluster_stage_hooks.update_status_lists_for_cluster = update_status_lists_for_cluster;
  // The list upkeep of a split into new clusters.
  cluster_stage_hooks.add_cluster_to_status_lists = add_cluster_to_status_lists;
  // Templates follow their events wherever a change of the state is let go.
  cluster_stage_hooks.follow_stale_templates_at_release = follow_stale_templates_at_release;
  sorting_hooks.merge_and_split_pair = merge_and_split_pair;
  // The principal-component window is left alone while the pair stage runs.
  autosort_pair_stage_active_hook = [] { return autosort_pair_stage_active.load(); };
  install_autosort_dialog_text_hook();
}
