// What each cluster's template was made from, and the templates that no
// longer describe their events on the template window in use, nor the
// voltage record and the channel masks in memory.
//
// Every template build records its source in its slot of the template
// arrays (core/template_arrays.h): the window it was built on, a digest
// of the events it averaged and the generation of the record's channel
// samples it read (core/record_and_masks.h); a realignment of a cluster's
// events to its template records the window it aligned them on; a choice
// of a channel list records the channel masks it was made under. A
// template is stale when its events (membership, times, sub-sample offsets
// or channels), the window in use or the record's samples differ from
// those it was built from, and a channel list when the masks differ:
// whoever changed them, the check finds it, so the builds need not be
// told. A cluster without events keeps its template, channel list and
// position, and is never stale.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/template_arrays.h"

// The window in use, in samples: the offsets of template points 1 and the
// window's end, and n_template_points.
TemplateWindowSamples template_window_in_use();

// The digest of a cluster's events, listed in increasing event order.
uint64_t template_events_digest(std::span<const int32_t> events);
// The same digests for clusters 1..n (entry k; entry 0 unused), in one pass
// over the events.
std::vector<uint64_t> cluster_events_digests(int32_t n);

// Records made by the builds (cluster k's slot; safe from parallel builds
// of different clusters): a template built from `events` on the window in
// use; a whole-sample build (the values are then no template of the
// cluster's: the next check finds it stale); the cluster's events aligned
// to its template on the window in use.
void note_template_built(int32_t k, std::span<const int32_t> events);
void note_raw_template_built(int32_t k, std::span<const int32_t> events);
void note_events_aligned(int32_t k);
// Cluster (or slot) k's channel list was just chosen, under the channel
// masks in effect (get_template_channels).
void note_channels_chosen(int32_t k);

// Clusters whose template has no record (read from a file, or never
// built) are taken as built from their events as they stand, on the
// window in use, and every cluster's events as aligned on it. Made where a
// dialog begins to follow the templates (Autosort's opening), so that only
// what changes from then on counts: a template built on another window is
// still stale, but events aligned before are not realigned unless the
// window moves or a realignment is cut short.
void adopt_template_sources();

// Templates without a record that were given one (a channel list: read
// from a work file or a saved state) are taken as built from their
// clusters' events as they stand, on the window in use, and their channel
// lists as chosen under the masks in effect; nothing is said of their
// alignments. Their samples: the record in memory when `record_as_saved`
// (the record is the one the saved state describes), else another record,
// so that they are stale and made again. Made as work that changed the
// state lets it go, so that a change made by the next holder is found;
// clusters never given a template stay without a record.
void adopt_unrecorded_templates(bool record_as_saved = true);

// Whether any template or channel list of a cluster with events waits to
// be made again: built from other events, on another window or from
// another state of the record's samples, or chosen under other channel
// masks than those in effect now (also while a dialog that masks channels
// is open, whose lists follow only as it closes); or a saved state's
// templates wait for the record they describe to be settled. Read with
// the sorting state held (a work file's writer records the answer).
bool templates_wait_to_follow();

// Why templates are stale.
struct StaleTemplates {
  // Clusters whose template no longer describes its events on the window
  // in use (a template without a record is not counted).
  std::vector<int32_t> templates;
  // Clusters whose events were aligned on another window than the one in
  // use (templates may be up to date): only when asked for.
  std::vector<int32_t> alignments;
  // Of the clusters above, those built or aligned on another window.
  int32_t on_another_window = 0;
  // Of `templates`, those built from another state of the record's
  // channel samples too (the record and the window changed together).
  int32_t templates_on_another_record = 0;
  // Clusters whose template, up to date with its events and the window,
  // was built from another state of the record's channel samples: made
  // again from its events as they stand, never realigned.
  std::vector<int32_t> record;
  // Of `record`, those a saved state brought for a record other than the
  // one in memory (filtered otherwise than the state's).
  int32_t not_as_saved = 0;
  // Clusters whose template is up to date but whose channel list was
  // chosen under other channel masks: the list, centre channel and
  // position chosen again from the template as it is. Not while a dialog
  // that masks channels is open (core/record_and_masks.h).
  std::vector<int32_t> channel_lists;
  // Of `templates` and `record`, those a make could not give memory (still stale).
  int32_t not_made = 0;
  bool empty() const { return templates.empty() && alignments.empty() && record.empty() && channel_lists.empty(); }
  // Whether any cluster's events are to be realigned (Autosort's ways out):
  // `templates` or `alignments`.
  bool needs_realignment() const { return !templates.empty() || !alignments.empty(); }
  // Every cluster of `templates` and `alignments`, once each, in
  // increasing order.
  std::vector<int32_t> clusters() const;
  // What made the templates stale, in words: "the template window changed"
  // when any cluster was built or aligned on another window, else "the
  // events of N clusters changed" (or "of cluster K"); "the voltage record
  // changed", or "the voltage record is not filtered as in the saved
  // state", for `record` (the first also for templates_on_another_record);
  // joined by "; ".
  std::string what_changed() const;
};

// The stale templates of clusters 1..n_clusters (one pass over the events);
// with `alignments`, also the clusters aligned on another window.
StaleTemplates find_stale_templates(bool alignments);

// Builds the template, channel list and position of every cluster of
// `templates` and `record`, from its events as they stand (as Review >
// Recalculate templates builds them; no event moves), and chooses the
// channel list, centre channel and position of every cluster of
// `channel_lists` from its template, in parallel over the clusters when
// multi_threaded is set. Returns what was stale (with those that memory
// could not be had for).
StaleTemplates make_stale_templates_again();

// Realigns every cluster whose template is stale by its events or the
// window, or whose events were aligned on another window, and builds its
// template again (rebuild_cluster_template), cluster by cluster with
// progress in percent; `stop` (asked between clusters) ends it at program
// exit. Returns what was stale; the clusters stale by the record or the
// masks alone are left to make_stale_templates_again.
StaleTemplates realign_stale_clusters(const std::function<void(int32_t)>& progress,
                                      const std::function<bool()>& stop = {});
