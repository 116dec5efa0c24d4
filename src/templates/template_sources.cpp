// What each cluster's template was made from, and the stale templates.
#include "templates/template_sources.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/record_and_masks.h"
#include "core/template_settings.h"
#include "numerics/digest_mix.h"
#include "templates/cluster_refresh.h"
#include "templates/template_builds.h"
#include "templates/template_channels.h"

namespace {

constexpr uint64_t digest_start = 0x9e3779b97f4a7c15ull;

// One event into a running digest: its time, its sub-sample offset (as
// its bits) and its channel.
uint64_t with_event(uint64_t h, int32_t e) {
  const uint64_t time_and_offset =
      (uint64_t(uint32_t(event_time[e])) << 32) | uint64_t(std::bit_cast<uint32_t>(event_time_offset[e]));
  return digest_mix(h ^ digest_mix(time_and_offset + uint64_t(uint32_t(event_channel[e]))));
}

uint64_t finished(uint64_t h, int64_t n) { return digest_mix(h ^ uint64_t(n)); }

// The digests of clusters 1..n in one pass over the events, and (when
// asked for) their event counts.
std::vector<uint64_t> digests_of_clusters(int32_t n, std::vector<int64_t>* counts = nullptr) {
  std::vector<uint64_t> h(size_t(std::max(n, 0)) + 1, digest_start);
  std::vector<int64_t> count(h.size(), 0);
  for (int32_t e = 1; e <= n_events; ++e) {
    const int32_t k = event_cluster[e];
    if (k < 1 || k > n) continue;
    h[size_t(k)] = with_event(h[size_t(k)], e);
    ++count[size_t(k)];
  }
  for (size_t k = 1; k < h.size(); ++k) h[k] = finished(h[k], count[k]);
  if (counts) *counts = std::move(count);
  return h;
}

void note_template(int32_t k, std::span<const int32_t> events, TemplateSource::Made made) {
  TemplateSource s = cluster_templates.source(k);
  s.made = made;
  s.window = template_window_in_use();
  s.events = template_events_digest(events);
  s.samples = channel_samples_generation();
  cluster_templates.set_source(k, s);
}

// A record given to a template that had none: built from its events as
// they stand (`events`) on the window in use, from the record in memory
// (or, not `record_in_memory`, another), its channel list chosen under the
// masks in effect when it has one.
void give_record(TemplateSource& s, int32_t k, uint64_t events, bool record_in_memory) {
  s.made = TemplateSource::Made::built;
  s.window = template_window_in_use();
  s.events = events;
  s.samples = record_in_memory ? channel_samples_generation() : 0;
  if (k <= TemplateChannelLists::max_lists && template_channels.allocated() && n_template_channels[k] >= 1) {
    s.masks_known = true;
    s.masks = channel_masks_digest();
  }
}

}  // namespace

TemplateWindowSamples template_window_in_use() {
  return {template_window_first_offset(), template_window_last_offset(), n_template_points};
}

uint64_t template_events_digest(std::span<const int32_t> events) {
  uint64_t h = digest_start;
  for (int32_t e : events) h = with_event(h, e);
  return finished(h, int64_t(events.size()));
}

std::vector<uint64_t> cluster_events_digests(int32_t n) { return digests_of_clusters(n); }

void note_template_built(int32_t k, std::span<const int32_t> events) {
  note_template(k, events, TemplateSource::Made::built);
}

void note_raw_template_built(int32_t k, std::span<const int32_t> events) {
  note_template(k, events, TemplateSource::Made::raw);
}

void note_channels_chosen(int32_t k) {
  TemplateSource s = cluster_templates.source(k);
  s.masks_known = true;
  s.masks = channel_masks_digest();
  cluster_templates.set_source(k, s);
}

void note_events_aligned(int32_t k) {
  TemplateSource s = cluster_templates.source(k);
  s.aligned_known = true;
  s.aligned = template_window_in_use();
  cluster_templates.set_source(k, s);
}

void adopt_template_sources() {
  const int32_t n = std::min(n_clusters, max_template_clusters);
  const TemplateWindowSamples now = template_window_in_use();
  std::vector<uint64_t> digests;
  for (int32_t k = 1; k <= n; ++k) {
    TemplateSource s = cluster_templates.source(k);
    if (s.made == TemplateSource::Made::none) {
      if (digests.empty()) digests = digests_of_clusters(n);
      give_record(s, k, digests[size_t(k)], true);
    }
    s.aligned_known = true;
    s.aligned = now;
    cluster_templates.set_source(k, s);
  }
}

void adopt_unrecorded_templates(bool record_as_saved) {
  const int32_t n = std::min({n_clusters, max_template_clusters, TemplateChannelLists::max_lists});
  if (n < 1 || !template_channels.allocated()) return;
  std::vector<uint64_t> digests;
  for (int32_t k = 1; k <= n; ++k) {
    TemplateSource s = cluster_templates.source(k);
    if (s.made != TemplateSource::Made::none || n_template_channels[k] < 1) continue;
    if (digests.empty()) digests = digests_of_clusters(n);
    give_record(s, k, digests[size_t(k)], record_as_saved);
    cluster_templates.set_source(k, s);
  }
}

namespace {

// The clusters whose templates, alignment or channel list no longer describe
// what they were built from; channel lists chosen under other masks count
// only when `masks_followed`.
StaleTemplates stale_templates(bool alignments, bool masks_followed) {
  StaleTemplates stale;
  const int32_t n = std::min(n_clusters, max_template_clusters);
  if (n < 1) return stale;
  const TemplateWindowSamples now = template_window_in_use();
  const uint64_t samples = channel_samples_generation();
  const uint64_t masks = channel_masks_digest();
  std::vector<int64_t> counts;
  const std::vector<uint64_t> digests = digests_of_clusters(n, &counts);
  for (int32_t k = 1; k <= n; ++k) {
    const TemplateSource s = cluster_templates.source(k);
    // A cluster without events keeps what it has.
    if (s.made == TemplateSource::Made::none || counts[size_t(k)] == 0) continue;
    const bool window = s.window != now;
    const bool aligned_elsewhere = alignments && s.aligned_known && s.aligned != now;
    if (window || s.made == TemplateSource::Made::raw || s.events != digests[size_t(k)]) {
      stale.templates.push_back(k);
      if (s.samples != samples) ++stale.templates_on_another_record;
    } else {
      if (aligned_elsewhere) stale.alignments.push_back(k);
      if (s.samples != samples) {
        stale.record.push_back(k);
        if (s.samples == 0) ++stale.not_as_saved;
      } else if (masks_followed && s.masks_known && s.masks != masks) {
        stale.channel_lists.push_back(k);
      }
    }
    if (window || aligned_elsewhere) ++stale.on_another_window;
  }
  return stale;
}

}  // namespace

bool templates_wait_to_follow() {
  if (saved_state_record() != SavedStateRecord::none) return true;
  // Channel lists chosen under other masks wait too while a mask dialog is
  // open: they are chosen again as it closes.
  return !stale_templates(false, true).empty();
}

std::vector<int32_t> StaleTemplates::clusters() const {
  std::vector<int32_t> all = templates;
  all.insert(all.end(), alignments.begin(), alignments.end());
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}

std::string StaleTemplates::what_changed() const {
  std::vector<std::string> causes;
  const std::vector<int32_t> all = clusters();
  if (on_another_window > 0)
    causes.push_back("the template window changed");
  else if (all.size() == 1)
    causes.push_back("the events of cluster " + std::to_string(all.front()) + " changed");
  else if (!all.empty())
    causes.push_back("the events of " + std::to_string(all.size()) + " clusters changed");
  if (int32_t(record.size()) > not_as_saved || templates_on_another_record > 0)
    causes.push_back("the voltage record changed");
  if (not_as_saved > 0) causes.push_back("the voltage record is not filtered as in the saved state");
  std::string text;
  for (const std::string& c : causes) text += (text.empty() ? "" : "; ") + c;
  return text;
}

StaleTemplates find_stale_templates(bool alignments) {
  // The masks are followed once no dialog that masks channels is open.
  return stale_templates(alignments, !channel_mask_edits_open());
}

StaleTemplates make_stale_templates_again() {
  StaleTemplates stale = find_stale_templates(false);
  if (stale.empty()) return stale;
  // The templates to build, then the channel lists to choose, in cluster order.
  std::vector<int32_t> builds = stale.templates;
  builds.insert(builds.end(), stale.record.begin(), stale.record.end());
  std::sort(builds.begin(), builds.end());
  const int32_t m = int32_t(builds.size());
  const int32_t nl = int32_t(stale.channel_lists.size());
  if (!ensure_template_channels()) {
    stale.not_made = m;
    return stale;
  }
  // The clusters' events listed once: the builds average them, and a
  // channel list whose template is flat on every unmasked channel takes
  // its centre from them.
  const ScopedClusterEventIndex scope(n_clusters);
  const ClusterEventIndex& index = scope.index();
  const int threads = std::min(cluster_loop_threads(), std::max(m, nl));
  int32_t not_made = 0;
  // Each iteration writes only its cluster's slot, channel list and
  // position: the result does not depend on the thread count.
#pragma omp parallel num_threads(threads) if (threads > 1)
  {
#pragma omp for schedule(static) reduction(+ : not_made)
    for (int32_t i = 0; i < m; ++i) {
      const int32_t k = builds[size_t(i)];
      if (!make_cluster_template(k, index.events(k))) ++not_made;
      compute_cluster_position(k);
    }
#pragma omp for schedule(static)
    for (int32_t i = 0; i < nl; ++i) {
      const int32_t k = stale.channel_lists[size_t(i)];
      get_template_channels(k);
      compute_cluster_position(k);
    }
  }
  stale.not_made = not_made;
  return stale;
}

StaleTemplates realign_stale_clusters(const std::function<void(int32_t)>& progress,
                                      const std::function<bool()>& stop) {
  StaleTemplates stale = find_stale_templates(true);
  const std::vector<int32_t> clusters = stale.clusters();
  const size_t m = clusters.size();
  for (size_t i = 0; i < m; ++i) {
    if (stop && stop()) break;
    rebuild_cluster_template(clusters[i]);
    if (progress) progress(int32_t(100 * int64_t(i + 1) / int64_t(m)));
  }
  return stale;
}
