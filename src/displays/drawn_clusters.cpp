// The clusters each window drew, with a fingerprint of each one's events,
// and the windows drawn again when those changed.
#include "displays/drawn_clusters.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/pair_settings.h"
#include "core/state_lock.h"
#include "displays/cluster_waveforms.h"
#include "displays/display_colours.h"
#include "displays/pair_display.h"
#include "graphics/window_units.h"
#include "platform/platform.h"

namespace {

struct Drawn {
  int32_t unit = 0;
  std::vector<int32_t> clusters;
  std::vector<uint64_t> fingerprints;  // one per cluster
};

std::mutex g_mutex;
std::vector<Drawn> g_drawn;  // guarded by g_mutex

// A fingerprint of each cluster's events (their indices and times, in list
// order) in one pass over the event list: two clusters with other events,
// or the same events at other times, differ, and a number that is no
// cluster (0, or past n_clusters) differs from every cluster.
std::vector<uint64_t> fingerprints(const std::vector<int32_t>& clusters) {
  std::vector<uint64_t> h(clusters.size(), 14695981039346656037ull);
  const auto mix = [](uint64_t& v, uint32_t w) {
    v ^= w;
    v *= 1099511628211ull;
  };
  for (size_t k = 0; k < clusters.size(); ++k) mix(h[k], clusters[k] >= 1 && clusters[k] <= n_clusters ? 1u : 0u);
  const int64_t n = std::min<int64_t>(n_events, std::min(event_cluster.capacity(), event_time.capacity()));
  for (int64_t e = 1; e <= n; ++e) {
    const int32_t c = event_cluster[e];
    if (c < 1) continue;
    for (size_t k = 0; k < clusters.size(); ++k)
      if (clusters[k] == c) {
        mix(h[k], uint32_t(e));
        mix(h[k], uint32_t(event_time[e]));
      }
  }
  return h;
}

// The record of `unit`, or null.
Drawn* drawn_of(int32_t unit) {
  for (Drawn& d : g_drawn)
    if (d.unit == unit) return &d;
  return nullptr;
}

bool unchanged(int32_t unit) {
  std::vector<int32_t> clusters;
  std::vector<uint64_t> was;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    const Drawn* d = drawn_of(unit);
    if (!d) return true;
    clusters = d->clusters;
    was = d->fingerprints;
  }
  return fingerprints(clusters) == was;
}

void forget(int32_t unit) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::erase_if(g_drawn, [unit](const Drawn& d) { return d.unit == unit; });
}

// With the state held: each window whose clusters changed, drawn again.
void follow_now() {
  if (!platform::unit_is_open(comparison_unit)) {
    forget(comparison_unit);
  } else if (!unchanged(comparison_unit)) {
    const int32_t a = n_template1, b = n_template2;
    if (a >= 1 && b >= 1 && a <= n_clusters && b <= n_clusters && a != b) {
      redraw_pair_display();
    } else {
      // No pair left to show under those numbers.
      forget(comparison_unit);
      platform::close_unit(comparison_unit);
    }
  }
  if (!platform::unit_is_open(cluster_waveform_unit))
    forget(cluster_waveform_unit);
  else if (!unchanged(cluster_waveform_unit))
    redraw_cluster_waveforms();
  // The principal-component window shows the current cluster again.
  if (!platform::unit_is_open(pc_unit))
    forget(pc_unit);
  else if (!unchanged(pc_unit))
    redraw_pc_window_if_open();
}

const char g_owner = 0;

}  // namespace

void note_clusters_drawn(int32_t unit, std::initializer_list<int32_t> clusters) {
  Drawn d{unit, std::vector<int32_t>(clusters), {}};
  d.fingerprints = fingerprints(d.clusters);
  std::lock_guard<std::mutex> lock(g_mutex);
  if (Drawn* old = drawn_of(unit))
    *old = std::move(d);
  else
    g_drawn.push_back(std::move(d));
}

bool drawn_clusters_unchanged(int32_t unit) { return unchanged(unit); }

void windows_follow_cluster_changes() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_drawn.empty()) return;
  }
  run_when_state_free(&g_owner, 0, follow_now);
}
