// The manual split dialog.
#include "pairs/manual_split_dialog.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "clustering/split_state.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/colour_swatches.h"
#include "core/event_list.h"
#include "core/open_dialogs.h"
#include "core/settings_guard.h"
#include "core/pair_settings.h"
#include "core/command_guards.h"
#include "core/state_lock.h"
#include "numerics/number_to_text.h"
#include "pairs/guided_review.h"
#include "pairs/merge_split_decision.h"
#include "pairs/pair_review_help.h"
#include "platform/platform.h"

std::vector<int32_t> manual_split_labels;

namespace {

constexpr int id_message = 1004, id_help = 1077, id_split = 1014, id_revert = 1067, id_slider = 1000,
              id_sigma = 1005;
constexpr int id_delete[4] = {1081, 1087, 1091, 1093};
constexpr int id_merge[3] = {1099, 1095, 1097};

// The pair's events (point m is entry m - 1), at most as many as the
// stored trials have rows.
std::vector<int32_t> pair_points() {
  std::vector<int32_t> events;
  list_pair_events(n_template1, n_template2, events);
  if (int32_t(events.size()) > sigma_trial_cluster_map_rows) events.resize(size_t(std::max(sigma_trial_cluster_map_rows, 0)));
  return events;
}

int32_t stored_label(int32_t point, int32_t trial) {
  const size_t rows = size_t(sigma_trial_cluster_map_rows);
  const size_t at = size_t(trial - 1) * rows + size_t(point - 1);
  return at < sigma_trial_cluster_map.size() ? sigma_trial_cluster_map[at] : 0;
}

// Applies a button's rule: labels below `from` keep their value, `from`
// becomes `to`, labels above it up to 9 move down one; labels from 10 up
// are never changed. write_all: write back every label below 10 (delete),
// else only the changed ones (merge).
void relabel(int32_t from, int32_t to, bool write_all) {
  const std::vector<int32_t> events = pair_points();
  if (manual_split_labels.size() < events.size()) manual_split_labels.resize(events.size(), 0);
  for (size_t m = 0; m < events.size(); ++m) {
    const int32_t l = manual_split_labels[m];
    if (l >= 10) continue;
    int32_t r = l;
    if (l == from)
      r = to;
    else if (l > from)
      r = l - 1;
    if (r == l && !write_all) continue;
    manual_split_labels[m] = r;
    sub_cluster_assignments[events[m]] = int16_t(r);
  }
}

void redraw() { draw_ugm_pair(); }

// A dialog opened over this one from a window has closed. The pair is the
// dialog's own again (the other dialog may have changed n_template1 and
// n_template2). When the other dialog changed the clusters, the trials no
// longer describe the pair's events: the controls that would apply them
// are put out of use, and the dialog says why (closing it leaves the pair
// as it is). Otherwise the pair is drawn again, since the other dialog may
// have drawn into its windows.
void resume_manual_split(platform::Dialog& d, const DialogChanges& changes, int32_t a, int32_t b) {
  {
    SettingsEdit guard;
    n_template1 = a;
    n_template2 = b;
  }
  if (changes.clusters) {
    for (int id : {id_split, id_revert, id_slider}) d.set_enabled(id, false);
    for (int id : id_delete) d.set_enabled(id, false);
    for (int id : id_merge) d.set_enabled(id, false);
    d.set_text(id_message, "The clusters changed in another dialog: close this one, the pair stays as it is");
    platform::run_log_write("The clusters changed while another dialog was open: clusters " + std::to_string(a) +
                            " and " + std::to_string(b) + " cannot be split as shown");
    return;
  }
  run_when_state_free(&d, 0, [a, b] {
    compute_pair_pc_values(a, b);
    redraw();
  });
}

}  // namespace

std::string manual_split_case_message(int32_t message) {
  switch (message) {
    case 1: return "Pair could not be split";
    case 3: return "Three clusters appear to be present";
    case 4: return "Two clusters + possibly spurious clusters present";
    default: return "";
  }
}

std::string manual_split_sigma_text(int32_t trial) {
  const float sigma = trial_sigma(trial);
  const float shown = std::trunc(sigma * 10.0f + 0.5f) / 10.0f;
  return real_text(shown, 6);
}

void load_split_trial(int32_t t) {
  split_trial = std::clamp(t, 1, max_split_trials);
  const std::vector<int32_t> events = pair_points();
  manual_split_labels.assign(events.size(), 0);
  for (size_t m = 0; m < events.size(); ++m) {
    const int32_t l = stored_label(int32_t(m + 1), split_trial);
    manual_split_labels[m] = l;
    sub_cluster_assignments[events[m]] = int16_t(l);
  }
}

void delete_split_subcluster(int32_t s) {
  if (s >= 1 && s <= 4) relabel(s, 10, true);
}

void merge_split_subclusters(int32_t s) {
  if (s >= 1 && s <= 3) relabel(s + 1, s, false);
}

void revert_split_labels() {
  std::vector<int32_t> events;
  list_pair_events(n_template1, n_template2, events);
  for (int32_t e : events) sub_cluster_assignments[e] = event_cluster[e] == n_template1 ? 1 : 2;
}

void manual_split_dialog(int32_t n_trials) {
  n_trials = std::clamp(n_trials, 1, max_split_trials);
  // Opened from the review's worker (which waits for the state) or from
  // Re-split on the GUI thread (which waits for it as a command does;
  // refused, the dialog does not open and the pair stays as it is, as
  // when the dialog is closed). Taken before the dialog counts as open: a
  // refused opening is no dialog over the one under it. Kept until the
  // first trial is shown.
  StateForWorkOrCommand state("open the manual split", "Manual split");
  if (state.refused()) return;
  OpenDialog open(162, "Manual split", DialogOpener::dialog_below);
  if (open.refused()) return;
  platform::Dialog d;
  if (!d.init(162)) return;
  const StateFreeActionsOwner drawings(&d);
  platform::Dialog* dp = &d;
  const int32_t a = n_template1, b = n_template2;
  open.on_resume([dp, a, b](const DialogChanges& changes) { resume_manual_split(*dp, changes, a, b); });
  // Every command but the help acts on the pair's trials: none is carried
  // out once the clusters changed at all (the dialog puts them out of use
  // then).
  {
    std::vector<int> on_pair = {id_split, id_revert};
    on_pair.insert(on_pair.end(), std::begin(id_delete), std::end(id_delete));
    on_pair.insert(on_pair.end(), std::begin(id_merge), std::end(id_merge));
    open.presses_need_clusters_unchanged(d, on_pair);
    open.presses_act_on_nothing_shown(d, {id_help});
  }
  d.set_range(id_slider, 1, n_trials);
  d.set_int(id_slider, std::clamp(split_trial, 1, n_trials));
  // Each move of the slider changes the labels on show: while running work
  // keeps the sorting state it waits in the dialog's queue and is made once
  // the state is free (else refused with the reason, the slider showing
  // the trial in effect again).
  d.set_callback(id_slider, [](platform::Dialog& dd, int, int) {
    StateForCommand state("show the trial", "Manual split");
    if (state.refused()) {
      if (!state.waits()) dd.set_int(id_slider, split_trial);
      return;
    }
    load_split_trial(dd.get_int(id_slider));
    dd.set_text(id_sigma, manual_split_sigma_text(split_trial));
    redraw();
  });
  d.set_callback(id_split, [](platform::Dialog& dd, int, int) {
    ugm_message = 10;
    dd.close(id_split);
  });
  d.set_callback(id_revert, [](platform::Dialog&, int, int) {
    StateForCommand state("go back to the pair", "Revert");
    if (state.refused()) return;
    revert_split_labels();
    redraw();
  });
  for (int32_t s = 1; s <= 4; ++s)
    d.set_callback(id_delete[s - 1], [s](platform::Dialog&, int, int) {
      StateForCommand state("delete the subcluster", "Delete subcluster");
      if (state.refused()) return;
      delete_split_subcluster(s);
      redraw();
    });
  for (int32_t s = 1; s <= 3; ++s)
    d.set_callback(id_merge[s - 1], [s](platform::Dialog&, int, int) {
      StateForCommand state("merge the subclusters", "Merge subclusters");
      if (state.refused()) return;
      merge_split_subclusters(s);
      redraw();
    });
  d.set_callback(id_help, [](platform::Dialog&, int, int) {
    show_pair_review_help("Guided merge and split help", "Manual sigma selection", 193);
  });
  d.set_text(id_message, manual_split_case_message(ugm_message));
  load_split_trial(d.get_int(id_slider));
  d.set_text(id_sigma, manual_split_sigma_text(split_trial));
  redraw();
  state.unlock();
  // The swatches are set on the model before the dialog shows, so no
  // thread has to wait for its controls.
  paint_dialog_colour_swatches(d);
  d.run_modal();
}
