// What each cluster's template was made from, and the stale templates.
#include "templates/template_sources.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/template_settings.h"
#include "numerics/digest_mix.h"
#include "templates/cluster_refresh.h"
#include "templates/template_builds.h"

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

// The digests of clusters 1..n in one pass over the events.
std::vector<uint64_t> digests_of_clusters(int32_t n) {
  std::vector<uint64_t> h(size_t(std::max(n, 0)) + 1, digest_start);
  std::vector<int64_t> count(h.size(), 0);
  for (int32_t e = 1; e <= n_events; ++e) {
    const int32_t k = event_cluster[e];
    if (k < 1 || k > n) continue;
    h[size_t(k)] = with_event(h[size_t(k)], e);
    ++count[size_t(k)];
  }
  for (size_t k = 1; k < h.size(); ++k) h[k] = finished(h[k], count[k]);
  return h;
}

void note_template(int32_t k, std::span<const int32_t> events, TemplateSource::Made made) {
  TemplateSource s = cluster_templates.source(k);
  s.made = made;
  s.window = template_window_in_use();
  s.events = template_events_digest(events);
  cluster_templates.set_source(k, s);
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
      s.made = TemplateSource::Made::built;
      s.window = now;
      s.events = digests[size_t(k)];
    }
    s.aligned_known = true;
    s.aligned = now;
    cluster_templates.set_source(k, s);
  }
}

void adopt_unrecorded_templates() {
  const int32_t n = std::min({n_clusters, max_template_clusters, TemplateChannelLists::max_lists});
  if (n < 1 || !template_channels.allocated()) return;
  const TemplateWindowSamples now = template_window_in_use();
  std::vector<uint64_t> digests;
  for (int32_t k = 1; k <= n; ++k) {
    TemplateSource s = cluster_templates.source(k);
    if (s.made != TemplateSource::Made::none || n_template_channels[k] < 1) continue;
    if (digests.empty()) digests = digests_of_clusters(n);
    s.made = TemplateSource::Made::built;
    s.window = now;
    s.events = digests[size_t(k)];
    cluster_templates.set_source(k, s);
  }
}

std::vector<int32_t> StaleTemplates::clusters() const {
  std::vector<int32_t> all = templates;
  all.insert(all.end(), alignments.begin(), alignments.end());
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}

std::string StaleTemplates::what_changed() const {
  if (on_another_window > 0) return "the template window changed";
  const std::vector<int32_t> all = clusters();
  if (all.size() == 1) return "the events of cluster " + std::to_string(all.front()) + " changed";
  return "the events of " + std::to_string(all.size()) + " clusters changed";
}

StaleTemplates find_stale_templates(bool alignments) {
  StaleTemplates stale;
  const int32_t n = std::min(n_clusters, max_template_clusters);
  if (n < 1) return stale;
  const TemplateWindowSamples now = template_window_in_use();
  const std::vector<uint64_t> digests = digests_of_clusters(n);
  for (int32_t k = 1; k <= n; ++k) {
    const TemplateSource s = cluster_templates.source(k);
    if (s.made == TemplateSource::Made::none) continue;
    const bool window = s.window != now;
    const bool aligned_elsewhere = alignments && s.aligned_known && s.aligned != now;
    if (window || s.made == TemplateSource::Made::raw || s.events != digests[size_t(k)])
      stale.templates.push_back(k);
    else if (aligned_elsewhere)
      stale.alignments.push_back(k);
    if (window || aligned_elsewhere) ++stale.on_another_window;
  }
  return stale;
}

StaleTemplates make_stale_templates_again() {
  StaleTemplates stale = find_stale_templates(false);
  if (stale.templates.empty()) return stale;
  const int32_t m = int32_t(stale.templates.size());
  if (!ensure_template_channels()) {
    stale.not_made = m;
    return stale;
  }
  ClusterEventIndex index;
  index.build(n_clusters);
  const int threads = std::min(cluster_loop_threads(), m);
  int32_t not_made = 0;
  // Each iteration writes only its cluster's slot, channel list and
  // position: the result does not depend on the thread count.
#pragma omp parallel for num_threads(threads) schedule(static) if (threads > 1) reduction(+ : not_made)
  for (int32_t i = 0; i < m; ++i) {
    const int32_t k = stale.templates[size_t(i)];
    if (!make_cluster_template(k, index.events(k))) ++not_made;
    compute_cluster_position(k);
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
