// What each cluster's pair status-list entries were computed from.
#include "templates/pair_list_sources.h"

#include <algorithm>
#include <string>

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

// Cluster k's record, its events' digest and the masks followed given
// (the overlaps' features leave masked channels out): the digest of its
// template and spread values with the template length, of its channel
// list, and of the two with the events and the masks.
PairListsSource source_now(int32_t k, uint64_t events, uint64_t masks) {
  uint64_t values = with_value(0x452821e638d01377ull, uint64_t(uint32_t(n_template_points)));
  values = with_rows(values, cluster_templates, k);
  values = with_rows(values, template_sd, k);
  const uint64_t channels = with_channel_list(0xbe5466cf34e90c6cull, k);
  const uint64_t digest = with_value(with_value(events ^ masks, values), channels);
  return PairListsSource{true, digest, masks, values, channels, events};
}

uint64_t pair_list_digest(int32_t k, uint64_t events, uint64_t masks) { return source_now(k, events, masks).digest; }

// The records of clusters 1..n (entry k; entry 0 unused), in one pass over
// the events, under the masks in effect: those the entries are computed
// with, also while a dialog that masks channels is open.
std::vector<PairListsSource> sources_now(int32_t n) {
  n = std::clamp(n, 0, max_template_clusters);
  const std::vector<uint64_t> events = cluster_events_digests(n);
  const uint64_t masks = channel_masks_digest();
  std::vector<PairListsSource> d(events.size());
  for (int32_t k = 1; k <= n; ++k) d[size_t(k)] = source_now(k, events[size_t(k)], masks);
  return d;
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
  const uint64_t masks = channel_masks_digest();
  for (int32_t k : clusters)
    if (k >= 1 && k <= n) cluster_templates.set_lists_source(k, source_now(k, events[size_t(k)], masks));
}

void note_all_pairs_computed() {
  const int32_t n = std::min(n_clusters, max_template_clusters);
  if (n < 1) return;
  const std::vector<PairListsSource> s = sources_now(n);
  for (int32_t k = 1; k <= n; ++k) cluster_templates.set_lists_source(k, s[size_t(k)]);
}

void adopt_unrecorded_pair_sources() {
  const int32_t n = std::min(n_clusters, max_template_clusters);
  std::vector<PairListsSource> now;
  for (int32_t k = 1; k <= n; ++k) {
    if (cluster_templates.lists_source(k).known) continue;
    if (now.empty()) now = sources_now(n);
    cluster_templates.set_lists_source(k, now[size_t(k)]);
  }
}

bool pair_lists_wait_to_follow() {
  const int32_t n = std::min(n_clusters, max_template_clusters);
  if (n_bw_pairs == 0 || n < 2) return false;
  const std::vector<uint64_t> events = cluster_events_digests(n);
  const uint64_t masks = channel_masks_digest();
  for (int32_t k = 1; k <= n; ++k) {
    const PairListsSource s = cluster_templates.lists_source(k);
    if (s.known && s.digest != pair_list_digest(k, events[size_t(k)], masks)) return true;
  }
  return false;
}

std::vector<int32_t> find_clusters_with_stale_pairs(bool* masks_changed) {
  std::vector<int32_t> stale;
  if (masks_changed) *masks_changed = false;
  const int32_t n = std::min(n_clusters, max_template_clusters);
  if (n_bw_pairs == 0 || n < 2) return stale;
  const std::vector<PairListsSource> d = sources_now(n);
  const uint64_t masks = channel_masks_digest();
  // While a dialog that masks channels is open, the masks ticked there are
  // not followed: each cluster is judged under the masks it recorded.
  const bool masks_followed = !channel_mask_edits_open();
  std::vector<uint64_t> events;
  for (int32_t k = 1; k <= n; ++k) {
    const PairListsSource s = cluster_templates.lists_source(k);
    if (!s.known) {
      cluster_templates.set_lists_source(k, d[size_t(k)]);
      continue;
    }
    uint64_t now = d[size_t(k)].digest;
    if (!masks_followed && s.masks != masks) {
      if (events.empty()) events = cluster_events_digests(n);
      now = pair_list_digest(k, events[size_t(k)], s.masks);
    }
    if (s.digest != now) {
      stale.push_back(k);
      if (masks_changed && s.masks != masks) *masks_changed = true;
    }
  }
  return stale;
}

std::string stale_pairs_cause(std::span<const int32_t> clusters) {
  const int32_t n = std::min(n_clusters, max_template_clusters);
  if (clusters.empty() || n < 1) return "";
  const std::vector<uint64_t> events = cluster_events_digests(n);
  const uint64_t masks = channel_masks_digest();
  const bool masks_followed = !channel_mask_edits_open();
  bool by_masks = false, by_templates = false, by_events = false;
  for (int32_t k : clusters) {
    if (k < 1 || k > n) continue;
    const PairListsSource was = cluster_templates.lists_source(k);
    const PairListsSource now = source_now(k, events[size_t(k)], masks);
    if (was.values == 0 && was.channels == 0 && was.events == 0) {
      // Nothing recorded of what they were computed from (lists an undo
      // brought back without their templates): the templates in memory.
      by_templates = true;
      continue;
    }
    if (masks_followed && was.masks != masks) by_masks = true;
    if (was.values != now.values) {
      by_templates = true;
    } else if (was.channels != now.channels) {
      // A list changes without its template only when it is chosen under
      // other masks.
      by_masks = true;
    } else if (was.events != now.events) {
      by_events = true;
    }
  }
  std::vector<std::string> what;
  if (by_masks) what.push_back("the channel masks");
  if (by_templates) what.push_back("their templates");
  if (by_events) what.push_back("their events");
  if (what.empty()) return "";
  std::string text = what.front();
  for (size_t i = 1; i < what.size(); ++i) text += (i + 1 == what.size() ? " and " : ", ") + what[i];
  return text + " having changed";
}
