// Merge-and-resplit of one cluster pair.
#include "autosort/pair_resplit.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "autosort/autosort_state.h"
#include "autosort/status_lists.h"
#include "clustering/cluster_edits.h"
#include "clustering/split_state.h"
#include "clustering/subcluster_drivers.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/pair_index.h"
#include "core/pair_lists.h"
#include "core/preferences.h"
#include "core/program_state.h"
#include "core/split_settings.h"
#include "detection/detection_run.h"
#include "displays/pc_scatter.h"
#include "numerics/edit_descriptors.h"
#include "platform/run_log.h"
#include "templates/cluster_refresh.h"
#include "templates/principal_components.h"

namespace {

// Position 1..n_split of label in the list, 0 when not there.
int32_t list_position(const std::array<int32_t, split_list_capacity>& list, int32_t n_split, int32_t label) {
  // Only the first n_split entries count. With entries 1, 2, 4 and n_split = 2, label 4 gives 0
  // although it is in the array.
  for (int32_t s = 1; s <= n_split && s <= split_list_capacity; ++s)
    if (list[size_t(s - 1)] == label) return s;
  return 0;
}

// Pair indices depend on the number of clusters, so this must run after the new clusters have been
// counted in n_clusters. The clusters are expected in ascending order, lower number first in each
// pair.
void mark_examined(const std::vector<int32_t>& clusters) {
  const int32_t n = n_clusters;
  for (size_t x = 0; x < clusters.size(); ++x)
    for (size_t y = x + 1; y < clusters.size(); ++y) {
      const int32_t p = cluster_pair_index(clusters[x], clusters[y], n);
      if (n_bw_pairs > 0 && p >= 1 && p <= n_bw_pairs) pair_examined[p] = true;
    }
}

}  // namespace

void apply_split_list(const SplitWorkingSet& w, const std::vector<int32_t>& pool, int32_t best, int32_t i, int32_t j,
                      const std::array<int32_t, split_list_capacity>& split_list, int32_t n_split) {
  // The loop over new clusters below moves current_cluster to each one in turn; the value is put
  // back at the end.
  const int32_t saved = current_cluster;
  if (n_split > 0 && verbose_run_log) {
    std::string line = "split list =";
    for (int32_t s = 1; s <= n_split; ++s) line += list_item(split_list[size_t(s - 1)]);
    platform::run_log_write(line);
  }
  const int32_t k = cluster_pair_index(i, j, n_clusters);
  // Read before any event moves, because the status updates below may replace the stored overlap.
  const float o0 = (n_bw_pairs > 0 && k <= n_bw_pairs) ? pair_overlap[k] : -1.0f;
  if (n_split < 2) {
    const std::string line = "Merging pair that can't be split; initial overlap =" + list_item(o0);
    platform::run_log_write(line);
    log_file_line(line);
    // Every pooled event takes number i before j is deleted, so none of them still carries j at
    // that point.
    for (int32_t e : pool) {
      sub_cluster_assignments[e] = 1;
      event_cluster[e] = i;
    }
    rebuild_cluster_template(i);
    delete_cluster(j);
    update_status_lists_for_cluster(i);
    return;
  }
  const int32_t n0 = n_clusters;
  const int32_t rows = std::min<int32_t>(w.n, int32_t(pool.size()));
  // Point c of w is event pool[c - 1]; the pool must therefore keep the order in which the points
  // were loaded.
  for (int32_t c = 1; c <= rows; ++c) {
    const int32_t s = list_position(split_list, n_split, w.label(c, best));
    if (s == 0) continue;
    // With n0 = 12, list places 3 and 4 become clusters 13 and 14. These numbers lie past
    // n_clusters until the loop below creates the clusters.
    event_cluster[pool[size_t(c - 1)]] = s == 1 ? i : s == 2 ? j : n0 + s - 2;
  }
  // Both templates are rebuilt before either status update, so the values for i are not worked out
  // against the old template of j.
  rebuild_cluster_template(i);
  rebuild_cluster_template(j);
  update_status_lists_for_cluster(i);
  update_status_lists_for_cluster(j);
  float o1 = -1.0f;
  // k was computed for the old cluster count, so the new overlap is read before n_clusters grows.
  if (n_bw_pairs > 0 && k <= n_bw_pairs) {
    pair_examined[k] = true;
    pair_visit_count[k] += 1;
    o1 = pair_overlap[k];
  }
  platform::run_log_write("  overlaps before and after split =" + format_f(o0, 6, 3) + " and " + format_f(o1, 6, 3));
  if (n_split == 3) platform::run_log_write("Adding new cluster");
  if (n_split > 3) platform::run_log_write("Adding new clusters");
  if (n_split >= 3) log_file_line("Splitting into" + list_item(n_split));
  std::vector<int32_t> results{i, j};
  // Clusters are created one at a time in list order, so each count reached matches the number its
  // events were given above. The template and status entries are made for the cluster just added.
  for (int32_t s = 3; s <= n_split; ++s) {
    n_clusters = n_clusters + 1;
    start_cluster_afresh(n_clusters);
    current_cluster = n_clusters;
    rebuild_cluster_template(n_clusters);
    add_cluster_to_status_lists();
    results.push_back(n_clusters);
  }
  mark_examined(results);
  current_cluster = saved;
}

bool merge_split_cluster_pair(bool& split_found, int32_t k, bool& limit_hit) {
  std::lock_guard<std::recursive_mutex> engine(split_engine_mutex);
  limit_hit = false;
  split_found = false;
  int32_t i = 0, j = 0;
  pair_index_to_clusters(k, i, j, n_clusters);
  // An index that gives no valid pair i < j counts as done, not as a memory failure: nothing is
  // changed and the result is true.
  if (i < 1 || j <= i || j > n_clusters) return true;
  const std::string line = "Merging & splitting clusters " + format_i(i, 4) + " & " + format_i(j, 4);
  if (verbose_run_log) platform::run_log_write("");
  log_file_line("");
  log_file_line("*******************");
  log_file_line(line);
  platform::run_log_write("");
  platform::run_log_write(line);

  // Scanning events upwards gives the increasing order that apply_split_list relies on.
  std::vector<int32_t> pool;
  for (int32_t e = 1; e <= n_events; ++e)
    if (event_cluster[e] == i || event_cluster[e] == j) pool.push_back(e);
  int32_t n = int32_t(pool.size());
  SplitWorkingSet w;
  if (!w.allocate(n, pc_dimensions())) {
    platform::run_log_write("Not enough memory to split clusters" + list_item(i) + list_item(j) +
                            "; they are left as they are");
    return false;
  }
  first_pass_split_mode = false;
  clear_split_state();
  int32_t T = 0;
  bool obvious = false;
  if (!subcluster_cluster_trials(w, n, i, j, T, true, obvious)) {
    platform::run_log_write("Not enough memory to split clusters" + list_item(i) + list_item(j) +
                            "; they are left as they are");
    return false;
  }
  std::array<int32_t, split_list_capacity> split_list{};
  int32_t n_split = 0, best = 0;
  // The judge may relabel points of w, so the labels used from here on are those it leaves behind.
  // It gives best = 0 when the pool is to stay whole.
  merge_and_split_pair(w, T, split_list, n_split, best, split_found);
  if (best < 1 || best > max_split_trials) best = 0;
  if (verbose_run_log) print_subcluster_trials(w.sizes, w.scores, best, T);
  // Checked while only the working set has been altered, so returning here leaves event_cluster as
  // it was.
  if (n_clusters + n_split > max_clusters) {
    limit_hit = true;
    autosort_cluster_limit_hit.store(true);
    return true;
  }
  bool merged_small = false;
  if (best > 0) {
    // Subclusters of the chosen trial that have points but no place among the first n_split
    // entries are folded in now, before the marks and the event moves read the labels.
    for (int32_t s = 1; s <= max_subcluster_label; ++s) {
      if (w.sizes(s, best) <= 0 || list_position(split_list, n_split, s) != 0) continue;
      int32_t nearest = 0;
      nearest_large_subcluster(w, s, nearest, best);
      merged_small = true;
    }
  }
  if (merged_small) log_file_line("Small subcluster was merged");
  const int32_t rows = std::min<int32_t>(w.n, int32_t(pool.size()));
  for (int32_t c = 1; c <= rows; ++c) {
    // Without a split every pooled event gets mark 1. With one, the mark is the place in the split
    // list, not the label: list 2, 5 gives label 5 mark 2. Points still unlisted get 10.
    int16_t mark = 1;
    if (best > 0 && n_split >= 2) {
      const int32_t s = list_position(split_list, n_split, w.label(c, best));
      mark = int16_t(s == 0 ? 10 : s);
    }
    sub_cluster_assignments[pool[size_t(c - 1)]] = mark;
  }
  // The pool's principal components with the marks just set, before the
  // events move, handed to the principal-component window (which draws
  // them on the GUI thread while the split goes on).
  hand_pair_pc_scatter_to_window(w.points.data(), w.n, i, j);
  // The judge can give one cluster with best = 0; passing 0 then sends the pool down the merge
  // branch without logging a split list.
  apply_split_list(w, pool, best, i, j, split_list, best > 0 ? n_split : 0);
  request_voltage_record_redraw();
  return true;
}
