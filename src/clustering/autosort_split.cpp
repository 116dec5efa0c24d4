// Autosort split of one cluster: attempts, new clusters, final cleaning,
// pause and the first-pass trial listing.
#include "clustering/autosort_split.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "clustering/split_choice.h"
#include "clustering/split_state.h"
#include "clustering/subcluster_drivers.h"
#include "core/autosort_settings.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/event_fate.h"
#include "core/event_list.h"
#include "core/message_log.h"
#include "core/preferences.h"
#include "core/program_state.h"
#include "core/split_settings.h"
#include "core/stage_hooks.h"
#include "core/state_lock.h"
#include "core/template_settings.h"
#include "numerics/edit_descriptors.h"
#include "numerics/number_to_text.h"
#include "platform/run_log.h"
#include "platform/units.h"
#include "templates/cluster_refresh.h"
#include "templates/principal_components.h"

namespace {

// Splits one cluster by repeated attempts: each runs the clustering trials on the cluster's
// events, picks a trial and a subcluster, and either moves that subcluster out or, when none is
// found, cleans the cluster and settles it. Row m of the working set stands for the m-th event
// that list_cluster_events gives for the cluster, so labels must be applied before its membership
// changes. Trial labels become marks in sub_cluster_assignments for drawing and cleaning, and
// changes to event_cluster do the actual moving and deleting. An attempt runs under
// split_engine_mutex, which is released before a pause waits.
constexpr uint32_t red_bgr = 0x000000FF;
constexpr int16_t split_off_mark = 1;
constexpr int16_t remove_mark = 100;
constexpr int32_t id_now_on_cluster = 1056, id_cluster_events = 1057, id_cluster_count = 1059;

std::mutex g_fields_mutex;
std::map<int, std::string> g_fields;

void show_autosort_field(int id, const std::string& text) {
  {
    // The lock ends with this block, before the hook is called: the mutex is not recursive, so a
    // hook that read the field back through autosort_field_text would otherwise deadlock. The text
    // is kept even when no hook is set.
    std::lock_guard<std::mutex> lock(g_fields_mutex);
    g_fields[id] = text;
  }
  if (sorting_hooks.set_autosort_dialog_text) sorting_hooks.set_autosort_dialog_text(id, text);
}

// A line to the run log, and to the .log file while it is written.
void log_both(const std::string& line) {
  platform::run_log_write(line);
  write_log_file_line(line);
}

int32_t centre_channel(int32_t k) {
  // The range test comes first because k indexes n_template_channels in the next one. A cluster
  // without channels gives 0; otherwise the first channel of its list is the centre.
  if (k < 1 || k > TemplateChannelLists::max_lists || n_template_channels[k] < 1 || !template_channels.allocated())
    return 0;
  return template_channels(k, 1);
}

void draw_split(const SplitWorkingSet& w, int32_t k) {
  if (sorting_hooks.draw_pc_scatter) sorting_hooks.draw_pc_scatter(w.points.data(), w.n, k, false);
}

// One attempt's result.
enum class Attempt { again, done };

}  // namespace

std::string autosort_field_text(int id) {
  std::lock_guard<std::mutex> lock(g_fields_mutex);
  auto it = g_fields.find(id);
  return it == g_fields.end() ? std::string() : it->second;
}

void clear_autosort_fields() {
  std::lock_guard<std::mutex> lock(g_fields_mutex);
  g_fields.clear();
}

void make_clusters_from_subclusters(const SplitWorkingSet& w, int32_t s, int32_t trial, int32_t k, bool& made,
                                    bool& max_reached) {
  made = false;
  max_reached = false;
  std::vector<int32_t> events;
  list_cluster_events(k, events);
  // Rows and events are paired by position, so the loops stop at the shorter of the two.
  const int32_t rows = std::min(w.n, int32_t(events.size()));
  int32_t remaining = 0;
  for (int32_t m = 1; m <= rows; ++m) {
    // Counts what cluster k would keep after the split: neither the chosen subcluster nor the
    // overflow label. This count, not the size of s, decides between a new cluster and a deletion.
    const int32_t l = w.label(m, trial);
    if (l != s && l != max_subcluster_label) ++remaining;
  }
  // With min_cluster_size 20 and 100 events, of which 60 have label s, 30 another label and 10 the
  // overflow label, remaining is 30: the 60 move to the new cluster, k keeps the 30, and the 10 go
  // to cluster 0. With 15 instead of 30 no cluster is made; k keeps the s events and the others go
  // to 0.
  if (remaining >= min_cluster_size) {
    // Tested before any event is moved, so reaching the limit leaves the cluster's membership as
    // it was.
    if (n_clusters >= max_clusters || n_clusters >= max_cluster_capacity) {
      platform::run_log_write(list_directed("Cannot create new cluster, maximum number reached"));
      max_reached = true;
      return;
    }
    const int32_t added = n_clusters + 1;
    for (int32_t m = 1; m <= rows; ++m) {
      const int32_t l = w.label(m, trial);
      if (l == s) event_cluster[events[size_t(m - 1)]] = added;
      else if (l == max_subcluster_label) event_cluster[events[size_t(m - 1)]] = 0;
    }
    n_clusters = added;
    start_cluster_afresh(added);
    cluster_split_done[added] = false;
    cluster_split_sigma[added] = 0.0f;
    report_unclustering(UnclusteringStep::first_pass_overflow);
    // Both clusters now hold other events than the old template of k was built from, so both
    // templates are built after the events have moved.
    rebuild_cluster_template(k);
    rebuild_cluster_template(added);
    made = true;
    return;
  }
  for (int32_t m = 1; m <= rows; ++m)
    if (w.label(m, trial) != s) event_cluster[events[size_t(m - 1)]] = 0;
  report_unclustering(UnclusteringStep::first_pass_remainder);
  platform::run_log_write(list_directed("Not enough events in remaining cluster; will delete them"));
  if (remaining > 5) rebuild_cluster_template(k);
}

// Marks the events of k whose label in trial T is the overflow label.
static void mark_removed(const SplitWorkingSet& w, int32_t k, int32_t T) {
  // Sets marks only; the events stay in k until clean_final_cluster deletes those marked. All
  // events with the overflow label are marked, including those the trial had put there itself.
  std::vector<int32_t> events;
  list_cluster_events(k, events);
  const int32_t rows = std::min(w.n, int32_t(events.size()));
  for (int32_t m = 1; m <= rows; ++m)
    if (w.label(m, T) == max_subcluster_label) sub_cluster_assignments[events[size_t(m - 1)]] = remove_mark;
}

void mark_small_stable_subclusters(SplitWorkingSet& w, int32_t k, int32_t T, int32_t& count) {
  count = 0;
  if (T < 1 || T > max_split_trials) return;
  int32_t* labels = w.label_column(T);
  for (int32_t j = 1; j <= max_subcluster_label; ++j) {
    // Only subclusters that are both significant and too small are dropped: a score at or above
    // clustering_threshold and a size below min_cluster_size. Low-scoring ones are left alone,
    // since they do not count as separate.
    if (w.scores(j, T) < clustering_threshold || w.sizes(j, T) >= min_cluster_size) continue;
    for (int32_t i = 0; i < w.n; ++i)
      if (labels[i] == j) labels[i] = max_subcluster_label, ++count;
  }
  if (count > 0) mark_removed(w, k, T);
}

void mark_unclustered_events(SplitWorkingSet& w, int32_t k, int32_t T, int32_t& count) {
  count = 0;
  if (T < 1 || T > max_split_trials) return;
  int32_t* labels = w.label_column(T);
  // Subcluster 1 and label 0 stay, and every higher label is turned into the overflow label.
  // Labels 1, 1, 2, 0, 3 thus give a count of 2. The change is made in the working set, so the
  // labels of trial T are no longer those the clustering gave.
  for (int32_t i = 0; i < w.n; ++i)
    if (labels[i] > 1) labels[i] = max_subcluster_label, ++count;
  if (count > 0) mark_removed(w, k, T);
}

void pause_worker_thread() {
  autosort_pause_gate.pause();
  wait_at_pause_gate();
}

void wait_at_pause_gate() {
  platform::run_log_write("Paused, press resume button to continue ... ");
  // Every pause of the run comes between two whole steps (a split attempt,
  // a pair, a merge, a cluster of the final check), with no working set
  // and no split engine held: the state is consistent, and lent out while
  // the user is away (the autosave can save it; nothing else changes it).
  LentSortingState lent;
  // The state stays lent until this function returns, so the caller resumes only once it has been
  // taken back.
  autosort_pause_gate.pause_point();
  platform::run_log_extend_last_line(list_directed("resuming"));
}

void print_first_pass_trials(const SubclusterTable& sizes, const SubclusterTable& scores, int32_t chosen, int32_t T) {
  T = std::clamp(T, 0, max_split_trials);
  // Each subcluster is printed as its size with its score in brackets, 11 characters wide: size
  // 120 with score 9 gives 120 right-aligned in 7 places, then [ 9].
  auto items = [&](int32_t t, int32_t pairs) {
    std::string s = format_f(trial_sigma(t), 5, 1) + format_i(nc_ge_tszlist[t], 4) +
                    format_i(n_clusters_ge_threshold_list[t], 3);
    std::string p;
    for (int32_t j = 1; j <= pairs; ++j) p += format_i(sizes(j, t), 7) + "[" + format_i(scores(j, t), 2) + "]";
    return std::make_pair(s, p);
  };
  if (verbose_run_log) {
    // The table belongs in unit 0, whichever window has the focus. The earlier focus is given back
    // afterwards, unless that unit has been closed meanwhile.
    const int previous = platform::focused_unit();
    platform::focus_unit(0);
    platform::run_log_write("  # sigma  nc nt      C1[S1]     C2[S2]     C3[S3]     C4[S4]     C5[S5]");
    for (int32_t t = 1; t <= T; ++t) {
      auto [s, p] = items(t, 5);
      // Trials count from 1, so a chosen of 0, passed when no split was found, highlights no line
      // here and stars none in the log file.
      platform::run_log_write_coloured(format_i(t, 3) + " " + s + " " + p, t == chosen ? red_bgr : 0);
    }
    if (previous != 0 && platform::unit_is_open(previous)) platform::focus_unit(previous);
  }
  if (save_log_file && log_file_open.load()) {
    write_log_file_line("   # sigma  nc nt   sc     C1[S1]     C2[S2]     C3[S3]     C4[S4]     C5[S5]     C6[S6]");
    for (int32_t t = 1; t <= T; ++t) {
      auto [s, p] = items(t, 6);
      write_log_file_line((t == chosen ? "*" + format_i(t, 3) : format_i(t, 4)) + " " + s + p);
    }
  }
}

void clean_final_cluster(SplitWorkingSet& w, int32_t k, int32_t T, bool& too_small) {
  too_small = false;
  std::vector<int32_t> events;
  list_cluster_events(k, events);
  platform::run_log_write(list_directed(" Unable to find subclusters"));
  // Marks from earlier attempts are cleared first; otherwise the deletion below would also take
  // events marked under an older trial.
  for (int32_t e : events) sub_cluster_assignments[e] = 0;
  int32_t count = 0;
  if (discard_small_subclusters) {
    mark_small_stable_subclusters(w, k, T, count);
    if (verbose_run_log)
      platform::run_log_write("Have marked " + format_i(count, 4) + " events from small significant clusters for deletion");
  }
  if (relabel_extra_subclusters) {
    mark_unclustered_events(w, k, T, count);
    if (verbose_run_log) platform::run_log_write("Have marked " + format_i(count, 4) + " unclustered events for deletion");
  }
  draw_split(w, k);
  int32_t deleted = 0;
  // The scatter has been drawn by now, with the marked events still in the cluster. The deletion
  // goes by the marks alone, so with both settings off nothing is deleted.
  for (int32_t e : events)
    if (sub_cluster_assignments[e] == remove_mark) event_cluster[e] = 0, ++deleted;
  report_unclustering(UnclusteringStep::first_pass_cleanup);
  if (verbose_run_log)
    platform::run_log_write(deleted == 1 ? list_directed("Have deleted 1 event from final cluster")
                                         : "Have deleted " + format_i(deleted, 5) + " events from final cluster");
  // A cluster left too small returns here with its template not rebuilt and its split flag
  // unchanged; the caller learns of it through too_small and makes no further attempt.
  if (count_cluster_events(k) < min_cluster_size) {
    too_small = true;
    return;
  }
  // With recluster_if_deleted at 20, deleting 21 events leaves the cluster open for another
  // attempt, while deleting 20 settles it.
  if (deleted > recluster_if_deleted) {
    cluster_split_done[k] = false;
    const std::string line =
        "Cluster " + format_i(k, 4) + " will be re-checked after deleting " + format_i(deleted, 4) + " events";
    if (verbose_run_log) platform::run_log_write(line);
    write_log_file_line(line);
    // The cluster is looked at again from the events it kept: its
    // template, channels and position describe those (also for a pause or
    // an Interrupt that comes before the second look).
    rebuild_cluster_template(k);
  } else {
    // The flag ends the attempts in subcluster_cluster_auto, and the sigma kept is that of the
    // last trial run, T.
    cluster_split_done[k] = true;
    cluster_split_sigma[k] = trial_sigma(T);
    rebuild_cluster_template(k);
  }
}

void subcluster_cluster_auto(int32_t& k, bool& too_small, bool& max_reached) {
  too_small = false;
  max_reached = false;
  for (;;) {
    Attempt next = Attempt::done;
    {
      // Held for the whole attempt, since the split state and first_pass_split_mode are shared
      // with the pair judge. The block's end frees the lock and the working set before any pause.
      std::unique_lock<std::recursive_mutex> engine(split_engine_mutex);
      const int32_t n = count_cluster_events(k);
      if (n == 0) {
        platform::run_log_write(list_directed("Invalid cluster #", k));
        // k is the caller's variable: empty clusters are stepped over, and the caller finds in k
        // the cluster actually worked on, or n_clusters + 1 when none was left.
        ++k;
        if (k > n_clusters) return;
        continue;
      }
      SplitWorkingSet w;
      if (!w.allocate(n, pc_dimensions())) {
        log_both("Not enough memory to split cluster " + std::to_string(k) + "; it is left as it is");
        return;
      }
      clear_split_state();
      write_log_file_line("");
      platform::run_log_write("");
      log_both("Looking for subclusters in cluster " + format_i(k, 4) + " with " + format_i(n, 8) +
               " events on channel" + format_i(centre_channel(k), 5));
      show_autosort_field(id_now_on_cluster, int_text(k, 4));
      show_autosort_field(id_cluster_events, int_text(n, 8));
      show_autosort_field(id_cluster_count, int_text(n_clusters, 4));

      first_pass_split_mode = true;
      int32_t rows = n, T = 0;
      bool obvious = false;
      if (!subcluster_cluster_trials(w, rows, k, 0, T, false, obvious)) {
        log_both("Not enough memory to split cluster " + std::to_string(k) + "; it is left as it is");
        return;
      }
      const SplitChoice choice = choose_split_trial(w.sizes, w.scores, T);
      print_first_pass_trials(w.sizes, w.scores, choice.found ? choice.trial : 0, T);

      std::vector<int32_t> events;
      list_cluster_events(k, events);
      const int32_t listed = std::min(w.n, int32_t(events.size()));
      if (choice.found) {
        // These marks serve the drawing, which comes before the events are moved. The moving
        // itself goes by the labels in make_clusters_from_subclusters.
        for (int32_t m = 1; m <= listed; ++m) {
          const int32_t l = w.label(m, choice.trial);
          sub_cluster_assignments[events[size_t(m - 1)]] =
              l == choice.subcluster ? split_off_mark : l == max_subcluster_label ? remove_mark : 0;
        }
        draw_split(w, k);
        log_both(" Will split subcluster " + format_i(choice.subcluster, 5));
        bool made = false;
        make_clusters_from_subclusters(w, choice.subcluster, choice.trial, k, made, max_reached);
        // A return here leaves k without its split flag being set, because the cluster was not
        // examined to the end.
        if (max_reached || autosort_interrupt.load()) return;
        // The same k is tried again whether a new cluster was made or the remainder was deleted,
        // as its events may divide further.
        next = Attempt::again;
      } else {
        clean_final_cluster(w, k, T, too_small);
        if (too_small) return;
        // clean_final_cluster clears the split flag when it deleted many events, and k is then
        // clustered again from those it kept.
        next = (autosort_interrupt.load() || cluster_split_done[k]) ? Attempt::done : Attempt::again;
      }
    }
    // The pause waits for the user: never with the engine held.
    if (autosort_pause.load()) pause_worker_thread();
    // The interrupt is read again because it may have been set during the pause.
    if (next == Attempt::done || autosort_interrupt.load()) return;
  }
}
