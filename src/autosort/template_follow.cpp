// The templates follow their events and the template window in Autosort.
#include "autosort/template_follow.h"

#include "autosort/status_lists.h"
#include "conditioning/filter_settings.h"
#include "conditioning/recording_filters.h"
#include "core/cluster_arrays.h"
#include "core/pair_lists.h"
#include "core/record_and_masks.h"
#include "core/stage_hooks.h"
#include "core/state_lock.h"
#include "detection/channel_noise.h"
#include "numerics/number_to_text.h"
#include "platform/dialog.h"
#include "platform/run_log.h"
#include "platform/workers.h"
#include "templates/pair_list_sources.h"

namespace {

std::string clusters_text(size_t n) { return std::to_string(n) + (n == 1 ? " cluster" : " clusters"); }

// The lines of a make of stale templates and channel lists: what was made
// again and why, and what memory could not be had for.
void say_made_again(const StaleTemplates& stale) {
  const int32_t made = int32_t(stale.templates.size() + stale.record.size()) - stale.not_made;
  if (made > 0)
    platform::run_log_write("Templates of " + clusters_text(size_t(made)) + " made again: " + stale.what_changed());
  if (stale.not_made > 0)
    platform::run_log_write("Templates of " + clusters_text(size_t(stale.not_made)) +
                            " not made again: not enough memory (they are made when memory can be had)");
  if (!stale.channel_lists.empty())
    platform::run_log_write("Channel lists, centre channels and positions of " +
                            clusters_text(stale.channel_lists.size()) + " chosen again: the channel masks changed");
}

// After templates were made again: every pair's entry may have changed
// (the review marks stay), and the windows draw them afresh.
void after_templates_made(const StaleTemplates& stale) {
  if (n_bw_pairs > 0 && n_clusters >= 2) make_status_lists_threaded();
  say_made_again(stale);
  if (cluster_stage_hooks.redraw_cluster_waveforms) cluster_stage_hooks.redraw_cluster_waveforms();
}

void realign_stale(const std::function<void(int32_t)>& progress) {
  SortingStateLock state_lock;
  // Only what the events or the window made stale is realigned: what the
  // record or the masks made stale is made again as the state is let go.
  const StaleTemplates stale =
      realign_stale_clusters(progress, [] { return platform::workers_stop_requested(); });
  if (!stale.needs_realignment()) return;
  if (n_bw_pairs > 0 && n_clusters >= 2) make_status_lists_threaded();
  StaleTemplates realigned = stale;
  realigned.record.clear();
  realigned.not_as_saved = 0;
  platform::run_log_write("Templates of " + clusters_text(stale.clusters().size()) +
                          " made again: " + realigned.what_changed());
  if (cluster_stage_hooks.redraw_cluster_waveforms) cluster_stage_hooks.redraw_cluster_waveforms();
}

// The templates a saved state brought, as the record they describe has
// been settled: whether to take them now (not while the read's caller has
// still to settle it), and whether as built from the record in memory.
struct SavedTemplates {
  bool adopt = true;
  bool record_as_saved = true;
  // The record is the state's, but the state does not say its templates
  // describe it: made again, and those that come out otherwise said.
  bool unconfirmed = false;
};

SavedTemplates saved_templates() {
  SavedTemplates t;
  switch (saved_state_record()) {
    case SavedStateRecord::none:
      return t;
    case SavedStateRecord::settled_by_caller:
      t.adopt = false;
      return t;
    case SavedStateRecord::as_saved:
      break;
    case SavedStateRecord::not_as_saved:
      t.record_as_saved = false;
      break;
    case SavedStateRecord::as_saved_unconfirmed:
      t.unconfirmed = true;
      break;
  }
  clear_saved_state_record();
  return t;
}

// The lines of a make of a saved state's templates that the state did
// not say describe its record: those that came out otherwise than it
// brought them (`as_read`, the digests of what their pairs are made from),
// and why; then what else was made.
void say_unconfirmed_made_again(StaleTemplates stale, const std::vector<uint64_t>& as_read) {
  const std::vector<uint64_t> now = pair_list_digests(int32_t(as_read.size()) - 1);
  size_t differ = 0;
  for (int32_t k : stale.record)
    if (size_t(k) < as_read.size() && size_t(k) < now.size() && now[size_t(k)] != as_read[size_t(k)]) ++differ;
  if (differ > 0)
    platform::run_log_write("Templates of " + clusters_text(differ) + " made again: " +
                            (saved_templates_note() == SavedTemplatesNote::waited
                                 ? "the work file records that they did not describe its record and channel "
                                   "masks when it was written"
                                 : std::string("the work file does not record that they describe its ") +
                                       (n_record_filter_steps > 0 ? "filtered record" : "record")));
  stale.record.clear();
  stale.not_as_saved = 0;
  say_made_again(stale);
}

}  // namespace

void follow_stale_templates_at_release() {
  // Status lists that came with no record are taken as computed from the
  // templates they came with, before any of those is made again.
  adopt_unrecorded_pair_sources();
  // A saved state's templates for a record other than the one in memory
  // are given a record that makes them stale, and are made again below.
  const SavedTemplates saved = saved_templates();
  if (saved.adopt && !saved.record_as_saved) {
    // The state's channel noise was measured on the record as it was
    // saved; the S/N of the templates made again, the thresholds and the
    // display's scale take the noise of this one.
    estimate_channel_noise();
    if (conditioning_hooks.mean_channel_noise) conditioning_hooks.mean_channel_noise();
    platform::run_log_write("Channel noise measured again: the voltage record is not filtered as in the saved state");
    adopt_unrecorded_templates(false);
  }
  // Those the state does not say describe its record, likewise (its noise
  // was measured on this record).
  std::vector<uint64_t> as_read;
  if (saved.adopt && saved.unconfirmed) {
    as_read = pair_list_digests(n_clusters);
    adopt_unrecorded_templates(false);
  }
  const StaleTemplates stale = make_stale_templates_again();
  if (saved.adopt) adopt_unrecorded_templates();
  if (saved.unconfirmed)
    say_unconfirmed_made_again(stale, as_read);
  else
    say_made_again(stale);
  follow_stale_pair_entries();
}

void follow_stale_pair_entries() {
  // Whoever built a template (here, or a command that makes templates
  // itself), the pairs of its cluster no longer describe it.
  const std::vector<int32_t> stale_pairs = find_clusters_with_stale_pairs();
  if (stale_pairs.empty()) return;
  const std::string cause = stale_pairs_cause(stale_pairs);
  update_status_lists_for_clusters(stale_pairs);
  const size_t n = stale_pairs.size();
  platform::run_log_write("Status lists: the pairs of " +
                          (n == 1 ? "cluster " + std::to_string(stale_pairs.front())
                                  : std::to_string(n) + " clusters") +
                          " computed again, " + cause);
}

StaleTemplates follow_stale_templates() {
  const StaleTemplates stale = make_stale_templates_again();
  if (!stale.empty()) after_templates_made(stale);
  follow_stale_pair_entries();
  return stale;
}

std::string recalculation_note(const StaleTemplates& stale) {
  if (stale.on_another_window > 0)
    return "Spikes are being realigned and templates\r\nrecalculated because the spike window was\r\nchanged";
  const size_t n = stale.clusters().size();
  return "Spikes are being realigned and templates\r\nrecalculated because the events of " + std::to_string(n) +
         "\r\n" + (n == 1 ? "cluster changed" : "clusters changed");
}

void realign_stale_templates_at_closing() {
  // What is stale, read with the state had for reading (waiting at most as
  // a command waits: running work that keeps it longer leaves the worker
  // below to find out, with the state had, what it has to do).
  std::string note = "Spikes are being realigned and templates\r\nrecalculated where the spike window or\r\nthe events changed";
  {
    SortingStateLock reading(command_lock_wait, for_reading);
    if (reading.owns()) {
      const StaleTemplates stale = find_stale_templates(true);
      if (!stale.needs_realignment()) return;
      note = recalculation_note(stale);
    }
  }
  platform::Dialog wait;
  if (!wait.init(188)) {
    realign_stale({});
    return;
  }
  wait.set_title("Please wait ...");
  wait.set_enabled(1, false);
  wait.set_text(1004, note);
  wait.set_range(1045, 0, 100);
  wait.set_step(1045, 1);
  wait.set_int(1045, 0);
  wait.set_busy(true);
  platform::Dialog* wp = &wait;
  wait.set_ready_hook([wp](platform::Dialog&) {
    platform::start_worker(
        "template recalculation",
        [wp] {
          realign_stale([wp](int32_t p) { wp->set_int(1045, p); });
          wp->set_text(1004, "Finished ... press OK to continue");
          wp->set_enabled(1, true);
          wp->set_busy(false);
        },
        platform::Priority::below_normal,
        [wp](const std::string&) {
          wp->set_enabled(1, true);
          wp->set_busy(false);
        });
  });
  wait.run_modal();
}
