// Duplicate events within clusters: finding the pairs and taking the
// losers out of their clusters.
//
// The serial rule walks i = 1..n_events − 1 and compares event i with the
// next 50 events, reading the cluster numbers as the walk has left them. A
// removal only ever sets a cluster number to 0 (and moves the time of an
// event that has thereby left every pair), so the pairs the walk can meet
// are exactly the pairs of the list as it stood before the walk; which of
// them the walk acts on depends only on the removals before it. The work
// is therefore split in two: a parallel pass lists the pairs of the
// unchanged list, and a serial pass over that list, in (i, j) order,
// replays the walk's decisions. The result is the serial one for any
// thread count.
#include "review/duplicate_events.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "core/review_settings.h"
#include "platform/questions.h"

namespace {

constexpr int32_t look_ahead = 50;

struct DuplicatePair {
  int32_t i = 0;
  int32_t j = 0;
  int32_t loser = 0;
};

// Squared distance (µm², single precision) of event e's channel from the
// position of cluster c; an event whose channel is not a channel of the
// tables counts as infinitely far.
float distance_from_cluster(int32_t e, const ClusterXY& centre) {
  int32_t ch = event_channel[e];
  if (ch < 1 || ch > max_channels) return std::numeric_limits<float>::infinity();
  float dx = float(channel_xy[ch].x) - centre.x;
  float dy = float(channel_xy[ch].y) - centre.y;
  return dx * dx + dy * dy;
}

// The pairs of event i (in j order) appended to out.
void pairs_of_event(int32_t i, int32_t w, std::vector<DuplicatePair>& out) {
  int32_t c = event_cluster[i];
  if (c <= 0 || c > max_cluster_capacity) return;
  const ClusterXY centre = cluster_position[c];
  int32_t last = std::min<int64_t>(int64_t(i) + look_ahead, n_events);
  float di = -1.0f;
  for (int32_t j = i + 1; j <= last; ++j) {
    if (event_cluster[j] != c) continue;
    if (!events_coincide(i, j, w)) continue;
    if (di < 0.0f) di = distance_from_cluster(i, centre);
    float dj = distance_from_cluster(j, centre);
    out.push_back({i, j, dj > di ? j : i});
  }
}

}  // namespace

void visit_duplicate_pairs(const std::function<void(int32_t i, int32_t j, int32_t loser)>& visit) {
  const int32_t w = duplicate_window_samples();
  const int32_t n = std::min<int64_t>(n_events, event_capacity());
  std::vector<DuplicatePair> pairs;
  for (int32_t i = 1; i < n; ++i) {
    pairs.clear();
    pairs_of_event(i, w, pairs);
    for (const DuplicatePair& p : pairs) visit(p.i, p.j, p.loser);
  }
}

float duplicate_distance(int32_t e, int32_t c) {
  if (c < 1 || c > max_cluster_capacity) return std::numeric_limits<float>::infinity();
  return distance_from_cluster(e, cluster_position[c]);
}

int32_t duplicate_window_samples() {
  float w = std::trunc(float(sampling_frequency) * duplicate_event_window / 1000.0f);
  if (!(w >= 1.0f)) return 1;
  if (w > float(std::numeric_limits<int32_t>::max() / 2)) return std::numeric_limits<int32_t>::max() / 2;
  return int32_t(w);
}

void remove_duplicate_events_from_clusters(bool remove, int32_t& n_found, int32_t& n_removed) {
  platform::set_wait_cursor(true);
  n_found = 0;
  n_removed = 0;
  const int32_t w = duplicate_window_samples();
  const int32_t n = std::min<int64_t>(n_events, event_capacity());

  // Pairs of the list as it stands, each thread over one contiguous block
  // of i; the blocks are joined in thread order, which is i order.
  int threads = multi_threaded ? std::max(1, omp_get_max_threads()) : 1;
  std::vector<std::vector<DuplicatePair>> found(static_cast<size_t>(threads));
#pragma omp parallel num_threads(threads)
  {
    std::vector<DuplicatePair>& mine = found[size_t(omp_get_thread_num())];
#pragma omp for schedule(static)
    for (int32_t i = 1; i < n; ++i) pairs_of_event(i, w, mine);
  }

  if (!remove) {
    int64_t total = 0;
    for (const auto& v : found) total += int64_t(v.size());
    n_found = int32_t(std::min<int64_t>(total, std::numeric_limits<int32_t>::max()));
    platform::set_wait_cursor(false);
    return;
  }

  // The serial walk: event i takes part in its pairs when it is still in
  // its cluster as its turn comes (it keeps its pairs when it loses one of
  // them itself); partner j when it is still in the cluster.
  int32_t turn = 0;
  bool i_active = false;
  for (const auto& v : found) {
    for (const DuplicatePair& p : v) {
      if (p.i != turn) {
        turn = p.i;
        i_active = event_cluster[p.i] != 0;
      }
      if (!i_active || event_cluster[p.j] == 0) continue;
      if (event_cluster[p.loser] == 0) continue;  // already out: nothing changes
      event_cluster[p.loser] = 0;
      if (initial_event_time[p.loser] != 0) event_time[p.loser] = initial_event_time[p.loser];
      ++n_removed;
    }
  }
  platform::set_wait_cursor(false);
}
