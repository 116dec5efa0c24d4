// The channel samples' generation, the masks the derived state follows,
// and the record a saved state's templates wait for.
#include "core/record_and_masks.h"

#include <algorithm>
#include <atomic>

#include "core/cluster_arrays.h"
#include "core/pair_lists.h"
#include "core/recording_model.h"
#include "core/state_lock.h"
#include "core/template_arrays.h"
#include "numerics/digest_mix.h"

namespace {

// Starts at 1: no template records 0 as a generation it was built from
// (template_sources.h keeps 0 for a record other than the one it says).
std::atomic<uint64_t> g_generation{1};

// The mask-edit scopes open, and the masks found as the outermost opened:
// changed on the GUI thread, read by any thread that lets the state go.
std::atomic<int> g_mask_edits{0};
std::atomic<uint64_t> g_masks_at_opening{0};
const char g_mask_follow_key = 0;

std::atomic<SavedStateRecord> g_saved{SavedStateRecord::none};
std::atomic<int32_t> g_saved_steps{0};  // the history's first steps the saved state's record held
std::atomic<SavedTemplatesNote> g_saved_note{SavedTemplatesNote::describes};
thread_local int t_settled_by_caller = 0;

}  // namespace

uint64_t channel_samples_generation() { return g_generation.load(); }

void channel_samples_written() { g_generation.fetch_add(1); }

uint64_t channel_masks_digest() {
  const int32_t n = std::clamp(n_channels, 0, max_channels);
  uint64_t h = digest_mix(0x6a09e667f3bcc909ull ^ uint64_t(uint32_t(n)));
  // 64 masks a word.
  for (int32_t c0 = 1; c0 <= n; c0 += 64) {
    uint64_t word = 0;
    for (int32_t c = c0; c < c0 + 64 && c <= n; ++c)
      if (channel_masked[c]) word |= uint64_t(1) << (c - c0);
    h = digest_mix(h ^ digest_mix(word + uint64_t(c0)));
  }
  return h;
}

uint64_t followed_channel_masks() { return g_mask_edits.load() > 0 ? g_masks_at_opening.load() : channel_masks_digest(); }

bool channel_mask_edits_open() { return g_mask_edits.load() > 0; }

ChannelMaskEdits::ChannelMaskEdits() {
  if (g_mask_edits.load() == 0) g_masks_at_opening.store(channel_masks_digest());
  g_mask_edits.fetch_add(1);
}

namespace {

// Whether a cluster's channel list was chosen, or its pairs' status-list
// entries computed, under other masks than those in effect: a dialog
// opened over a mask dialog built templates or pairs while other masks
// were ticked there. The caller holds the state.
bool lists_chosen_under_other_masks() {
  const uint64_t masks = channel_masks_digest();
  const int32_t n = std::clamp(n_clusters, 0, max_template_clusters);
  for (int32_t k = 1; k <= n; ++k) {
    const TemplateSource s = cluster_templates.source(k);
    if (s.made != TemplateSource::Made::none && s.masks_known && s.masks != masks) return true;
    const PairListsSource p = cluster_templates.lists_source(k);
    if (n_bw_pairs > 0 && p.known && p.masks != masks) return true;
  }
  return false;
}

}  // namespace

void ChannelMaskEdits::end() {
  if (!open_) return;
  open_ = false;
  if (g_mask_edits.fetch_sub(1) > 1) return;
  // Masks as they were at the opening, and every list chosen under them:
  // nothing to follow. (Busy state: the follow below finds out.)
  if (channel_masks_digest() == g_masks_at_opening.load()) {
    SortingStateLock reading(std::try_to_lock, for_reading);
    if (reading.owns() && !lists_chosen_under_other_masks()) return;
  }
  // The derived state follows the masks as the state is let go after a
  // change: taken for writing and let go now, or once running work has.
  {
    SortingStateLock state(std::try_to_lock);
    if (state.owns()) return;
  }
  run_step_when_state_free(&g_mask_follow_key, StateUse::writing, [] {});
}

void saved_state_put_in_place(int32_t record_steps, SavedTemplatesNote note) {
  g_saved_steps.store(record_steps);
  g_saved_note.store(note);
  g_saved.store(t_settled_by_caller > 0 ? SavedStateRecord::settled_by_caller : SavedStateRecord::none);
}

SavedStateSettledByCaller::SavedStateSettledByCaller() { ++t_settled_by_caller; }
SavedStateSettledByCaller::~SavedStateSettledByCaller() { --t_settled_by_caller; }

SavedTemplatesNote saved_templates_note() { return g_saved_note.load(); }

void settle_saved_state_record(int32_t steps) {
  const bool as_saved = steps >= 0 && steps == g_saved_steps.load();
  const SavedTemplatesNote note = g_saved_note.load();
  // Templates the state does not say were built from its record (it has
  // filter steps, which the build that wrote it did not follow), or says
  // waited: made again.
  const bool unconfirmed = note != SavedTemplatesNote::describes;
  SavedStateRecord waiting = SavedStateRecord::settled_by_caller;
  g_saved.compare_exchange_strong(waiting, !as_saved     ? SavedStateRecord::not_as_saved
                                           : unconfirmed ? SavedStateRecord::as_saved_unconfirmed
                                                         : SavedStateRecord::as_saved);
}

SavedStateRecord saved_state_record() { return g_saved.load(); }

void clear_saved_state_record() { g_saved.store(SavedStateRecord::none); }
