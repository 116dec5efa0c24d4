// What each cluster's template was made from, and the templates that no
// longer describe their events on the template window in use.
//
// Every template build records its source in its slot of the template
// arrays (core/template_arrays.h): the window it was built on and a digest
// of the events it averaged; a realignment of a cluster's events to its
// template records the window it aligned them on. A template is stale when
// its events (membership, times, sub-sample offsets or channels) or the
// window in use differ from those it was built from: whoever changed them,
// the check finds it, so the builds need not be told.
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
// clusters' events as they stand, on the window in use; nothing is said
// of their alignments. Made as work that changed the state lets it go, so
// that a change made by the next holder is found; clusters never given a
// template stay without a record.
void adopt_unrecorded_templates();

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
  // Of `templates`, those a make could not give memory (still stale).
  int32_t not_made = 0;
  bool empty() const { return templates.empty() && alignments.empty(); }
  // Every cluster named above, once each, in increasing order.
  std::vector<int32_t> clusters() const;
  // What changed, in words: "the template window changed" when any
  // cluster was built or aligned on another window, else "the events of N
  // clusters changed" (or "of cluster K").
  std::string what_changed() const;
};

// The stale templates of clusters 1..n_clusters (one pass over the events);
// with `alignments`, also the clusters aligned on another window.
StaleTemplates find_stale_templates(bool alignments);

// Builds the template, channel list and position of every cluster whose
// template is stale, from its events as they stand (as Review >
// Recalculate templates builds them; no event moves), in parallel over the
// clusters when multi_threaded is set. Returns what was stale (with those
// that memory could not be had for).
StaleTemplates make_stale_templates_again();

// Realigns every cluster whose template is stale or whose events were
// aligned on another window, and builds its template again
// (rebuild_cluster_template), cluster by cluster with progress in percent;
// `stop` (asked between clusters) ends it at program exit. Returns what
// was stale.
StaleTemplates realign_stale_clusters(const std::function<void(int32_t)>& progress,
                                      const std::function<bool()>& stop = {});
