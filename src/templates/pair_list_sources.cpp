// What each cluster's pair status-list entries were computed from.
#include "templates/pair_list_sources.h"

#include <algorithm>

#include "core/cluster_arrays.h"
#include "core/pair_lists.h"
#include "core/record_and_masks.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "numerics/digest_mix.h"
#include "templates/template_sources.h"

namespace {

uint64_t with_value(uint64_t h, uint64_t v) { return digest_mix(h ^ digest_mix(v + 0x9e3779b97f4a7c15ull)); }

// The rows of slot k written in `a`, each with its channel (rows never
// written read as zeros and are left out).
uint64_t with_rows(uint64_t h, const TemplateArray& a, int32_t k) {
  if (!a.slot_present(k)) return with_value(h, 0);
  const int32_t ch = a.channels();
  for (int32_t c = 1; c <= ch; ++c) {
    if (!a.row_written(k, c)) continue;
    const float* r = a.row_if_present(k, c);
    if (r == nullptr) continue;
    h = with_value(h ^ template_row_digest(r), uint64_t(uint32_t(c)));
  }
  return h;
}

uint64_t with_channel_list(uint64_t h, int32_t k) {
  if (k > TemplateChannelLists::max_lists || !template_channels.allocated()) return with_value(h, 0);
  const int32_t n = std::clamp(n_template_channels[k], 0, TemplateChannelLists::list_length);
  h = with_value(h, uint64_t(uint32_t(n)) | (uint64_t(1) << 40));
  const int32_t* list = template_channels.list(k);
  for (int32_t i = 0; i < n; ++i) h = with_value(h, uint64_t(uint32_t(list[i])));
  return h;
}

// Cluster k's digest, its events' digest and the masks followed given
// (the overlaps' features leave masked channels out).
uint64_t pair_list_digest(int32_t k, uint64_t events, uint64_t masks) {
  uint64_t h = with_value(events ^ masks, uint64_t(uint32_t(n_template_points)));
  h = with_rows(h, cluster_templates, k);
  h = with_rows(h, template_sd, k);
  return with_channel_list(h, k);
}

}  // namespace

std::vector<uint64_t> pair_list_digests(int32_t n) {
  n = std::clamp(n, 0, max_template_clusters);
  std::vector<uint64_t> d = cluster_events_digests(n);
  const uint64_t masks = followed_channel_masks();
  for (int32_t k = 1; k <= n; ++k) d[size_t(k)] = pair_list_digest(k, d[size_t(k)], masks);
  return d;
}

void note_pairs_computed(std::span<const int32_t> clusters) {
  const int32_t n = std::min(n_clusters, max_template_clusters);
  if (clusters.empty() || n < 1) return;
  // One pass over the events; the values of the clusters named only.
  const std::vector<uint64_t> events = cluster_events_digests(n);
  const uint64_t masks = followed_channel_masks();
  for (int32_t k : clusters)
    if (k >= 1 && k <= n)
      cluster_templates.set_lists_source(k, PairListsSource{true, pair_list_digest(k, events[size_t(k)], masks), masks});
}

void note_all_pairs_computed() {
  const int32_t n = std::min(n_clusters, max_template_clusters);
  if (n < 1) return;
  const std::vector<uint64_t> d = pair_list_digests(n);
  const uint64_t masks = followed_channel_masks();
  for (int32_t k = 1; k <= n; ++k) cluster_templates.set_lists_source(k, PairListsSource{true, d[size_t(k)], masks});
}

std::vector<int32_t> find_clusters_with_stale_pairs(bool* masks_changed) {
  std::vector<int32_t> stale;
  if (masks_changed) *masks_changed = false;
  const int32_t n = std::min(n_clusters, max_template_clusters);
  if (n_bw_pairs == 0 || n < 2) return stale;
  const std::vector<uint64_t> d = pair_list_digests(n);
  const uint64_t masks = followed_channel_masks();
  for (int32_t k = 1; k <= n; ++k) {
    const PairListsSource s = cluster_templates.lists_source(k);
    if (!s.known) {
      cluster_templates.set_lists_source(k, PairListsSource{true, d[size_t(k)], masks});
    } else if (s.digest != d[size_t(k)]) {
      stale.push_back(k);
      if (masks_changed && s.masks != masks) *masks_changed = true;
    }
  }
  return stale;
}
