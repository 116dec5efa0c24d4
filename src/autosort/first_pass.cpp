// The autosort first pass and pair stage.
#include "autosort/first_pass.h"

#include <algorithm>
#include <string>
#include <vector>

#include "autosort/autosort_state.h"
#include "autosort/pair_resplit.h"
#include "clustering/autosort_split.h"
#include "clustering/cluster_edits.h"
#include "core/autosort_settings.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/event_fate.h"
#include "core/message_log.h"
#include "core/pair_index.h"
#include "core/pair_lists.h"
#include "core/preferences.h"
#include "core/split_settings.h"
#include "detection/detection_run.h"
#include "numerics/edit_descriptors.h"
#include "platform/questions.h"
#include "platform/run_log.h"

// Runs the two middle stages of an autosort, first over single clusters and then over cluster
// pairs. The first pass hands each unsettled cluster to the splitting engine and relists the
// clusters after every sweep, since splits and deletions change their numbers. The pair stage
// rescans the pairs before each step, because a merge or resplit can change the overlaps and the
// pair numbering. Both look at the interrupt flag after a complete step, so a stop does not cut a
// step in half. This constant is the visit count at which a pair stops being a candidate.
constexpr int32_t max_pair_visits = 4;

void autosort_first_pass(int64_t t0) {
  autosort_pause.store(false);
  cluster_split_done.fill(false);
  const int32_t saved = current_cluster;
  bool stop = false;
  while (!stop) {
    std::vector<int32_t> list;
    for (int32_t k = 1; k <= n_clusters; ++k)
      if (!cluster_split_done[k]) list.push_back(k);
    if (list.empty()) break;
    size_t i = 0;
    while (i < list.size()) {
      int32_t k = list[i];
      set_autosort_int(id_autosort_now_on, k, 4);
      set_autosort_int(id_autosort_with, count_cluster_events(k), 8);
      set_autosort_int(id_autosort_of, n_clusters, 4);
      // The pause box is polled before each cluster; without a dialog the flag keeps its value.
      autosort_pause.store(autosort_box_ticked(id_autosort_pause_box, autosort_pause.load()));
      bool too_small = false, max_reached = false;
      // The list and the deletion below go by the number taken from the list, whatever the engine
      // does to k.
      const int32_t listed = k;
      subcluster_cluster_auto(k, too_small, max_reached);
      k = listed;
      if (max_reached) autosort_cluster_limit_hit.store(true);
      // The engine can change the number of clusters, so k is checked against the count before its
      // events are counted.
      if (k <= n_clusters && count_cluster_events(k) < min_cluster_size) {
        delete_cluster(k);
        report_unclustering(UnclusteringStep::first_pass_small_cluster);
        list.erase(list.begin() + ptrdiff_t(i));
        // Deleting a cluster moves the higher numbers down by one, and the list must follow. With
        // {2, 4, 5} and 4 deleted, it becomes {2, 4}; i stays put, as the next cluster now stands
        // at that place.
        for (int32_t& v : list)
          if (v > k) --v;
        // The deletion has freed a cluster number, so the limit no longer ends the pass.
        max_reached = false;
      } else {
        ++i;
      }
      show_elapsed_time(t0);
      // The guard covers the case where the last cluster was just deleted, and the cap the case
      // where k is now above the count.
      if (n_clusters > 0) set_autosort_bar(id_autosort_clustering_bar, std::min(100, 100 * k / n_clusters));
      if (max_reached || autosort_interrupt.load()) {
        stop = true;
        break;
      }
    }
  }
  // Put back before the box below, which lends the sorting state out while it waits.
  current_cluster = saved;
  if (autosort_interrupt.load()) {
    add_log_line("User terminated autosort");
    autosort_message_box("Autosort terminated by user", "Autosort", platform::mb_ok | platform::mb_icon_information);
  }
}

// left also counts candidates whose overlap is 0 or less, so it can be positive while 0 is
// returned; the pair stage treats that case separately from having no candidates.
int32_t choose_overlapping_pair(int32_t& left) {
  left = 0;
  int32_t chosen = 0;
  float best = 0.0f;
  const int64_t n = n_clusters;
  // Four clusters have 4 * 3 / 2 = 6 pairs. The product is formed in 64 bits so that it cannot
  // overflow before it is capped at n_bw_pairs.
  const int32_t total = int32_t(std::min<int64_t>(n * (n - 1) / 2, n_bw_pairs));
  for (int32_t k = 1; k <= total; ++k) {
    if (pair_is_distinct(k) || pair_visit_count[k] >= max_pair_visits) continue;
    ++left;
    if (pair_overlap[k] > best) {
      best = pair_overlap[k];
      chosen = k;
    }
  }
  return chosen;
}

void autosort_pair_stage(int64_t t0, int32_t progress_start, int32_t progress_end) {
  set_autosort_bar(id_autosort_merge_bar, progress_start);
  // Cleared over the capacity, not just the pairs of the present clusters, because splits during
  // the stage can bring higher pair numbers into use.
  const int64_t cap = pair_capacity();
  for (int64_t k = 0; k < cap; ++k) {
    pair_visit_count[k] = 0;
    pair_examined[k] = false;
    pair_user_distinct[k] = false;
  }
  int32_t it = 0, initial = 0;
  // Each way out of the stage calls this, so no examined marks outlast it.
  auto clear_examined = [cap] {
    for (int64_t k = 0; k < cap; ++k) pair_examined[k] = false;
  };
  while (true) {
    int32_t left = 0;
    const int32_t k = choose_overlapping_pair(left);
    if (it == 0) initial = left;
    ++it;
    if (initial > 0) {
      // From 20 to 100 with 40 pairs at first, 40 left gives 120 - 100 = 20 and 30 left gives 120
      // - 75 = 45. Splits can raise left above its initial value, which would fall below the
      // start, hence the clamp.
      int32_t p = int32_t(float(progress_start + progress_end) - float(left) * float(progress_end) / float(initial));
      p = std::clamp(p, progress_start, progress_end);
      set_autosort_bar(id_autosort_merge_bar, p);
    }
    if (left == 0) {
      clear_examined();
      return;
    }
    if (verbose_run_log)
      platform::run_log_write(left > 1 ? "There are " + format_i(left, 4) + " pairs left" : "There is 1 pair left");
    log_file_line("There are" + list_item(left) + " pairs_left");
    if (k == 0) {
      // Cannot follow a normal scan (a pair that is not distinct has a
      // positive overlap); the stage ends rather than handing on no pair.
      platform::run_log_write("!!!!!!!!!!!Error looking for cluster pair!!!!!!!!!!!!!");
      clear_examined();
      return;
    }
    int32_t a = 0, b = 0;
    pair_index_to_clusters(k, a, b, n_clusters);
    log_file_line(" # of comparisons=" + format_i(it, 4) + "next pair=" + format_i(a, 4) + format_i(b, 4) +
                  "; sizes=" + format_i(count_cluster_events(a), 6) + format_i(count_cluster_events(b), 6));
    bool split_found = false, limit = false;
    // Without the raised visit count the same pair could remain the most overlapping one and be
    // chosen again without end.
    if (!merge_split_cluster_pair(split_found, k, limit) && k <= n_bw_pairs) {
      // Memory for this pair could not be had: it is not offered again.
      pair_visit_count[k] = max_pair_visits;
    }
    request_voltage_record_redraw();
    int32_t stable = 0;
    count_stable_clusters(stable);
    set_autosort_int(id_autosort_stable, stable, 4);
    set_autosort_int(id_autosort_of, n_clusters, 4);
    show_elapsed_time(t0);
    if (autosort_pause.load()) pause_worker_thread();
    if (limit) {
      // The pair's merge and split are complete: the state is lent out
      // while the box waits.
      autosort_message_box("Cannot add new cluster as maximum number has been reached", "Create new cluster",
                           platform::mb_ok | platform::mb_icon_information);
      autosort_cluster_limit_hit.store(true);
    }
    if (autosort_interrupt.load() || limit) {
      clear_examined();
      platform::run_log_write("Initial # of pairs to look at=" + list_item(initial));
      platform::run_log_write("# of pairs actually looked at=" + list_item(it));
      log_file_line("Initial # of pairs to look at=" + list_item(initial));
      log_file_line("# of pairs actually looked at=" + list_item(it));
      return;
    }
  }
}
