// The guided merge review.
#include "pairs/guided_review.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <string>

#include "analyses/correlogram_displays.h"
#include "analyses/event_times_plot.h"
#include "clustering/cluster_edits.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/display_settings.h"
#include "core/event_list.h"
#include "core/pair_index.h"
#include "core/pair_lists.h"
#include "core/pair_settings.h"
#include "core/preferences.h"
#include "core/state_lock.h"
#include "core/undo_store.h"
#include "displays/pair_display.h"
#include "displays/pc_scatter.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "numerics/edit_descriptors.h"
#include "pairs/merge_split_decision.h"
#include "platform/platform.h"
#include "platform/workers.h"
#include "templates/principal_components.h"

PairPcValues pair_pc_values;
bool ugm_finished = false;

namespace {

std::atomic<bool> undo_copy_held{false};

// Takes the snapshot before a decision into the review's own copy; says so
// once when it cannot.
bool take_snapshot(UndoCopy& copy) {
  if (save_undo_state(copy)) return true;
  platform::run_log_write("Not enough memory for an undo copy: this decision cannot be undone");
  return false;
}

// Labels 1 and 2 on the pair's events (other events keep theirs).
void label_pair_events(int32_t a, int32_t b) {
  std::vector<int32_t> events;
  list_pair_events(a, b, events);
  for (int32_t e : events) sub_cluster_assignments[e] = event_cluster[e] == a ? 1 : 2;
}

}  // namespace

bool ugm_undo_copy_held() { return undo_copy_held.load(); }

void draw_ugm_pair() {
  draw_cluster_pair_display(50);
  draw_pair_pc_scatter(pair_pc_values.values.data(), pair_pc_values.rows, n_template1, n_template2);
  if (show_time_plot) draw_event_times_plot(PcRows{pair_pc_values.values.data(), pair_pc_values.rows, pair_pc_values.rows}, true, false);
}

void show_pair_correlograms(bool on) {
  show_correlograms = on;
  if (!on)
    close_window_saving_position(correlation_unit);
  else if (n_template1 >= 1 && n_template2 >= 1)
    plot_pair_correlograms();
}

void pair_correlograms_box(const void* owner, int slot, bool on) {
  show_correlograms = on;
  if (!on) {
    forget_state_free_actions(owner, slot);
    close_window_saving_position(correlation_unit);
    return;
  }
  run_when_state_free(owner, slot, [] {
    if (show_correlograms) show_pair_correlograms(true);
  });
}

void compute_pair_pc_values(int32_t a, int32_t b) {
  PairPcValues& p = pair_pc_values;
  p.rows = 0;
  p.dims = pc_dimensions();
  int32_t n = count_pair_events(a, b);
  try {
    p.values.assign(size_t(std::max(n, 1)) * size_t(p.dims), 0.0f);
  } catch (const std::bad_alloc&) {
    p.values.clear();
    return;
  }
  const int32_t capacity = n;
  if (n > 0 && pair_principal_components(p.values.data(), n, a, b, 0) && n == capacity) p.rows = n;
}

bool run_guided_review(bool most_overlap, bool least_overlap, bool best_match, const GuidedReviewSteps& steps) {
  const int32_t remembered = current_cluster;
  int32_t previous = 0, before_previous = 0;
  // The review's own undo copy: a dialog opened over its questions from a
  // window (Compare cluster pairs) keeps its own apart from it.
  UndoCopy copy;
  bool own_snapshot = false;  // the copy holds the snapshot of the last decision
  ugm_finished = false;
  bool finished_by_user = false;
  int32_t k = 0, count = 0;
  {
    SortingStateLock lock;
    select_next_ugm_pair(most_overlap, least_overlap, best_match, k, count);
  }
  while (count > 0) {
    // At program exit the review ends before the next pair is shown, as
    // Finish ends it: silently, the decisions made so far kept.
    if (platform::workers_stop_requested()) {
      finished_by_user = true;
      break;
    }
    {
      SortingStateLock lock;
      pair_index_to_clusters(k, n_template1, n_template2, n_clusters);
      current_cluster = n_template1;
      label_pair_events(n_template1, n_template2);
      compute_pair_pc_values(n_template1, n_template2);
    }
    if (steps.show_pair) steps.show_pair();
    undo_copy_held.store(own_snapshot && undo_state_held(copy));
    const int32_t decision = steps.ask ? steps.ask() : ugm_finish;
    undo_copy_held.store(false);
    bool split_pending = false, force_manual = false;
    {
      SortingStateLock lock;
      switch (decision) {
        case ugm_merge:
          own_snapshot = take_snapshot(copy);
          platform::run_log_write(list_directed("Merging clusters", n_template1, " and", n_template2));
          merge_clusters(n_template1, n_template2);
          break;
        case ugm_mark_distinct:
          own_snapshot = take_snapshot(copy);
          if (k >= 1 && k < pair_capacity()) pair_user_distinct[k] = true;
          break;
        case ugm_ambiguous:
          own_snapshot = take_snapshot(copy);
          if (k >= 1 && k < pair_capacity()) pair_examined[k] = true;
          break;
        case ugm_finish:
          own_snapshot = take_snapshot(copy);
          ugm_finished = true;
          finished_by_user = true;
          break;
        case ugm_merge_and_split: {
          if (verbose_run_log) platform::run_log_write(" ");
          own_snapshot = take_snapshot(copy);
          force_manual = previous == ugm_undo && before_previous == ugm_merge_and_split;
          split_pending = true;
          break;
        }
        case ugm_undo:
          // Only a snapshot of this review, and one whose extents still fit.
          if (own_snapshot && undo_state_held(copy) && restore_undo_state(copy)) {
            current_cluster = std::clamp(current_cluster, n_clusters > 0 ? 1 : 0, n_clusters);
          }
          own_snapshot = false;
          break;
        case ugm_state_changed:
          // The snapshot, if still held, would also take back what the
          // other dialog did.
          own_snapshot = false;
          free_undo_state(copy);
          break;
        default:
          platform::run_log_write("Unrecognised command");
          break;
      }
    }
    // Merge and split locks the state itself, and not while its manual
    // dialog waits for the user.
    if (split_pending) {
      if (steps.merge_and_split)
        steps.merge_and_split(k, force_manual);
      else
        apply_ugm_decision(k, force_manual);
    }
    if (finished_by_user) break;
    if (decision != ugm_state_changed) {
      before_previous = previous;
      previous = decision;
    }
    if (steps.decision_done) steps.decision_done();
    SortingStateLock lock;
    select_next_ugm_pair(most_overlap, least_overlap, best_match, k, count);
  }
  if (!finished_by_user) {
    platform::message_box("Finished!", "Guided merge", platform::mb_ok | platform::mb_icon_information);
    ugm_finished = true;
    second_cluster = n_template2;
  }
  SortingStateLock lock;
  current_cluster = std::clamp(remembered, n_clusters > 0 ? 1 : 0, n_clusters);
  return !finished_by_user;
}
