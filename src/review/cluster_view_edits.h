// Membership edits of the View, clean and split clusters dialog: "Delete"
// beside the cluster number deletes the current cluster, the five "Split"
// buttons of the subcluster row move one label class of the current
// cluster into a new cluster, and the five subcluster "Delete" buttons take
// one label class out of the cluster (its events then belong to no
// cluster). None of them can be undone.
#pragma once

#include <cstdint>

#include "platform/dialog.h"

// Registers the eleven buttons on the View dialog.
void install_view_edit_callbacks(platform::Dialog& d);

// Deletes the current cluster and logs it; false when there was none.
bool delete_viewed_cluster_state();
// Moves the current cluster's events of label class cls (0..4) into the new
// cluster n_clusters + 1, whose labels are 0. For class 0 nothing moves
// when the whole cluster (or none of it) carries label 0. Returns the
// events moved; the caller makes the new cluster's template and lists.
int32_t move_label_class_to_new_cluster(int32_t cls);
// Takes the current cluster's events of label class cls (1..5: labels 1..4,
// above 4) out of every cluster with label 0; returns how many.
int32_t remove_label_class(int32_t cls);
