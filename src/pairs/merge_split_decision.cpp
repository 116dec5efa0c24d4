// Merge and split of one cluster pair.
#include "pairs/merge_split_decision.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "clustering/autosplit.h"
#include "clustering/cluster_edits.h"
#include "clustering/split_state.h"
#include "clustering/subcluster_drivers.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/command_guards.h"
#include "core/event_list.h"
#include "core/pair_index.h"
#include "core/pair_lists.h"
#include "core/pair_settings.h"
#include "core/preferences.h"
#include "core/program_state.h"
#include "core/split_settings.h"
#include "core/stage_hooks.h"
#include "core/state_lock.h"
#include "numerics/edit_descriptors.h"
#include "platform/platform.h"
#include "templates/cluster_refresh.h"
#include "templates/principal_components.h"

int32_t split_trial = 0;
int32_t ugm_message = 0;
bool resplit_from_compare = false;
std::function<void(SplitWorkingSet& w, int32_t n_trials)> manual_split_runner;
std::function<void()> draw_ugm_pair_hook;

namespace {

constexpr const char* caption = "Merge and split";

// The pair engine's list upkeep and judge, installed by autosort.
void update_status_lists_for_cluster(int32_t k) {
  if (cluster_stage_hooks.update_status_lists_for_cluster) cluster_stage_hooks.update_status_lists_for_cluster(k);
}
void add_cluster_to_status_lists() {
  if (cluster_stage_hooks.add_cluster_to_status_lists) cluster_stage_hooks.add_cluster_to_status_lists();
}

void tell(const std::string& text) {
  platform::run_log_write(text);
  platform::message_box(text, caption, platform::mb_ok | platform::mb_icon_warning);
}

}  // namespace

bool store_trial_labels(const SplitWorkingSet& w) {
  try {
    sigma_trial_cluster_map.assign(size_t(w.n) * max_split_trials, 0);
  } catch (const std::bad_alloc&) {
    sigma_trial_cluster_map.clear();
    sigma_trial_cluster_map_rows = 0;
    return false;
  }
  sigma_trial_cluster_map_rows = w.n;
  for (int32_t t = 1; t <= max_split_trials; ++t)
    for (int32_t p = 1; p <= w.n; ++p)
      sigma_trial_cluster_map[size_t(t - 1) * size_t(w.n) + size_t(p - 1)] = int8_t(std::min(w.label(p, t), 100));
  return true;
}

bool pair_labels_crossed(int32_t a, int32_t b) {
  int64_t a1 = 0, a2 = 0, b1 = 0, b2 = 0;
  std::vector<int32_t> events;
  list_pair_events(a, b, events);
  for (int32_t i : events) {
    const int16_t l = sub_cluster_assignments[i];
    if (event_cluster[i] == a) {
      a1 += l == 1;
      a2 += l == 2;
    } else {
      b1 += l == 1;
      b2 += l == 2;
    }
  }
  return a1 + b2 < a2 + b1;
}

namespace {

// apply_split_as_shown without its message: a refusal leaves its text in
// `refusal` for the caller to show once it has released the locks.
void apply_split_labels(std::array<int32_t, 4>& split_list, int32_t& n_split, bool& changed, bool& refused,
                        std::string& refusal) {
  changed = refused = false;
  const int32_t a = n_template1, b = n_template2;
  const int32_t remembered = current_cluster;
  std::vector<int32_t> events;
  list_pair_events(a, b, events);
  std::array<int32_t, 5> count{};
  bool as_it_stands = a != b;
  for (int32_t i : events) {
    const int16_t l = sub_cluster_assignments[i];
    if (l >= 1 && l <= 4) ++count[size_t(l)];
    if (l != (event_cluster[i] == a ? 1 : 2)) as_it_stands = false;
  }
  split_list.fill(0);
  n_split = 0;
  for (int32_t s = 1; s <= 4; ++s)
    if (count[size_t(s)] >= min_cluster_size) split_list[size_t(n_split++)] = s;
  // The labels of the pair as it stands (Revert): nothing to do.
  if (as_it_stands) return;
  const int32_t added = std::max(n_split - 2, 0);
  if (added > 0 && n_clusters + added > max_clusters) {
    refusal = "Cannot add new cluster as maximum number has been reached";
    refused = true;
    return;
  }
  const int32_t target[4] = {a, b, n_clusters + 1, n_clusters + 2};
  for (int32_t i : events) {
    const int16_t l = sub_cluster_assignments[i];
    int32_t to = 0;
    for (int32_t j = 0; j < n_split; ++j)
      if (split_list[size_t(j)] == l) to = target[j];
    event_cluster[i] = to;
  }
  changed = true;
  switch (n_split) {
    case 0:
      delete_cluster(std::max(a, b));
      delete_cluster(std::min(a, b));
      current_cluster = std::min(remembered, n_clusters);
      return;
    case 1:
      rebuild_cluster_template(a);
      delete_cluster(b);
      update_status_lists_for_cluster(a < b ? a : a - 1);
      break;
    default:
      rebuild_cluster_template(a);
      rebuild_cluster_template(b);
      for (int32_t j = 3; j <= n_split; ++j) {
        ++n_clusters;
        start_cluster_afresh(n_clusters);
        rebuild_cluster_template(n_clusters);
        add_cluster_to_status_lists();
      }
      update_status_lists_for_cluster(a);
      update_status_lists_for_cluster(b);
      break;
  }
  current_cluster = std::min(remembered, n_clusters);
}

}  // namespace

void apply_split_as_shown(std::array<int32_t, 4>& split_list, int32_t& n_split, bool& changed, bool& refused) {
  std::string refusal;
  apply_split_labels(split_list, n_split, changed, refused, refusal);
  if (refused)
    platform::message_box(refusal, "Create new cluster", platform::mb_ok | platform::mb_icon_information);
}

namespace {

// What the locked first stage of a decision leaves for the rest: the case
// of the manual dialog to show (0: nothing to ask, the decision is done),
// and the pair as the dialog will find it, checked again before its answer
// is applied.
struct PreparedDecision {
  int32_t dialog_case = 0;
  int32_t n_trials = 0;
  float sigma = 0.0f;
  int32_t a = 0, b = 0, clusters = 0, events = 0;
};

// Everything up to the manual dialog: the trials, the judge, the labels on
// show, and an automatic split when two clear subclusters appear. Runs
// under the sorting-state lock and the split engine's lock; messages go
// to `notices`, to be shown once both are released.
PreparedDecision prepare_ugm_decision(int32_t k, bool force_manual, SplitWorkingSet& w, UgmResult& result,
                                      std::vector<std::string>& notices) {
  PreparedDecision prepared;
  int32_t a = 0, b = 0;
  pair_index_to_clusters(k, a, b, n_clusters);
  if (a < 1 || b <= a || b > n_clusters) {
    result.refused = true;
    return prepared;
  }
  platform::run_log_write("User guided merging and splitting clusters " + format_i(a, 4) + " & " + format_i(b, 4));
  n_template1 = a;
  n_template2 = b;
  const int32_t na = count_cluster_events(a), nb = count_cluster_events(b);
  int32_t n = count_pair_events(a, b);

  if (!w.allocate(n, pc_dimensions())) {
    notices.push_back("Not enough memory to split clusters " + std::to_string(a) + " and " + std::to_string(b) +
                      "; they are left as they are");
    result.refused = true;
    return prepared;
  }
  clear_split_state();
  first_pass_split_mode = false;  // no early end of the trial series at an obvious split
  int32_t n_trials = 0;
  bool obvious = false;
  if (!subcluster_cluster_trials(w, n, a, b, n_trials, true, obvious)) {
    notices.push_back("Not enough memory to split clusters " + std::to_string(a) + " and " + std::to_string(b) +
                      "; they are left as they are");
    result.refused = true;
    return prepared;
  }
  std::array<int32_t, 100> split_list{};
  int32_t n_split = 0;
  bool found = false;
  split_trial = 0;
  if (sorting_hooks.merge_and_split_pair)
    sorting_hooks.merge_and_split_pair(w, n_trials, split_list, n_split, split_trial, found);
  float sigma = found && split_trial >= 1 ? trial_sigma(split_trial) : 0.0f;
  print_subcluster_trials(w.sizes, w.scores, split_trial, n_trials);
  if (sigma == 0.0f && n_trials >= 1) {
    float best = 0.0f;
    for (int32_t t = 1; t <= n_trials; ++t) {
      const float s = float(w.scores(1, t)) + float(w.scores(2, t));
      if (s > best) best = s, split_trial = t;
    }
  }
  // No trial to show or apply: the pair stays as it is.
  if (split_trial < 1 || split_trial > n_trials) {
    notices.push_back("No clustering trial could be chosen for clusters " + std::to_string(a) + " and " +
                      std::to_string(b) + "; the pair is left as it is");
    result.refused = true;
    return prepared;
  }
  renumber_subclusters(w, split_trial);
  if (!store_trial_labels(w)) {
    notices.push_back("Not enough memory to split clusters " + std::to_string(a) + " and " + std::to_string(b) +
                      "; they are left as they are");
    result.refused = true;
    return prepared;
  }
  const bool crossed = pair_labels_crossed(a, b);
  std::vector<int32_t> events;
  list_pair_events(a, b, events);
  const int32_t points = std::min<int32_t>(int32_t(events.size()), w.n);
  for (int32_t m = 1; m <= points; ++m) {
    const int32_t i = events[size_t(m - 1)];
    if (sigma == 0.0f || !crossed)
      sub_cluster_assignments[i] = int16_t(std::min(w.label(m, split_trial), 32767));
    else
      sub_cluster_assignments[i] = event_cluster[i] == a ? 2 : 1;
  }
  if (nb > na) std::swap(split_list[0], split_list[1]);

  prepared.n_trials = n_trials;
  prepared.sigma = sigma;
  prepared.a = a;
  prepared.b = b;
  prepared.clusters = n_clusters;
  prepared.events = int32_t(events.size());

  if (sigma == 0.0f || force_manual) {
    // Manual path: small, weak subclusters merged into their neighbours in
    // every trial first.
    for (int32_t t = 1; t <= n_trials; ++t) {
      int32_t s_last = 0;
      for (int32_t s = max_subcluster_label; s >= 1; --s)
        if (w.sizes(s, t) > 0) {
          s_last = s;
          break;
        }
      for (int32_t s = s_last; s >= 1; --s)
        if (w.sizes(s, t) > 0 && w.sizes(s, t) < min_cluster_size &&
            float(w.scores(s, t)) < float(clustering_threshold) / 2.0f) {
          int32_t nearest = 0;
          merge_into_nearest_subcluster(w, s, nearest, t, s_last);
        }
    }
    // The merges were made in the stored trial labels, which the dialog
    // shows: they are not stored again from the working set.
    prepared.dialog_case = 1;
    return prepared;
  }

  // Automatic path: the trial's sigma becomes the fixed-split sigma, and
  // the pair counts as split, whichever case follows.
  fixed_split_sigma = sigma;
  result.split_applied = true;
  if (verbose_run_log && n_split >= 1) {
    std::string line = "Split list=";
    for (int32_t j = 0; j < n_split; ++j) line += list_directed(split_list[size_t(j)]);
    platform::run_log_write(line);
    platform::run_log_write(" ");
  }
  if (n_split == 2 && nc_ge_tszlist[split_trial] <= 2) {
    for (int32_t m = 1; m <= points; ++m) {
      const int32_t i = events[size_t(m - 1)];
      const int32_t l = w.label(m, split_trial);
      if (l == split_list[0]) {
        event_cluster[i] = a;
        sub_cluster_assignments[i] = 1;
      } else if (l == split_list[1]) {
        event_cluster[i] = b;
        sub_cluster_assignments[i] = 2;
      } else {
        event_cluster[i] = b;
        sub_cluster_assignments[i] = 10;
      }
    }
    if (!resplit_from_compare && draw_ugm_pair_hook) draw_ugm_pair_hook();
    for (int32_t m = 1; m <= points; ++m) {
      const int32_t i = events[size_t(m - 1)];
      const int32_t l = w.label(m, split_trial);
      event_cluster[i] = l == split_list[0] ? a : l == split_list[1] ? b : 0;
    }
    rebuild_cluster_template(a);
    rebuild_cluster_template(b);
    update_status_lists_for_cluster(a);
    update_status_lists_for_cluster(b);
    if (k >= 1 && k < pair_capacity()) pair_examined[k] = true;
    return prepared;
  }
  prepared.dialog_case = n_split == 2 ? 4 : 3;
  return prepared;
}

}  // namespace

UgmResult apply_ugm_decision(int32_t k, bool force_manual) {
  UgmResult result;
  std::vector<std::string> notices;
  SplitWorkingSet w;
  PreparedDecision prepared;
  {
    // The review's worker waits for the state; Re-split on the GUI thread
    // is refused with its reason while running work keeps it.
    StateForWorkOrCommand state("merge and split the pair", caption);
    if (state.refused()) {
      result.refused = true;
      return result;
    }
    std::lock_guard<std::recursive_mutex> engine(split_engine_mutex);
    prepared = prepare_ugm_decision(k, force_manual, w, result, notices);
  }
  for (const std::string& text : notices) tell(text);
  if (prepared.dialog_case == 0) return result;

  // The manual dialog, with no lock held: its callbacks lock and redraw.
  ugm_message = prepared.dialog_case;
  if (manual_split_runner) manual_split_runner(w, prepared.n_trials);
  if (ugm_message != 10) {
    if (prepared.dialog_case != 4) platform::run_log_write("Unrecognised ugm_message");
    return result;
  }

  std::string refusal, refusal_caption = "Create new cluster";
  {
    StateForWorkOrCommand state("split the pair as shown", caption);
    if (state.refused()) {
      result.refused = true;
      return result;
    }
    const int32_t a = prepared.a, b = prepared.b;
    if (n_template1 != a || n_template2 != b || n_clusters != prepared.clusters ||
        count_pair_events(a, b) != prepared.events) {
      refusal = "Clusters " + std::to_string(a) + " and " + std::to_string(b) +
                " changed while the split dialog was open; they are left as they are";
      refusal_caption = caption;
      result.refused = true;
    } else {
      std::array<int32_t, 4> shown{};
      int32_t n_shown = 0;
      bool changed = false, refused = false;
      apply_split_labels(shown, n_shown, changed, refused, refusal);
      result.refused = refused;
      if (prepared.dialog_case == 1) result.split_applied = changed;
    }
  }
  if (!refusal.empty())
    platform::message_box(refusal, refusal_caption, platform::mb_ok | platform::mb_icon_information);
  return result;
}
