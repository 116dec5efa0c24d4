// Cluster edits: deletion, merging, coincident-event removal, clearing.
#include "clustering/cluster_edits.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/command_guards.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "core/event_fate.h"
#include "core/pair_lists.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "core/review_settings.h"
#include "core/stage_hooks.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "core/waveform_marks.h"
#include "platform/platform.h"
#include "templates/cluster_refresh.h"
#include "templates/template_builds.h"

#include <omp.h>

namespace {

// Moves the members of cluster c+1 into c for c = from..to. The split sigma
// and the S/N move with their clusters in both edits, and so do the window
// marks and the ellipse drawn on a cluster. The slot above `to` keeps its
// copy.
void move_clusters_down(int32_t from, int32_t to) {
  for (int32_t c = from; c <= to; ++c) {
    if (c + 1 > max_cluster_capacity) break;
    copy_cluster_marks(c + 1, c);
    cluster_templates.copy_slot(c + 1, c);
    template_sd.copy_slot(c + 1, c);
    copy_template_channel_list(c + 1, c);
    cluster_position[c] = cluster_position[c + 1];
    cluster_width[c] = cluster_width[c + 1];
    cluster_split_done[c] = cluster_split_done[c + 1];
    cluster_snr[c] = cluster_snr[c + 1];
    cluster_split_sigma[c] = cluster_split_sigma[c + 1];
    unit_comments[c] = unit_comments[c + 1];
  }
}

void lower_shift_clusters_above(int32_t k) {
  for (int64_t p = 1; p <= n_bw_pairs && p < pair_capacity(); ++p)
    if (n_shift_template[p] > k) --n_shift_template[p];
}

int32_t pair_count(int32_t n) { return int32_t(int64_t(n) * (n - 1) / 2); }

bool has_text(const std::string& s) { return s.find_first_not_of(' ') != std::string::npos; }

}  // namespace

void delete_cluster(int32_t k) {
  // Writes the events' cluster numbers, the per-cluster arrays, the pair
  // lists, n_clusters, n_bw_pairs, current_cluster.
  if (n_clusters == 0 || k < 1 || k > n_clusters) return;
  if (n_bw_pairs > 0) {
    remove_cluster_pairs(k);
    if (n_bw_pairs > 0) lower_shift_clusters_above(k);
  }
  move_clusters_down(k, n_clusters - 1);
  for (int32_t i = 1; i <= n_events; ++i) {
    if (event_cluster[i] == k)
      event_cluster[i] = 0;
    else if (event_cluster[i] > k)
      --event_cluster[i];
  }
  --n_clusters;
  if (n_bw_pairs > 0) n_bw_pairs = pair_count(n_clusters);
  current_cluster = std::min(current_cluster, n_clusters);
}

void merge_clusters(int32_t a, int32_t b) {
  if (a == b) {
    current_cluster = a;
    return;
  }
  const int32_t lo = std::min(a, b), hi = std::max(a, b);
  if (lo < 1 || hi > n_clusters) return;
  const bool lists_existed = n_bw_pairs > 0;
  const float sigma = (cluster_split_sigma[a] + cluster_split_sigma[b]) * 0.5f;
  remove_cluster_pairs(hi);
  for (int32_t i = 1; i <= n_events; ++i) {
    int32_t c = event_cluster[i];
    if (c == a || c == b) sub_cluster_assignments[i] = 0;
    if (c == hi) event_cluster[i] = lo;
  }
  for (int32_t i = 1; i <= n_events; ++i)
    if (event_cluster[i] > hi) --event_cluster[i];
  current_cluster = lo;
  --n_clusters;
  rebuild_cluster_template(lo);
  cluster_split_sigma[lo] = sigma;
  cluster_split_done[lo] = false;
  move_clusters_down(hi, n_clusters);
  // Status lists that did not exist are not declared built by a merge.
  n_bw_pairs = lists_existed ? pair_count(n_clusters) : 0;
  if (n_bw_pairs > 0) lower_shift_clusters_above(hi);
  int32_t removed = 0;
  delete_coincident_events_from_cluster(lo, removed);
  // The merged cluster's template, channel list and position are made of
  // the events it kept, before its pairs' entries are worked out from them.
  if (removed > 0) make_cluster_template(lo);
  report_unclustering(UnclusteringStep::merge_coincident);
  platform::run_log_write(std::to_string(removed) + " coincident events were removed from the merged cluster");
  if (has_text(unit_comments[lo])) {
    std::string text = "Comment deleted because it was merged with another unit";
    text.resize(size_t(unit_comment_length), ' ');
    unit_comments[lo] = text;
  }
  if (cluster_stage_hooks.update_status_lists_for_cluster) cluster_stage_hooks.update_status_lists_for_cluster(lo);
}

void delete_coincident_events_from_cluster(int32_t k, int32_t& removed) {
  // Reads the events of k, their channels' positions and cluster_position(k);
  // writes event_cluster and event_time of the events that leave.
  removed = 0;
  float wf = float(sampling_frequency) * duplicate_event_window / 1000.0f;
  int32_t w = std::isfinite(wf) ? int32_t(std::trunc(std::clamp(wf, 0.0f, 1e6f))) : 1;
  if (w < 1) w = 1;
  std::vector<int32_t> list;
  list_cluster_events(k, list);
  const int32_t m = int32_t(list.size());
  if (m < 2) return;
  const float x0 = cluster_position[k].x, y0 = cluster_position[k].y;
  auto d2 = [&](int32_t e) {
    int32_t ch = std::clamp(event_channel[e], 1, max_channels);
    float dx = float(channel_xy[ch].x) - x0, dy = float(channel_xy[ch].y) - y0;
    return dx * dx + dy * dy;
  };
  // Every coincident pair within 50 positions, found in parallel (the
  // times of events still in the cluster do not change), then judged in
  // list order: an event that has lost is compared no more, so the result
  // is the serial one whatever the thread count.
  struct Pair {
    int32_t i, j;  // list positions, i < j
    bool first_loses;
  };
  const int threads = cluster_loop_threads();
  std::vector<std::vector<Pair>> found(static_cast<size_t>(threads));
#pragma omp parallel num_threads(threads) if (threads > 1 && m > 1000)
  {
    std::vector<Pair>& mine = found[size_t(omp_get_thread_num())];
#pragma omp for schedule(static)
    for (int32_t i = 0; i < m; ++i) {
      const int32_t e = list[size_t(i)];
      const float de = d2(e);
      for (int32_t j = i + 1; j <= std::min(i + 50, m - 1); ++j) {
        const int32_t f = list[size_t(j)];
        if (!events_coincide(e, f, w)) continue;
        mine.push_back(Pair{i, j, !(d2(f) > de)});
      }
    }
  }
  std::vector<Pair> pairs;
  for (auto& v : found) pairs.insert(pairs.end(), v.begin(), v.end());
  std::sort(pairs.begin(), pairs.end(), [](const Pair& p, const Pair& q) { return p.i != q.i ? p.i < q.i : p.j < q.j; });
  std::vector<char> lost(size_t(m), 0);
  for (const Pair& p : pairs) {
    if (lost[size_t(p.i)] || lost[size_t(p.j)]) continue;
    lost[size_t(p.first_loses ? p.i : p.j)] = 1;
  }
  for (int32_t i = 0; i < m; ++i) {
    if (!lost[size_t(i)]) continue;
    const int32_t e = list[size_t(i)];
    event_cluster[e] = 0;
    if (initial_event_time[e] != 0) event_time[e] = initial_event_time[e];
    ++removed;
  }
}

void delete_all_cluster_assignments() {
  int answer = platform::message_box("This will delete all the cluster assignments to events!    ", "Are you sure?",
                                     platform::mb_yes_no | platform::mb_icon_question);
  if (answer != platform::answer_yes) return;
  StateForCommand state("delete all the cluster assignments", "Delete all clusters");
  if (state.refused()) return;
  for (int32_t k = 1; k <= n_clusters && k <= max_cluster_capacity; ++k)
    unit_comments[k].assign(size_t(unit_comment_length), ' ');
  for (int32_t i = 1; i <= n_events; ++i) event_cluster[i] = 0;
  // Current and second cluster 1, as every other emptying leaves them.
  set_no_clusters();
  cluster_spare1.fill(0.0f);
  cluster_split_sigma.fill(0.0f);
  // The pair status lists described the clusters that are gone.
  reset_pair_status_lists();
}

void drop_current_cluster() {
  if (n_clusters == 0) return;
  const int32_t k = current_cluster;
  for (int32_t i = 1; i <= n_events; ++i) {
    if (event_cluster[i] == k)
      event_cluster[i] = 0;
    else if (event_cluster[i] > k)
      --event_cluster[i];
  }
  --n_clusters;
  current_cluster = std::min(n_clusters, current_cluster);
}
