// Refreshing one cluster, or every cluster's template, from its events.
#include "templates/cluster_refresh.h"

#include <algorithm>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "core/template_settings.h"
#include "templates/event_realignment.h"
#include "templates/template_alignment.h"
#include "templates/template_builds.h"
#include "templates/template_sources.h"

#include <omp.h>

int cluster_loop_threads() { return multi_threaded ? std::max(1, omp_get_max_threads()) : 1; }

void rebuild_cluster_template(int32_t k) {
  std::vector<int32_t> list;
  list_cluster_events(k, list);
  rebuild_cluster_template(k, list);
}

void rebuild_cluster_template(int32_t k, std::span<const int32_t> events) {
  // Writes k's template rows, channel list, position and the times of its events.
  make_cluster_template(k, events);
  align_events(k, events);
  sliding_realign_events_in_cluster(k, events, MatchKind::by_setting);
  make_cluster_template(k, events);
  compute_cluster_position(k);
  if (!events.empty()) note_events_aligned(k);
}

bool make_all_templates() {
  // Each iteration writes only cluster k's slot, list and position.
  const int32_t nc = n_clusters;
  // The channel lists are allocated before any thread writes them.
  if (!ensure_template_channels()) {
    take_template_memory_shortage();
    report_template_memory_shortage();
    return false;
  }
  ClusterEventIndex index;
  index.build(nc);
  // No more threads than clusters, and none for a few hundred events: a
  // recording read with a few small clusters builds them without waking a
  // whole team (the result is the same either way).
  const int threads = n_events < 512 ? 1 : std::min(cluster_loop_threads(), std::max(nc, 1));
  int32_t not_built = 0;
#pragma omp parallel for num_threads(threads) schedule(static) if (threads > 1) reduction(+ : not_built)
  for (int32_t k = 1; k <= nc; ++k) {
    if (!make_cluster_template(k, index.events(k))) ++not_built;
    compute_cluster_position(k);
  }
  if (not_built == 0) return true;
  // Said here, once, rather than again by the idle loop.
  take_template_memory_shortage();
  report_template_memory_shortage();
  return false;
}
