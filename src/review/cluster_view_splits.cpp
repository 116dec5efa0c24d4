// Autosplit, Fixed split and realign of the View, clean and split clusters
// dialog.
#include "review/cluster_view_splits.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <string>
#include <vector>

#include "clustering/autosplit.h"
#include "clustering/split_state.h"
#include "clustering/subcluster_trials.h"
#include "core/cluster_arrays.h"
#include "core/command_guards.h"
#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/split_settings.h"
#include "core/stage_hooks.h"
#include "core/state_lock.h"
#include "numerics/number_to_text.h"
#include "platform/platform.h"
#include "review/cluster_view_dialog.h"
#include "templates/cluster_refresh.h"
#include "templates/principal_components.h"

namespace {

namespace id = view_ids;

// Claimed by start_view_worker and given back by its finish step; view_worker_running reads it
// without taking a lock. One flag serves both Autosplit and realign, so neither can start while
// the other runs.
std::atomic<bool> worker_running{false};

// Size fields of labels 1..4 and above 4, cleared before a split.
void clear_split_sizes(platform::Dialog& d) {
  // Starts at 1: the size field of label 0 keeps its text until the display is refreshed after the
  // split.
  for (size_t c = 1; c < 6; ++c) d.set_text(id::size_fields[c], int_text(0, 6));
}

// Sigma from the spinner's position, shown in the sigma field.
void sigma_from_spinner(platform::Dialog& d) { take_position(d, view_sigma_step()); }

// Starts fn in a worker with the dialog busy; the controls come back when
// it ends, also when it fails.
void start_view_worker(platform::Dialog& d, const char* name, std::function<void(platform::Dialog&, int32_t)> fn) {
  const int32_t k = current_cluster;  // the worker's cluster, read once
  if (k < 1 || k > n_clusters) return;
  // The exchange tests and claims the flag in one step, so two starts cannot both pass. It comes
  // after the cluster check because a return between the claim and finish would leave the flag set
  // and block later workers.
  if (worker_running.exchange(true)) return;
  set_view_controls_enabled(d, false);
  platform::Dialog* dp = &d;
  // Passed on for both the normal end and the failure path. It holds a bare pointer to the dialog,
  // so the dialog must outlive the worker. The controls are enabled before the flag is cleared.
  auto finish = [dp] {
    set_view_controls_enabled(*dp, true);
    worker_running.store(false);
  };
  platform::start_worker(
      name,
      [dp, k, fn, finish] {
        fn(*dp, k);
        finish();
      },
      platform::Priority::below_normal, [finish](const std::string&) { finish(); });
}

void autosplit_worker(platform::Dialog& d, int32_t k) {
  d.set_range(id::progress, 0, 100);
  d.set_int(id::progress, 0);
  d.set_step(id::progress, 1);
  d.set_int(id::progress, 10);
  clear_split_sizes(d);
  {
    SortingStateLock lock;
    // The current cluster may have changed between the click and this point, and the split below
    // works on current_cluster, so the number taken at the start is put back under the lock.
    current_cluster = k;
    autosplit_current_cluster(SplitProgress{&d, id::progress});
  }
  // The chosen sigma moved on to the spinner's grid.
  d.set_int_in_range(id::sigma_spin, kept_position(view_sigma_step(), fixed_split_sigma));
  // Reads the position just set back into the setting, so that the sigma in use, the spinner and
  // the sigma field agree.
  sigma_from_spinner(d);
  {
    SortingStateLock lock;
    refresh_view_display(d);
    refill_view_cluster_fields(d);
    redraw_view_pcs();
  }
  d.set_int(id::progress, 100);
}

void realign_worker(platform::Dialog& d, int32_t k) {
  SortingStateLock lock;
  // Checked again under the lock: the number of clusters may have dropped since start_view_worker
  // tested k.
  if (k < 1 || k > n_clusters) return;
  rebuild_cluster_template(k);
  // The realigned template changes the cluster's pair measures.
  if (cluster_stage_hooks.update_status_lists_for_cluster) cluster_stage_hooks.update_status_lists_for_cluster(k);
  refresh_view_display(d);
  refill_view_cluster_fields(d);
  redraw_view_pcs();
}

void fixed_split_current_cluster(platform::Dialog& d) {
  const int32_t k = current_cluster;
  if (k < 1 || k > n_clusters) return;
  platform::set_wait_cursor(true);
  clear_split_sizes(d);
  // Taken before the state is asked for, so the spinner's sigma is stored even when the command is
  // then refused.
  sigma_from_spinner(d);
  {
    StateForCommand state("split the cluster", "Fixed split");
    if (state.refused()) {
      platform::set_wait_cursor(false);
      return;
    }
    // The braces end the hold on the state here, before the wait cursor is reset and the sizes are
    // redrawn.
    fixed_split_cluster(k, fixed_split_sigma);
  }
  platform::set_wait_cursor(false);
  show_subcluster_sizes_and_redraw(d);
}

}  // namespace

bool view_worker_running() { return worker_running.load(); }

bool fixed_split_cluster(int32_t k, float sigma) {
  // Written as a negation so that a sigma that is not a number is turned away too; sigma is a
  // divisor below.
  if (k < 1 || k > n_clusters || !(sigma > 0.0f)) return false;
  const int32_t n = count_cluster_events(k);
  if (n == 0) return true;
  // Held until the return, so the stop flag, the trial and the copying of its labels form one
  // uninterrupted use of the split engine.
  std::lock_guard<std::recursive_mutex> engine(split_engine_mutex);
  SplitWorkingSet w;
  if (!w.allocate(n, pc_dimensions()) || !cluster_principal_components(w.points.data(), n, k)) {
    platform::message_box("Not enough memory to split this cluster", "Fixed split",
                          platform::mb_ok | platform::mb_icon_warning);
    return false;
  }
  // The first trial's kernel is starting_sigma wide: scaled so that it
  // works at the sigma asked for.
  const float f = starting_sigma / sigma;
  // Scaling the points by f has the same effect as scaling the kernel by 1 / f. At a sigma twice
  // starting_sigma, f is 0.5: distances halve, and the unchanged kernel reaches twice as far in
  // the original units.
  for (float& x : w.points) x *= f;
  stop_split_trials = false;
  if (!subcluster_trial(w, 1)) {
    platform::message_box("Not enough memory to split this cluster", "Fixed split",
                          platform::mb_ok | platform::mb_icon_warning);
    return false;
  }
  int32_t j = 0;
  // Row j of the working set belongs to the j-th event of cluster k in event order, so this walk
  // must meet the events in the same order as the component table. The test on j keeps it within
  // the n rows allocated.
  for (int32_t e = 1; e <= n_events && j < n; ++e) {
    if (event_cluster[e] != k) continue;
    ++j;
    // Trial labels count from 1 and stored ones from 0: 3 becomes 2, while 0 stays 0. A label
    // beyond the 16-bit range is held at 32767 instead of wrapping to a negative number.
    sub_cluster_assignments[e] = int16_t(std::clamp(w.label(j, 1) - 1, 0, int32_t(SHRT_MAX)));
  }
  return true;
}

void install_view_split_callbacks(platform::Dialog& d) {
  d.set_callback(id::sigma_spin, [](platform::Dialog& dd, int, int) { sigma_from_spinner(dd); });
  d.set_callback(id::fixed_split, [](platform::Dialog& dd, int, int) { fixed_split_current_cluster(dd); });
  d.set_callback(id::autosplit, [](platform::Dialog& dd, int, int) { start_view_worker(dd, "Autosplit", autosplit_worker); });
  d.set_callback(id::realign, [](platform::Dialog& dd, int, int) { start_view_worker(dd, "realign", realign_worker); });
}
