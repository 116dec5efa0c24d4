// Alignment cleaning of one cluster and of all clusters. Each cluster's
// events are scored and changed by one thread; the templates of the
// clusters that lost events are rebuilt afterwards, each by one thread,
// once no event changes cluster any more.
#include "review/alignment_cleaning.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "core/preferences.h"
#include "core/review_settings.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "core/autosort_settings.h"
#include "core/recording_model.h"
#include "core/state_lock.h"
#include "displays/voltage_record.h"
#include "numerics/edit_descriptors.h"
#include "platform/file_writer.h"
#include "platform/run_log.h"
#include "review/alignment_sharpness.h"
#include "templates/event_realignment.h"
#include "templates/template_builds.h"

namespace {

struct CleanCounts {
  int32_t removed = 0;
  int32_t marked = 0;
  int32_t not_judged = 0;  // events without a record on the template channels
};

// Whether event e can be scored against the template channels: on the
// records layout of an event-based recording, whether its own record (its
// channel, its tetrode) covers one of them. An event that none holds has
// no point to measure its curvature by: it is not judged, whatever the
// score of a curvature of 0 would say.
bool scorable(int32_t e, std::span<const int32_t> channels) {
  if (events_on_every_channel()) return true;
  for (int32_t c : channels) {
    int32_t t = 0;
    if (c >= 1 && c <= n_channels && event_sample_on(e, c, t)) return true;
  }
  return false;
}

// Scores the events of k (all in k) and marks or removes those below the
// threshold; the scoring runs in parallel over the events when asked. A
// cluster without template channels measures no curvature: its events
// score 0, as any event whose curvature is 0 does; on the records layout
// the events its template channels do not hold are not judged (label 0,
// left in the cluster) and counted.
CleanCounts clean_events(int32_t k, std::span<const int32_t> events, bool mark, bool parallel) {
  CleanCounts counts;
  const std::span<const int32_t> channels = cluster_channel_list(k);
  if (events.empty()) return counts;
  const float rms = template_rms(k);
  const float threshold = mark_threshold;
  const int64_t n = int64_t(events.size());
  constexpr uint8_t above = 0, below_threshold = 1, unjudged = 2;
  std::vector<uint8_t> below(events.size());
#pragma omp parallel for schedule(static) if (parallel)
  for (int64_t x = 0; x < n; ++x) {
    const int32_t e = events[size_t(x)];
    if (!scorable(e, channels)) {
      below[size_t(x)] = unjudged;
      continue;
    }
    float c = 0.0f;
    event_alignment_sharpness(e, k, channels, c);
    below[size_t(x)] = threshold > alignment_score(c, rms) ? below_threshold : above;
  }
  for (int64_t x = 0; x < n; ++x) {
    const int32_t e = events[size_t(x)];
    if (below[size_t(x)] == unjudged) {
      ++counts.not_judged;
      if (mark) sub_cluster_assignments[e] = 0;
      continue;
    }
    if (mark) {
      sub_cluster_assignments[e] = below[size_t(x)] != above ? 2 : 0;
      counts.marked += below[size_t(x)] != above ? 1 : 0;
    } else if (below[size_t(x)] != above) {
      event_cluster[e] = 0;
      sub_cluster_assignments[e] = 0;
      ++counts.removed;
    }
  }
  return counts;
}

// The run log's line for the events a run did not judge.
void say_not_judged(int32_t n) {
  if (n <= 0) return;
  platform::run_log_write(std::to_string(n) + (n == 1 ? " event has" : " events have") +
                          " no record on the template channels: not judged");
}

}  // namespace

float template_rms(int32_t k) {
  const std::span<const int32_t> channels = cluster_channel_list(k);
  const int32_t points = std::min(n_template_points, max_template_points);
  if (channels.empty() || points < 1) return 0.0f;
  float sum = 0.0f;
  for (int32_t c : channels)
    for (int32_t p = 1; p <= points; ++p) {
      const float v = cluster_templates(k, c, p);
      sum += v * v;
    }
  return std::sqrt(sum / (float(channels.size()) * float(points)));
}

float alignment_score(float curvature, float rms) {
  if (!(curvature > 0.0f)) return 0.0f;
  return 5.0f * (2.0f - 1.14f * std::sqrt(std::sqrt(rms)) + std::log10(curvature));
}

void alignment_clean_one_cluster(int32_t k, int32_t& n_removed, int32_t& n_marked, bool mark) {
  n_removed = 0;
  n_marked = 0;
  if (k < 1 || k > n_clusters) return;
  try {
    std::vector<int32_t> events;
    list_cluster_events(k, events);
    const bool parallel = multi_threaded && inner_threads_allowed && !omp_in_parallel() && events.size() >= 256;
    const CleanCounts c = clean_events(k, events, mark, parallel);
    n_removed = c.removed;
    n_marked = c.marked;
    say_not_judged(c.not_judged);
  } catch (const std::bad_alloc&) {
    return;
  }
  note_event_list_changed();
}

void alignment_clean_all_clusters(const std::function<void(int32_t)>& progress, int32_t& n_cleaned,
                                  int32_t& n_marked, bool mark) {
  n_cleaned = 0;
  n_marked = 0;
  const int32_t nc = n_clusters;
  if (nc < 1) return;
  ClusterEventIndex index;
  std::vector<CleanCounts> counts;
  try {
    index.build(nc);
    counts.resize(size_t(nc) + 1);
  } catch (const std::bad_alloc&) {
    return;
  }
  const int threads = multi_threaded ? std::max(1, omp_get_max_threads()) : 1;
  int32_t done = 0, shown = 0;
  // Scoring reads event times, voltages and the cluster's own template;
  // each thread writes only the events of its own clusters.
#pragma omp parallel for num_threads(threads) schedule(static) if (threads > 1)
  for (int32_t k = 1; k <= nc; ++k) {
    try {
      counts[size_t(k)] = clean_events(k, index.events(k), mark, false);
    } catch (const std::bad_alloc&) {
      counts[size_t(k)] = {};  // no memory for this cluster's scores: left as it was
    }
#pragma omp critical(alignment_clean_progress)
    {
      ++done;
      const int32_t p = int32_t(100.0f * float(done) / float(nc));
      if (p > shown) {
        shown = p;
        if (progress) progress(p);
      }
    }
  }
  note_event_list_changed();
  // Templates and positions of the clusters that lost events, from the
  // events they kept.
  const bool saved_inner = inner_threads_allowed;
  inner_threads_allowed = false;
#pragma omp parallel for num_threads(threads) schedule(static) if (threads > 1)
  for (int32_t k = 1; k <= nc; ++k) {
    if (counts[size_t(k)].removed == 0) continue;
    try {
      std::vector<int32_t> kept;
      for (int32_t e : index.events(k))
        if (event_cluster[e] == k) kept.push_back(e);
      make_cluster_template(k, kept);
      compute_cluster_position(k);
    } catch (const std::bad_alloc&) {
      // The template keeps its old values; the next rebuild mends it.
    }
  }
  inner_threads_allowed = saved_inner;
  int32_t not_judged = 0;
  for (int32_t k = 1; k <= nc; ++k) {
    n_cleaned += counts[size_t(k)].removed;
    n_marked += counts[size_t(k)].marked;
    not_judged += counts[size_t(k)].not_judged;
  }
  platform::run_log_write("n_marked, n_cleaned= " + std::to_string(n_marked) + " " + std::to_string(n_cleaned));
  say_not_judged(not_judged);
}

bool write_template_sharpness_test(int32_t a, int32_t b, int32_t& n_moved, const std::string& path) {
  n_moved = 0;
  if (a < 1 || a > n_clusters || b < 1 || b > n_clusters || a == b) return false;
  platform::FileWriter out;
  if (!out.open(path)) {  // nothing is moved when there is no file to say so
    platform::run_log_write(out.error());
    return false;
  }
  SortingStateLock lock;
  float mean_a = 0.0f, sd_a = 0.0f, mean_b = 0.0f, sd_b = 0.0f;
  log_sharpness_statistics(a, mean_a, sd_a);
  log_sharpness_statistics(b, mean_b, sd_b);
  const float rr = std::trunc(float(sampling_frequency) * realignment_window_ms / 1000.0f);
  const int32_t r = rr > 0.0f ? int32_t(std::min(rr, 50.0f)) : 0;
  const std::span<const int32_t> channels_a = cluster_channel_list(a), channels_b = cluster_channel_list(b);
  const std::string stats = format_f(mean_a, 8, 4) + format_f(sd_a, 8, 4) + format_f(mean_b, 8, 4) + format_f(sd_b, 8, 4);
  auto log_or_floor = [](float c) { return c > 0.0f ? std::log(c) : -5.0f; };
  for (int32_t i = 1; i <= n_events; ++i) {
    const int32_t k = event_cluster[i];
    if (k != a && k != b) continue;
    float ca = 0.0f, cb = 0.0f;
    event_alignment_sharpness(i, a, channels_a, ca);
    event_alignment_sharpness(i, b, channels_b, cb);
    const float la = log_or_floor(ca), lb = log_or_floor(cb);
    out.write(format_i(k == b ? 1 : 0, 4) + "  " + format_f(la, 8, 3) + "  " + format_f(lb, 8, 3) + "  " + stats + "\r\n");
    const float za = la - mean_a - alignment_sd_limit * sd_a;
    const float zb = lb - mean_b - alignment_sd_limit * sd_b;
    const int32_t to = k == a && zb > za ? b : k == b && zb < za ? a : 0;
    if (to == 0) continue;
    event_cluster[i] = to;
    float shift = 0.0f;
    realign_event_rms(i, r, shift);
    ++n_moved;
  }
  note_event_list_changed();
  const bool ok = out.commit();
  if (!ok) platform::run_log_write(out.error());
  redraw_voltage_record();
  return ok;
}
