// The Make status lists dialog and its worker.
#include "autosort/make_status_lists_dialog.h"

#include <atomic>
#include <cstdint>

#include "autosort/status_lists.h"
#include "core/cluster_arrays.h"
#include "core/command_guards.h"
#include "core/open_dialogs.h"
#include "core/pair_index.h"
#include "core/state_lock.h"
#include "numerics/number_to_text.h"
#include "platform/dialog.h"
#include "platform/workers.h"

namespace {

std::atomic<bool> g_making{false};

void show_counts(platform::Dialog& d, int32_t pair_width) {
  int32_t stable = 0;
  count_stable_clusters(stable);
  d.set_text(id_status_stable, int_text(stable, 4));
  // Only a make (or a work-file read) sets the pair count: without lists
  // there is nothing to examine yet.
  d.set_text(id_status_pairs, int_text(count_pairs_to_examine(), pair_width));
}

}  // namespace

void make_status_lists_thread(platform::Dialog* d) {
  {
    SortingStateLock state_lock;
    d->set_enabled(id_status_begin, false);
    d->set_enabled(1, false);
    d->set_step(id_status_progress, 1);
    make_status_lists([d](int32_t percent) { d->set_int(id_status_progress, percent); });
    show_counts(*d, 4);
  }
  d->set_enabled(1, true);
  d->set_busy(false);
  g_making.store(false);
}

void begin_make_status_lists(platform::Dialog& d, int, int) {
  if (g_making.exchange(true)) return;
  d.set_busy(true);
  d.set_enabled(id_status_begin, false);
  platform::Dialog* dp = &d;
  platform::start_worker(
      "status list maker", [dp] { make_status_lists_thread(dp); }, platform::Priority::normal,
      [dp](const std::string&) {
        dp->set_enabled(1, true);
        dp->set_busy(false);
        g_making.store(false);
      });
}

namespace {

// A dialog opened over this one from a window has closed. When it changed
// the clusters, the counts are shown for the clusters as they now are, and
// lists made before for the clusters as they were can be made again.
void resume_make_status_lists(platform::Dialog& d, const DialogChanges& changes) {
  if (!changes.clusters) return;
  platform::Dialog* dp = &d;
  run_when_state_free(dp, 0, [dp] {
    dp->set_text(id_status_clusters, int_text(n_clusters, 4));
    show_counts(*dp, 6);
  });
  if (!g_making.load()) d.set_enabled(id_status_begin, true);
}

}  // namespace

void make_status_lists_dialog() {
  if (require_recording_data() || require_clusters()) return;
  OpenDialog open(145, "Make status lists");
  if (open.refused()) return;
  platform::Dialog d;
  if (!d.init(145)) return;
  const StateFreeActionsOwner drawings(&d);
  d.set_range(id_status_progress, 0, 100);
  d.set_int(id_status_progress, 0);
  {
    StateForCommand state("open Make status lists", "Make status lists");
    if (state.refused()) return;
    d.set_text(id_status_clusters, int_text(n_clusters, 4));
    show_counts(d, 6);
  }
  d.set_callback(id_status_begin, begin_make_status_lists);
  platform::Dialog* dp = &d;
  open.on_resume([dp](const DialogChanges& changes) { resume_make_status_lists(*dp, changes); });
  d.run_modal();
  // The dialog cannot close while the worker runs (Done is disabled and the
  // dialog busy), so nothing refers to it afterwards.
}
