// Final check of every cluster for hidden subclusters.
#include "autosort/final_check.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "autosort/autosort_state.h"
#include "autosort/status_lists.h"
#include "clustering/autosort_split.h"
#include "clustering/split_state.h"
#include "clustering/subcluster_drivers.h"
#include "core/autosort_settings.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/event_fate.h"
#include "core/event_list.h"
#include "core/pair_index.h"
#include "core/preferences.h"
#include "core/program_state.h"
#include "core/split_settings.h"
#include "core/stage_hooks.h"
#include "numerics/edit_descriptors.h"
#include "platform/run_log.h"
#include "templates/cluster_refresh.h"
#include "templates/principal_components.h"

namespace {

// Turns a subcluster label into its 1-based place in the split list, or 0 when it is not listed.
// With the list {4, 2}, label 2 gives 2 and label 3 gives 0. Place 1 is the part that stays in the
// cluster, so callers rely on this order.
int32_t list_position(const std::array<int32_t, split_list_capacity>& list, int32_t n_split, int32_t label) {
  for (int32_t s = 1; s <= n_split && s <= split_list_capacity; ++s)
    if (list[size_t(s - 1)] == label) return s;
  return 0;
}

void clear_subcluster_marks() {
  for (int32_t e = 1; e <= n_events; ++e) sub_cluster_assignments[e] = 0;
}

void redraw_pcs() {
  if (cluster_stage_hooks.redraw_current_cluster_pcs) cluster_stage_hooks.redraw_current_cluster_pcs();
}

enum class Outcome { no_split, split, limit, failed };

// Clusters cluster c on its own and applies a split when the judge finds one.
Outcome check_cluster(int32_t c) {
  // Held until the function returns, so the trials, the verdict and the split that is applied from
  // them all belong to one uninterrupted use of the engine.
  std::lock_guard<std::recursive_mutex> engine(split_engine_mutex);
  std::vector<int32_t> events;
  list_cluster_events(c, events);
  int32_t n = int32_t(events.size());
  SplitWorkingSet w;
  if (!w.allocate(n, pc_dimensions())) return Outcome::failed;
  // The mode flag and the split state are shared between splits, so both are set before the trials
  // run.
  first_pass_split_mode = false;
  clear_split_state();
  int32_t T = 0;
  bool obvious = false;
  if (!subcluster_cluster_trials(w, n, c, 0, T, false, obvious)) return Outcome::failed;
  std::array<int32_t, split_list_capacity> split_list{};
  int32_t n_split = 0, best = 0;
  bool found = false;
  merge_and_split_pair(w, T, split_list, n_split, best, found);
  // A verdict counts only when it names a trial in 1..max_split_trials; best is used as a trial
  // index below, so anything else is treated as no split.
  if (best < 1 || best > max_split_trials) found = false;
  if (verbose_run_log) print_subcluster_trials(w.sizes, w.scores, found ? best : 0, T);
  if (!found) {
    platform::run_log_write("Cannot find subclusters");
    clear_subcluster_marks();
    redraw_pcs();
    return Outcome::no_split;
  }
  // Tested before any event is moved, so a cluster stopped by the limit keeps its events.
  if (n_clusters + n_split > max_clusters) return Outcome::limit;
  platform::run_log_write("Splitting cluster ");
  if (n_split > 1 && verbose_run_log) {
    std::string line = "Split list =";
    for (int32_t s = 1; s <= n_split; ++s) line += list_item(split_list[size_t(s - 1)]);
    platform::run_log_write(line);
  }
  // The split works on current_cluster, not on c; autosort_final_check has set the two equal
  // before calling.
  split_cluster_by_list(w, events, best, split_list, n_split);
  return Outcome::split;
}

}  // namespace

// Moves the events in three steps: mark the subclusters for display, take everything but the first
// listed one out of the cluster, then fill one new cluster for each further listed one. Row p of w
// must be events[p - 1], since the labels are matched to the events by position alone.
void split_cluster_by_list(SplitWorkingSet& w, const std::vector<int32_t>& events, int32_t best,
                           const std::array<int32_t, split_list_capacity>& split_list, int32_t n_split) {
  for (int32_t s = 1; s <= max_subcluster_label; ++s) {
    if (w.sizes(s, best) <= 0 || list_position(split_list, n_split, s) != 0) continue;
    int32_t nearest = 0;
    nearest_large_subcluster(w, s, nearest, best);
  }
  const int32_t saved = current_cluster;
  const int32_t c = current_cluster;
  clear_subcluster_marks();
  const int32_t rows = std::min<int32_t>(w.n, int32_t(events.size()));
  for (int32_t p = 1; p <= rows; ++p) {
    const int32_t s = list_position(split_list, n_split, w.label(p, best));
    sub_cluster_assignments[events[size_t(p - 1)]] = int16_t(s == 0 ? 10 : s);
  }
  redraw_pcs();
  // Marks 2..n_split name new clusters; an unlisted subcluster's mark (10)
  // only takes its events out, even when ten clusters are listed.
  std::vector<int32_t> target(size_t(rows), 0);
  // All events that leave are taken out before the template of c is rebuilt, so that template
  // rests on the first listed subcluster alone. The destination is kept in target: 1 stays, 2 and
  // up join a new cluster, 0 stays out.
  for (int32_t p = 1; p <= rows; ++p) {
    const int32_t e = events[size_t(p - 1)];
    const int32_t s = list_position(split_list, n_split, w.label(p, best));
    target[size_t(p - 1)] = s;
    if (s != 1) event_cluster[e] = 0;
  }
  // Unlisted subclusters' events stay out from here on (the listed ones
  // join their new clusters below).
  rebuild_cluster_template(c);
  update_status_lists_for_cluster(c);
  // With 12 clusters and three listed subclusters, places 2 and 3 become clusters 13 and 14. The
  // list update takes no argument, so the count, current_cluster, the events and the template of
  // the new cluster are all in place before it is called.
  for (int32_t u = 2; u <= n_split; ++u) {
    n_clusters = n_clusters + 1;
    start_cluster_afresh(n_clusters);
    current_cluster = n_clusters;
    for (int32_t p = 1; p <= rows; ++p)
      if (target[size_t(p - 1)] == u) event_cluster[events[size_t(p - 1)]] = n_clusters;
    rebuild_cluster_template(n_clusters);
    add_cluster_to_status_lists();
  }
  // Comes after the new clusters are filled; earlier, the events bound for them would still be
  // without a cluster too.
  report_unclustering(UnclusteringStep::final_check_unlisted);
  current_cluster = saved;
  clear_subcluster_marks();
}

// Sweeps the clusters until none is left undone. A sweep either marks a cluster done or splits it,
// and the cluster limit bounds the splitting, so clusters cannot be added without end.
void autosort_final_check(int64_t t0, int32_t progress_start, int32_t progress_end) {
  platform::run_log_write("");
  platform::run_log_write("Making final check ... please wait");
  platform::run_log_write("   ");
  const int32_t initial = n_clusters;
  // Indexed by cluster number from 1 and sized for the full capacity, so clusters appended by a
  // split already have an entry, still false.
  std::vector<bool> done(size_t(max_cluster_capacity) + 1, false);
  // The first pass gets four fifths of the bar's range: from 50 to 100 it ends at 90.
  const int32_t p80 = progress_start + int32_t(float(progress_end - progress_start) * 0.8f);
  int32_t splits = 0, pass = 0, undone_at_start = n_clusters;
  bool limit = false;
  while (n_clusters > 0) {
    ++pass;
    // The count is fixed for the pass, so clusters that a split appends wait for the next one.
    const int32_t n = n_clusters;
    for (int32_t c = 1; c <= n; ++c) {
      if (done[size_t(c)]) continue;
      current_cluster = c;
      set_autosort_int(id_autosort_now_on, c, 4);
      set_autosort_int(id_autosort_of, n_clusters, 4);
      set_autosort_int(id_autosort_with, count_cluster_events(c), 8);
      const std::string line = "Checking cluster " + format_i(c, 5);
      platform::run_log_write(line);
      log_file_line(line);
      const Outcome o = check_cluster(c);
      platform::run_log_write("");
      if (o == Outcome::limit) limit = true;
      if (limit) {
        autosort_cluster_limit_hit.store(true);
        platform::run_log_write("Stopping final check for subclusters as max clusters reached; made " +
                                format_i(splits, 4) + " further splits");
        log_file_line("initial, final clusters =" + list_item(initial) + list_item(n_clusters));
        return;
      }
      // A split cluster is not marked done: what remains of it may still fall apart, so it is
      // checked again along with its pieces.
      if (o == Outcome::split) {
        ++splits;
        set_autosort_int(id_autosort_of, n_clusters, 4);
        int32_t stable = 0;
        count_stable_clusters(stable);
        set_autosort_int(id_autosort_stable, stable, 4);
      } else {
        // A cluster that could not be split (or whose memory could not be
        // had) is done: it is not tried again.
        if (o == Outcome::failed)
          platform::run_log_write("Not enough memory to check cluster" + list_item(c) + "; it is left as it is");
        done[size_t(c)] = true;
      }
      show_elapsed_time(t0);
      // Passes after the second keep -1 and leave the bar where it is. In the first, with 20
      // clusters and a range of 50 to 90, cluster 5 gives 50 + 5 * 40 / 20 = 60.
      int32_t position = -1;
      if (pass == 1 && n > 0)
        position = progress_start + c * (p80 - progress_start) / n;
      else if (pass == 2 && undone_at_start > 0)
        position = p80 + (progress_end - p80) * c / undone_at_start;
      if (position >= 0) set_autosort_bar(id_autosort_merge_bar, std::max(position, progress_start));
      // The interrupt is read after the pause, so one set while the worker was waiting ends the
      // check before another cluster is touched. This return skips the closing summary.
      if (autosort_pause.load()) pause_worker_thread();
      if (autosort_interrupt.load()) return;
    }
    int32_t undone = 0;
    for (int32_t c = 1; c <= n_clusters; ++c)
      if (!done[size_t(c)]) ++undone;
    if (undone == 0) break;
    undone_at_start = undone;
  }
  platform::run_log_write("Finished final check for subclusters; made " + format_i(splits, 4) + " further splits");
  log_file_line("initial, final clusters =" + list_item(initial) + list_item(n_clusters));
}
