// Deleting and splitting clusters and subclusters in the View, clean and
// split clusters dialog.
#include "review/cluster_view_edits.h"

#include <algorithm>
#include <array>
#include <string>

#include "clustering/cluster_edits.h"
#include "core/cluster_arrays.h"
#include "core/command_guards.h"
#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/message_log.h"
#include "core/preferences.h"
#include "core/program_state.h"
#include "core/stage_hooks.h"
#include "core/state_lock.h"
#include "displays/voltage_record.h"
#include "numerics/number_to_text.h"
#include "platform/platform.h"
#include "review/cluster_view_dialog.h"
#include "templates/cluster_refresh.h"

namespace {

namespace id = view_ids;

// Whether label l belongs to label class cls (0..4 the label itself, 5 any
// label above 4).
bool in_class(int16_t l, int32_t cls) { return cls == 5 ? l > 4 : l == cls; }

// The dialog's cluster count and spinner after the number of clusters
// changed.
void show_cluster_count(platform::Dialog& d) {
  // With no clusters left the range still runs from 1 to 1, so the spinner never gets an upper end
  // below its lower one.
  d.set_range(id::cluster_spin, 1, std::max(n_clusters, 1));
  d.set_text(id::n_clusters, int_text(n_clusters, 4));
}

// The state is held only for the inner block, so the redrawing below starts after the deletion is
// complete. A refusal returns before the dialog is touched.
void delete_viewed_cluster(platform::Dialog& d, int control_id) {
  {
    StateForCommand state("delete the cluster", "Delete cluster");
    if (state.refused()) return;
    delete_viewed_cluster_state();
  }
  // show_view_cluster takes its cluster from the spinner, so the spinner must hold current_cluster
  // before that call.
  d.set_int(id::cluster_spin, current_cluster);
  show_cluster_count(d);
  show_view_cluster(d, control_id);
  redraw_voltage_record();
}

void split_subcluster_to_new_cluster(platform::Dialog& d, int control_id, int32_t cls) {
  if (n_clusters >= max_clusters) {
    platform::message_box("Cannot add new cluster as maximum number has been reached", "Create new cluster",
                          platform::mb_ok | platform::mb_icon_information);
    return;
  }
  if (n_events < 1 || current_cluster < 1 || current_cluster > n_clusters) return;
  // Kept because current_cluster points at the new cluster for a while below and has to come back
  // to this one.
  const int32_t source = current_cluster;
  int32_t m = 0;
  {
    StateForCommand state("make the new cluster", "Create new cluster");
    if (state.refused()) return;
    // Runs before n_clusters grows: when nothing moves, the command ends here with no empty
    // cluster added and the controls still enabled.
    if (move_label_class_to_new_cluster(cls) == 0) return;
    set_view_controls_enabled(d, false);
    // The same number the move has just written into the events, as n_clusters is still unchanged.
    // With 7 clusters the moved events carry 8, and m is 8.
    m = n_clusters + 1;
    n_clusters = m;
    start_cluster_afresh(m);
    rebuild_cluster_template(source);
    second_cluster = source;
    // The new cluster is current only while its template is built and the status lists take it in;
    // the source is then restored and its own list entries updated, since it lost events.
    current_cluster = m;
    rebuild_cluster_template(m);
    if (cluster_stage_hooks.add_cluster_to_status_lists) cluster_stage_hooks.add_cluster_to_status_lists();
    current_cluster = source;
    if (cluster_stage_hooks.update_status_lists_for_cluster) cluster_stage_hooks.update_status_lists_for_cluster(source);
  }
  d.set_text(id::size_fields[size_t(cls)], int_text(0, 6));
  d.set_range(id::cluster_spin, 1, n_clusters);
  d.set_text(id::n_clusters, int_text(n_clusters, 4));
  show_view_cluster(d, control_id);
  redraw_voltage_record();
  // For classes 0 and 1 the edit controls stay held back until the message box is answered; for
  // classes 2 to 4 they come back before it is shown.
  const bool tell_first = cls <= 1;
  if (!tell_first) set_view_controls_enabled(d, true);
  if (tell_new_cluster)
    platform::message_box("New cluster " + int_text(m, 4) + " created", "OK ",
                          platform::mb_ok | platform::mb_icon_information);
  if (tell_first) set_view_controls_enabled(d, true);
}

// Counts the cluster's events (t) and those of the class (s) first, because taking out the last
// events would leave an empty cluster. With 40 events all labelled 2, deleting class 2 gives s = t
// = 40 and leads to the question instead.
void delete_subcluster(platform::Dialog& d, int control_id, int32_t cls) {
  const int32_t k = current_cluster;
  if (k < 1 || k > n_clusters) return;
  int32_t t = 0, s = 0;
  for (int32_t e = 1; e <= n_events; ++e) {
    if (event_cluster[e] != k) continue;
    ++t;
    if (in_class(sub_cluster_assignments[e], cls)) ++s;
  }
  if (s == t) {
    if (platform::message_box("There will be no points left: delete the whole cluster?", "What do you want to do?",
                              platform::mb_yes_no | platform::mb_icon_question) == platform::answer_yes)
      delete_viewed_cluster(d, control_id);
    // Either answer ends here: after a "no" the events and labels are unchanged.
    return;
  }
  {
    StateForCommand state("delete the events", "Delete events");
    if (state.refused()) return;
    remove_label_class(cls);
    rebuild_cluster_template(k);
    // Its template changed: so do the measures of its pairs.
    if (cluster_stage_hooks.update_status_lists_for_cluster) cluster_stage_hooks.update_status_lists_for_cluster(k);
  }
  d.set_text(id::size_fields[size_t(cls)], int_text(0, 6));
  show_view_cluster(d, control_id);
  redraw_voltage_record();
}

}  // namespace

bool delete_viewed_cluster_state() {
  SortingStateLock lock;
  // Copied before the deletion so that the log line names the cluster that was deleted.
  const int32_t k = current_cluster;
  if (n_clusters == 0 || k < 1 || k > n_clusters) return false;
  delete_cluster(k);
  add_log_line("View clusters: user deleted cluster " + int_text(k, 4));
  return true;
}

int32_t move_label_class_to_new_cluster(int32_t cls) {
  const int32_t k = current_cluster;
  if (k < 1 || k > n_clusters || cls < 0 || cls > 4) return 0;
  const int32_t m = n_clusters + 1;
  if (cls == 0) {
    int32_t all = 0, zero = 0;
    for (int32_t e = 1; e <= n_events; ++e)
      if (event_cluster[e] == k) {
        ++all;
        if (sub_cluster_assignments[e] == 0) ++zero;
      }
    // Splitting off label 0 needs both kinds of event. Labels 0, 0, 2 let two events move; labels
    // 0, 0, 0 or 1, 2, 2 move none.
    if (zero == all || zero == 0) return 0;
  }
  int32_t moved = 0;
  for (int32_t e = 1; e <= n_events; ++e) {
    if (event_cluster[e] != k || sub_cluster_assignments[e] != cls) continue;
    event_cluster[e] = m;
    sub_cluster_assignments[e] = 0;
    ++moved;
  }
  return moved;
}

// Class 0 is refused, so unlabelled events cannot be taken out this way. Class 5 goes through
// in_class and takes labels 5, 6 and so on together.
int32_t remove_label_class(int32_t cls) {
  const int32_t k = current_cluster;
  if (k < 1 || k > n_clusters || cls < 1 || cls > 5) return 0;
  int32_t removed = 0;
  for (int32_t e = 1; e <= n_events; ++e) {
    if (event_cluster[e] != k || !in_class(sub_cluster_assignments[e], cls)) continue;
    // Cluster 0 stands for no cluster: the event stays in the list but no longer counts for any
    // cluster from 1 up.
    event_cluster[e] = 0;
    sub_cluster_assignments[e] = 0;
    ++removed;
  }
  return removed;
}

void install_view_edit_callbacks(platform::Dialog& d) {
  d.set_callback(id::delete_cluster, [](platform::Dialog& dd, int cid, int) { delete_viewed_cluster(dd, cid); });
  for (int32_t cls = 0; cls <= 5; ++cls) {
    // A zero id means the class has no such button: class 5 has no Split and class 0 no Delete.
    // Each lambda copies cls, so it keeps its own class after the loop ends.
    if (id::split_buttons[size_t(cls)] != 0)
      d.set_callback(id::split_buttons[size_t(cls)],
                     [cls](platform::Dialog& dd, int cid, int) { split_subcluster_to_new_cluster(dd, cid, cls); });
    if (id::delete_buttons[size_t(cls)] != 0)
      d.set_callback(id::delete_buttons[size_t(cls)],
                     [cls](platform::Dialog& dd, int cid, int) { delete_subcluster(dd, cid, cls); });
  }
}
