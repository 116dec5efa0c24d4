// The clusters each window drew, with a fingerprint of each one's events
// and of what else its drawing read.
#include "graphics/clusters_drawn.h"

#include <algorithm>
#include <bit>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/empty_clusters.h"
#include "core/event_list.h"
#include "core/pair_index.h"
#include "core/pair_lists.h"
#include "core/record_and_masks.h"
#include "core/state_lock.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"

namespace {

struct Drawn {
  int32_t unit = 0;
  bool every = false;
  DrawnFrom from;  // what it drew from besides the events
  std::vector<int32_t> clusters;
  std::vector<uint64_t> fingerprints;  // one per cluster; one of them all for `every`
  uint64_t samples = 0;                // the samples' generation it drew (from.samples)
  uint64_t masks = 0;                  // the masks it drew under (from.masks)
  std::string title_without_them;
  uint64_t hold = 0;                   // the hold of the state it was noted in
  std::optional<bool> by_labels{};     // how its events were coloured, when told
  bool recolour = false;               // to be drawn again in the colouring now
};

std::mutex g_mutex;
std::vector<Drawn> g_drawn;  // guarded by g_mutex

constexpr uint64_t fnv_seed = 14695981039346656037ull;
constexpr uint64_t fnv_prime = 1099511628211ull;

void mix(uint64_t& v, uint32_t w) {
  v ^= w;
  v *= fnv_prime;
}
void mix64(uint64_t& v, uint64_t w) {
  mix(v, uint32_t(w));
  mix(v, uint32_t(w >> 32));
}

// The clusters as they are, in one pass over the event list: each
// cluster's fingerprint (its events' indices and times, in list order) and
// one of them all. Two clusters with other events, or the same events at
// other times, differ; a number that is no cluster (0, or past n_clusters)
// has a fingerprint of its own, which no cluster has. Empty clusters hold
// the same (no) events: with their templates, each is told apart by what
// it keeps (core/empty_clusters.h), so that one moved to the number of
// another is not taken for it. The events' sub-sample offsets are taken in
// the same pass when a record holds them; each cluster's template is read
// once, however many records hold it.
struct ClusterPrints {
  int32_t n = 0;
  std::vector<uint64_t> of;       // entry k for cluster k
  std::vector<uint64_t> offsets;  // entry k: cluster k's events' offsets (when asked for)
  std::vector<int32_t> counts;    // events of cluster k
  uint64_t none = fnv_seed;
  mutable std::optional<std::vector<uint64_t>> empty;  // made when first asked for
  mutable std::vector<std::optional<uint64_t>> templates;  // entry k made when first asked for

  explicit ClusterPrints(bool with_offsets) {
    n = std::clamp<int32_t>(n_clusters, 0, max_cluster_capacity);
    of.assign(size_t(n) + 1, fnv_seed);
    counts.assign(size_t(n) + 1, 0);
    templates.assign(size_t(n) + 1, std::nullopt);
    for (int32_t k = 1; k <= n; ++k) mix(of[size_t(k)], 1u);
    mix(none, 0u);
    int64_t count = std::min<int64_t>(n_events, std::min(event_cluster.capacity(), event_time.capacity()));
    if (with_offsets) {
      offsets.assign(size_t(n) + 1, fnv_seed);
      count = std::min(count, event_time_offset.capacity());
    }
    for (int64_t e = 1; e <= count; ++e) {
      const int32_t c = event_cluster[e];
      if (c < 1 || c > n) continue;
      uint64_t& h = of[size_t(c)];
      mix(h, uint32_t(e));
      mix(h, uint32_t(event_time[e]));
      ++counts[size_t(c)];
      if (with_offsets) mix(offsets[size_t(c)], std::bit_cast<uint32_t>(event_time_offset[e]));
    }
  }
  uint64_t of_cluster(int32_t k, DrawnFrom from) const {
    if (k < 1 || k > n) return none;
    uint64_t h = of[size_t(k)];
    if (from.event_offsets && !offsets.empty()) mix64(h, offsets[size_t(k)]);
    if (from.templates) {
      mix64(h, of_template(k));
      if (counts[size_t(k)] == 0) {
        if (!empty) empty = empty_cluster_digests(counts);
        mix64(h, (*empty)[size_t(k)]);
      }
    } else if (from.channel_lists) {
      mix64(h, of_channel_list(k));
    }
    return h;
  }
  // Cluster k's channel list: its length and its channels.
  static uint64_t of_channel_list(int32_t k) {
    uint64_t h = fnv_seed;
    if (k > TemplateChannelLists::max_lists || !template_channels.allocated()) return h;
    const int32_t listed = std::clamp(n_template_channels[k], 0, TemplateChannelLists::list_length);
    mix(h, uint32_t(listed));
    for (int32_t j = 1; j <= listed; ++j) mix(h, uint32_t(template_channels(k, j)));
    return h;
  }
  // Cluster k's template as the displays read it: the template length,
  // its channel list, and its mean and s.d. on every channel written (the
  // spatio-temporal view and the sorted waveforms draw a template on every
  // channel, the pair window on every channel in view; a row never
  // written reads as zeros). Costs the rows the cluster's template holds,
  // once a check.
  uint64_t of_template(int32_t k) const {
    std::optional<uint64_t>& made = templates[size_t(k)];
    if (made) return *made;
    uint64_t h = fnv_seed;
    mix(h, uint32_t(std::clamp(n_template_points, 0, max_template_points)));
    mix64(h, of_channel_list(k));
    for (const TemplateArray* a : {&cluster_templates, &template_sd}) {
      mix(h, a->slot_present(k) ? 1u : 0u);
      for (int32_t c = a->next_written_row(k, 1); c != 0; c = a->next_written_row(k, c + 1)) {
        const float* row = a->row_if_present(k, c);
        if (row == nullptr) continue;
        mix(h, uint32_t(c));
        mix64(h, template_row_digest(row));
      }
    }
    made = h;
    return h;
  }
  // The pair (a, b)'s template shift in the status lists: whether the
  // lists hold the pair, the shift and the cluster it moves.
  static uint64_t of_pair_shift(int32_t a, int32_t b) {
    uint64_t h = fnv_seed;
    const int64_t k = (a >= 1 && b >= 1 && a != b) ? cluster_pair_index(a, b, n_clusters) : 0;
    if (k < 1 || k > n_bw_pairs || k >= pair_capacity()) {
      mix(h, 0u);
      return h;
    }
    mix(h, 1u);
    mix(h, std::bit_cast<uint32_t>(rms_template_shift[k]));
    mix(h, uint32_t(n_shift_template[k]));
    return h;
  }
  uint64_t of_every(DrawnFrom from) const {
    uint64_t h = fnv_seed;
    mix(h, uint32_t(n));
    for (int32_t k = 1; k <= n; ++k) mix64(h, of_cluster(k, from));
    return h;
  }
  std::vector<uint64_t> of_record(const Drawn& d) const {
    if (d.every) return {of_every(d.from)};
    std::vector<uint64_t> v;
    v.reserve(d.clusters.size());
    for (int32_t k : d.clusters) v.push_back(of_cluster(k, d.from));
    if (d.from.pair_shift && d.clusters.size() == 2) v.push_back(of_pair_shift(d.clusters[0], d.clusters[1]));
    return v;
  }
  // Whether the record still holds: its clusters as they were, and the
  // samples and masks it drew from, where it drew from them.
  bool holds(const Drawn& d) const {
    if (d.from.samples && d.samples != channel_samples_generation()) return false;
    if (d.from.masks && d.masks != channel_masks_digest()) return false;
    return of_record(d) == d.fingerprints;
  }
};

// The record of `unit`, or null.
Drawn* drawn_of(int32_t unit) {
  for (Drawn& d : g_drawn)
    if (d.unit == unit) return &d;
  return nullptr;
}

Drawn record_of(int32_t unit, bool every, DrawnFrom from, std::vector<int32_t> clusters, std::string title) {
  Drawn d;
  d.unit = unit;
  d.every = every;
  d.from = from;
  d.clusters = std::move(clusters);
  d.title_without_them = std::move(title);
  return d;
}

void keep(Drawn d) {
  d.fingerprints = ClusterPrints(d.from.event_offsets).of_record(d);
  d.samples = channel_samples_generation();
  d.masks = channel_masks_digest();
  d.hold = sorting_state_hold_number();
  std::lock_guard<std::mutex> lock(g_mutex);
  if (Drawn* old = drawn_of(d.unit))
    *old = std::move(d);
  else
    g_drawn.push_back(std::move(d));
}

// The records as they are now, in the order of their units.
std::vector<Drawn> records() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<Drawn> r = g_drawn;
  std::sort(r.begin(), r.end(), [](const Drawn& a, const Drawn& b) { return a.unit < b.unit; });
  return r;
}

}  // namespace

void note_clusters_drawn(int32_t unit, const std::vector<int32_t>& clusters, DrawnFrom from,
                         const std::string& title_without_them) {
  keep(record_of(unit, false, from, clusters, title_without_them));
}

void note_every_cluster_drawn(int32_t unit, DrawnFrom from) { keep(record_of(unit, true, from, {}, {})); }

void forget_clusters_drawn(int32_t unit) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::erase_if(g_drawn, [unit](const Drawn& d) { return d.unit == unit; });
}

void note_events_colouring(int32_t unit, bool by_labels) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (Drawn* d = drawn_of(unit)) {
    d->by_labels = by_labels;
    d->recolour = false;
  }
}

std::vector<ColouredDrawing> coloured_drawings() {
  std::vector<ColouredDrawing> v;
  for (const Drawn& d : records())
    if (d.by_labels) v.push_back({d.unit, d.clusters, d.from, d.title_without_them, *d.by_labels});
  return v;
}

void recolour_windows(const std::vector<ColouredDrawing>& at_opening, bool by_labels_now) {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (Drawn& d : g_drawn)
    if (d.by_labels && *d.by_labels != by_labels_now) d.recolour = true;
  for (const ColouredDrawing& c : at_opening) {
    Drawn* d = drawn_of(c.unit);
    if (!d || d->by_labels) continue;
    // Its record as it was, with no fingerprint: the window follows.
    Drawn back = record_of(c.unit, false, c.from, c.clusters, c.title_without_them);
    back.hold = d->hold;
    back.by_labels = c.by_labels;
    back.recolour = true;
    *d = std::move(back);
  }
}

std::vector<int32_t> windows_to_recolour() {
  std::vector<int32_t> units;
  for (const Drawn& d : records())
    if (d.recolour) units.push_back(d.unit);
  return units;
}

std::optional<ClustersDrawn> clusters_drawn(int32_t unit) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const Drawn* d = drawn_of(unit);
  if (!d) return std::nullopt;
  return ClustersDrawn{d->every, d->clusters, d->title_without_them, d->hold};
}

std::vector<int32_t> units_with_clusters_drawn() {
  std::vector<int32_t> units;
  for (const Drawn& d : records()) units.push_back(d.unit);
  return units;
}

bool drawn_clusters_unchanged(int32_t unit) {
  Drawn d;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    const Drawn* r = drawn_of(unit);
    if (!r) return true;
    d = *r;
  }
  return ClusterPrints(d.from.event_offsets).holds(d);
}

std::vector<int32_t> windows_whose_clusters_changed() {
  const std::vector<Drawn> r = records();
  std::vector<int32_t> changed;
  if (r.empty()) return changed;
  const bool offsets = std::any_of(r.begin(), r.end(), [](const Drawn& d) { return d.from.event_offsets; });
  const ClusterPrints prints(offsets);
  for (const Drawn& d : r)
    if (!prints.holds(d)) changed.push_back(d.unit);
  return changed;
}
