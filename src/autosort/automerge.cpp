// Automerge of safe cluster pairs.
#include "autosort/automerge.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "autosort/autosort_state.h"
#include "clustering/autosort_split.h"
#include "clustering/cluster_edits.h"
#include "core/autosort_settings.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/pair_index.h"
#include "core/pair_lists.h"
#include "core/pair_settings.h"
#include "detection/detection_run.h"
#include "displays/pair_display.h"
#include "displays/pc_scatter.h"
#include "numerics/edit_descriptors.h"
#include "platform/run_log.h"
#include "templates/principal_components.h"
#include "templates/template_channels.h"
#include "templates/template_shift.h"

// Merges cluster pairs one at a time, picking each from the current pair lists by a score built
// from template correlation and cluster overlap. A pair chosen is labelled, its principal
// components are handed to a window, its events are shifted into line and the two clusters become
// one. Counting and choosing then start again, because a merge changes the clusters that the pair
// numbers refer to. The loop ends when no pair qualifies, at the merge limit or on an interrupt,
// and a pause holds the worker after a merge.
float pair_safety_score(int32_t k) { return (pair_correlation[k] - 1.75f) + 1.25f * pair_overlap[k]; }

// Correlation 0.9 with overlap 0.8 scores 0.15, enough only when fewer than six channels differ;
// 0.95 with 0.9 scores 0.325 and passes whatever the channels.
bool pair_is_safe(int32_t k) {
  const float s = pair_safety_score(k);
  // Written as a negation so that a NaN score is rejected too.
  if (!(s > 0.0f)) return false;
  int32_t a = 0, b = 0;
  pair_index_to_clusters(k, a, b, n_clusters);
  // Union less shared leaves the channels held by just one of the two: 9 in the union and 4 shared
  // give 5.
  const int32_t apart = count_union_template_channels(a, b) - count_shared_template_channels(a, b);
  return apart < 6 || s >= 0.25f;
}

int32_t count_safe_pairs() {
  int32_t count = 0;
  const int64_t n = n_clusters;
  // The product is formed in 64 bits because n * (n - 1) passes the 32-bit range from 46342
  // clusters on. The cap keeps the walk within the pairs listed, and zero or one cluster gives no
  // pairs.
  const int32_t total = int32_t(std::min<int64_t>(n * (n - 1) / 2, n_bw_pairs));
  for (int32_t k = 1; k <= total; ++k)
    if (pair_is_safe(k)) ++count;
  return count;
}

int32_t choose_safe_pair() {
  const int64_t n = n_clusters;
  const int32_t total = int32_t(std::min<int64_t>(n * (n - 1) / 2, n_bw_pairs));
  int32_t chosen = 0;
  // The strict comparison keeps the earlier pair when overlaps are equal.
  for (int32_t k = 1; k <= total; ++k)
    if (pair_is_safe(k) && (chosen == 0 || pair_overlap[k] > pair_overlap[chosen])) chosen = k;
  return chosen;
}

namespace {

// The principal components of the pair about to merge, shown in the
// principal-component window (opened when it is closed). The values are
// computed here; the window draws them on the GUI thread, so that the
// merge does not wait for the drawing.
void show_pair(int32_t i, int32_t j) {
  int32_t n = count_pair_events(i, j);
  std::vector<float> values;
  try {
    values.assign(size_t(std::max(n, 1)) * size_t(pc_dimensions()), 0.0f);
  } catch (const std::bad_alloc&) {
    // A memory shortage costs only the picture; the merge goes ahead.
    return;
  }
  const int32_t rows = n;
  // The values are handed over only if the event count still matches the one the buffer was sized
  // for.
  if (n > 0 && pair_principal_components(values.data(), n, i, j, 0) && n == rows)
    hand_pair_pc_scatter_to_window(values.data(), n, i, j);
}

int32_t clustered_events() {
  int32_t c = 0;
  for (int32_t e = 1; e <= n_events; ++e)
    if (event_cluster[e] != 0) ++c;
  return c;
}

}  // namespace

void automerge_safe_pairs(int64_t t0, int32_t progress_start, int32_t progress_end, int32_t& merged) {
  autosort_pause.store(autosort_box_ticked(id_autosort_pause_box, autosort_pause.load()));
  set_autosort_bar(id_autosort_merge_bar, progress_start);
  merged = 0;
  const int32_t safe0 = count_safe_pairs();
  if (safe0 > 0) {
    platform::run_log_write("Automerging safe pairs");
    log_file_line("Automerging safe pairs");
    platform::run_log_write("n pairs to merge =" + list_item(safe0));
  }
  // With safe pairs at hand the first pass goes straight to merging; with none, the status fields
  // are still refreshed once before the loop ends.
  bool first = safe0 > 0;
  while (true) {
    if (!first) {
      int32_t stable = 0;
      count_stable_clusters(stable);
      set_autosort_int(id_autosort_stable, stable, 4);
      set_autosort_int(id_autosort_of, n_clusters, 4);
      set_autosort_text(id_autosort_now_on, "*");
      set_autosort_text(id_autosort_with, "*");
      show_elapsed_time(t0);
      const int32_t now = count_safe_pairs();
      int32_t p = progress_start;
      // From 50 to 100 with 8 pairs at first and 6 left, the bar stands at 50 + 2 * 50 / 8 = 62.
      // Merging can create new safe pairs, so the maximum stops the bar falling below its start.
      if (safe0 > 0) p = std::max(progress_start, progress_start + (safe0 - now) * (progress_end - progress_start) / safe0);
      set_autosort_bar(id_autosort_merge_bar, p);
      // Tested between merges, so a merge once begun is completed.
      if (merged >= max_automerges_per_call || autosort_interrupt.load()) break;
    }
    first = false;
    const int32_t k = choose_safe_pair();
    if (k == 0) break;
    int32_t i = 0, j = 0;
    pair_index_to_clusters(k, i, j, n_clusters);
    ++merged;
    const std::string line = "Automerge #" + format_i(merged, 4) + " merging clusters " + format_i(i, 4) + " & " +
                             format_i(j, 4);
    platform::run_log_write(line);
    log_file_line(line);
    // Labels 0 and 1 tell the two clusters apart in the display, so they are set before the pair
    // is shown.
    for (int32_t e = 1; e <= n_events; ++e) {
      if (event_cluster[e] == i) sub_cluster_assignments[e] = 0;
      if (event_cluster[e] == j) sub_cluster_assignments[e] = 1;
    }
    show_pair(i, j);
    // Read once per merge, so that closing the gate and waiting at it go together even if the box
    // is changed meanwhile.
    const bool pausing = autosort_pause.load();
    const int32_t clustered_before = pausing ? clustered_events() : 0;
    if (pausing) {
      // The gate closes as the pair is announced, not after the merge: a
      // Resume pressed while the merge below runs is kept, not lost.
      autosort_pause_gate.pause();
      platform::run_log_write("Paused for clusters" + list_item(i) + list_item(j));
      // The comparison window, when open, shows the pair about to merge.
      n_template1 = i;
      n_template2 = j;
      redraw_pair_display();
    }
    // Must come before the merge, while i, j and k still refer to the two separate clusters.
    apply_template_shift(i, j, k);
    const int32_t size_i = count_cluster_events(i), size_j = count_cluster_events(j);
    merge_clusters(i, j);
    const int32_t merged_size = count_cluster_events(i);
    request_voltage_record_redraw();
    if (pausing) {
      if (merged_size == size_i + size_j) {
        platform::run_log_write("Merging did not remove any events");
      } else {
        // Sizes 500 and 300 that leave 790 report 10 events deleted.
        platform::run_log_write("events deleted, original-final cluster sizes=" +
                                list_item(size_i + size_j - merged_size));
        platform::run_log_write("globally" + list_item(clustered_before - clustered_events()) +
                                " events were deleted as a result of the merge!");
      }
      wait_at_pause_gate();
    }
  }
  set_autosort_bar(id_autosort_merge_bar, progress_end);
}
