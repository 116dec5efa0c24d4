// Start-up wiring of the autosort stage into the hook tables of the stages
// below it: the cluster edits keep the pair status lists in step through
// update_status_lists_for_cluster, and the split engine asks the
// merge-or-split judge which clustering trial to keep.
#pragma once

void install_autosort_hooks();
