// Template alignment: feature kernels on a cluster's template, moving a
// cluster's events by the feature's shift, and the realignment of every
// cluster.
#include "templates/template_alignment.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "detection/detection_settings.h"
#include "numerics/edit_descriptors.h"
#include "platform/platform.h"
#include "core/stage_hooks.h"
#include "templates/cluster_refresh.h"
#include "templates/event_realignment.h"
#include "templates/pair_measures.h"
#include "templates/template_builds.h"
#include "templates/template_channels.h"
#include "templates/template_shift.h"
#include "templates/template_sources.h"

#include <omp.h>

namespace {

int32_t points() { return std::clamp(n_template_points, 0, max_template_points); }

int32_t main_channel(int32_t k) {
  if (k < 1 || k > TemplateChannelLists::max_lists || !template_channels.allocated() || n_template_channels[k] < 1)
    return 0;
  return template_channels(k, 1);
}

int32_t list_length(int32_t k) { return std::clamp(n_template_channels[k], 0, TemplateChannelLists::list_length); }

float range_of(int32_t k, int32_t c) {
  float hi = -1e20f, lo = 1e20f;
  for (int32_t p = 1; p <= points(); ++p) {
    float v = cluster_templates(k, c, p);
    hi = std::max(hi, v);
    lo = std::min(lo, v);
  }
  return points() > 0 ? hi - lo : 0.0f;
}

// The steepest step of one kind at points lo..hi of k's template on c: for
// slopes the step T(p+1) − T(p) (rising) or T(p) − T(p+1) (falling); for
// zero crossings only where the template crosses zero that way. found
// false when no step above 0 exists; pos is p, or the interpolated
// crossing for zero crossings.
struct Step {
  bool found = false;
  int32_t p = 0;
  float pos = 0.0f;
};

Step steepest_step(int32_t k, int32_t c, int32_t lo, int32_t hi, bool rising, bool crossing) {
  Step best;
  float best_d = 0.0f;
  for (int32_t p = lo; p <= hi; ++p) {
    float a = cluster_templates(k, c, p), b = cluster_templates(k, c, p + 1);
    float d = rising ? b - a : a - b;
    if (crossing) {
      bool crosses = rising ? (a < 0.0f && 0.0f <= b) : (a > 0.0f && 0.0f >= b);
      if (!crosses) continue;
    }
    if (d > best_d) {  // only steps above 0 count; the first of equal steps wins
      best_d = d;
      best.found = true;
      best.p = p;
      best.pos = crossing ? float(rising ? double(p) - double(a) / double(d) : double(p) + double(a) / double(d))
                          : float(p);
    }
  }
  return best;
}

float step_kernel(int32_t k, bool refine, bool rising, bool crossing) {
  const int32_t m = main_channel(k), n = points();
  if (m < 1 || n < 3) return 0.0f;
  const float first = float(template_window_first_offset());
  Step s = steepest_step(k, m, 2, n - 1, rising, crossing);
  if (!s.found) return 0.0f;
  const float rm = range_of(k, m);
  float sum = s.pos * rm, weight = rm;
  if (list_length(k) == 1 || !refine) return rm > 0.0f ? first - 1.0f + s.pos : 0.0f;
  for (int32_t j = 2; j <= list_length(k); ++j) {
    int32_t c = template_channels(k, j);
    Step t = steepest_step(k, c, std::max(2, s.p - 5), std::min(n - 1, s.p + 5), rising, crossing);
    if (!t.found) continue;
    float rc = range_of(k, c);
    sum += t.pos * rc;
    weight += rc;
  }
  if (!(weight > 0.0f)) return 0.0f;
  return first - 1.0f + sum / weight;
}

float cog_kernel(int32_t k, bool curvature) {
  const int32_t m = main_channel(k), n = points();
  if (m < 1 || n < 1 || !cluster_has_events(k)) return 0.0f;
  double s0 = 0.0, s1 = 0.0;
  for (int32_t c = 1; c <= n_channels; ++c) {
    const float* t = cluster_templates.row_if_present(k, c);
    if (t == nullptr) continue;
    float dx = float(channel_xy[c].x - channel_xy[m].x), dy = float(channel_xy[c].y - channel_xy[m].y);
    float w = std::exp(-(dx * dx + dy * dy) / 20000.0f);
    if (!curvature) {
      for (int32_t p = 1; p <= n; ++p) {
        float e = w * t[p - 1] * t[p - 1];
        s0 += e;
        s1 += double(float(p) * e);
      }
    } else {
      for (int32_t p = 2; p <= n - 1; ++p) {
        float q = 2.0f * t[p - 1] - t[p - 2] - t[p];
        float e = w * q * q;
        s0 += e;
        s1 += double(float(p) * e);
      }
    }
  }
  // A template without energy has no centre: no shift.
  if (!(s0 > 0.0)) return 0.0f;
  return float(double(template_window_first_offset()) - 1.0 + s1 / s0);
}

// The first point of the largest value (1), smallest (2) or largest |value| (3).
float extremum_shift(int32_t k, int32_t method) {
  const int32_t m = main_channel(k);
  if (m < 1 || points() < 1) return 0.0f;
  int32_t best_p = 1;
  float best = method == 1 ? cluster_templates(k, m, 1)
             : method == 2 ? cluster_templates(k, m, 1)
                           : std::fabs(cluster_templates(k, m, 1));
  for (int32_t p = 2; p <= points(); ++p) {
    float v = cluster_templates(k, m, p);
    bool better = method == 1 ? v > best : method == 2 ? v < best : std::fabs(v) > best;
    if (better) best = method == 3 ? std::fabs(v) : v, best_p = p;
  }
  return float(template_window_first_offset() + best_p - 1);
}

// Timing lines of the loops: only in the development build, with verbose output.
bool timing_lines() {
#if defined(BW_DEVELOPMENT_MENUS) && BW_DEVELOPMENT_MENUS
  return verbose_run_log;
#else
  return false;
#endif
}

}  // namespace

float template_align_positive_zero_crossing(int32_t k, bool refine) { return step_kernel(k, refine, true, true); }
float template_align_negative_zero_crossing(int32_t k, bool refine) { return step_kernel(k, refine, false, true); }
float template_align_max_positive_slope(int32_t k, bool refine) { return step_kernel(k, refine, true, false); }
float template_align_max_negative_slope(int32_t k, bool refine) { return step_kernel(k, refine, false, false); }
float template_align_centre_of_gravity(int32_t k, bool) { return cog_kernel(k, false); }
float template_align_peak_weighted_cog(int32_t k, bool) { return cog_kernel(k, true); }

float template_feature_shift(int32_t k, int32_t method) {
  switch (method) {
    case 1:
    case 2:
    case 3: return extremum_shift(k, method);
    case 4: return template_align_positive_zero_crossing(k, true);
    case 5: return template_align_negative_zero_crossing(k, true);
    case 6: return template_align_max_positive_slope(k, true);
    case 7: return template_align_max_negative_slope(k, true);
    case 8: return template_align_centre_of_gravity(k, true);
    case 9: return template_align_peak_weighted_cog(k, true);
    default: return 0.0f;
  }
}

int32_t move_events_by(std::span<const int32_t> events, double shift, EventsKept* why) {
  // Writes event_time and event_time_offset of the listed events.
  EventsKept kept;
  for (int32_t i : events) {
    double x = double(event_time[i]) + shift + double(event_time_offset[i]);
    double whole = std::trunc(x);
    float f = float(x - whole);
    if (f >= 1.0f) whole += 1.0, f = 0.0f;  // a fraction that rounds up to 1
    if (f < 0.0f) whole -= 1.0, f += 1.0f;  // a position below 0 truncates upward
    if (f >= 1.0f) f = 0.0f, whole += 1.0;
    const MoveRefusal refusal = whole >= 1.0 && whole <= double(n_samples) ? event_move_refusal(i, int64_t(whole))
                                                                          : MoveRefusal::off_recording;
    if (refusal != MoveRefusal::none) {
      kept.add(refusal);
      continue;
    }
    event_time[i] = int32_t(whole);
    event_time_offset[i] = f;
  }
  if (why) *why = kept;
  return kept.total();
}

void align_template(int32_t k) {
  std::vector<int32_t> list;
  list_cluster_events(k, list);
  align_template(k, list);
}

void align_template(int32_t k, std::span<const int32_t> events) {
  if (events.empty()) return;
  // Also a shift of 0 moves the events: an offset in (-1, 0) left by a
  // trough kernel becomes the previous sample and an offset in [0, 1), so
  // that the raw template reads every event at the sample before its
  // alignment time.
  const float shift = template_feature_shift(k, realign_method);
  EventsKept kept;
  move_events_by(events, double(shift), &kept);
  log_events_kept(kept, k, "the alignment shift");
}

void align_events(int32_t k) {
  std::vector<int32_t> list;
  list_cluster_events(k, list);
  align_events(k, list);
}

void align_events(int32_t k, std::span<const int32_t> events) {
  align_template(k, events);
  make_cluster_template_raw(k, events);
}

void align_all_templates(const std::function<void(int32_t)>& progress, const std::function<bool()>& stop) {
  // Reads and writes the events, templates, channel lists and positions of
  // clusters 1..n_clusters. Each cluster is handled by one thread and the
  // steps of one cluster do not depend on another, so the threaded and
  // serial paths give the same result.
  const int32_t nc = n_clusters;
  auto report = [&](int32_t k) {
    if (progress && nc > 0) progress(int32_t(double(k) * 100.0 / double(nc)));
  };
  auto stopped = [&] { return stop && stop(); };
  // The channel lists are allocated before any thread writes them.
  if (!ensure_template_channels()) return;
  ClusterEventIndex index;
  index.build(nc);
  const auto t0 = std::chrono::steady_clock::now();
  auto elapsed_ms = [&] {
    return int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
  };
  const bool saved_inner = inner_threads_allowed;
  inner_threads_allowed = false;
  if (multi_threaded) {
    if (timing_lines()) platform::run_log_write(list_directed("starting threaded alignment loop"));
    const int threads = cluster_loop_threads();
    // Once stopped, no event moves and a cluster not yet begun is left as
    // it was; one whose template was made again gets its templates and
    // position made from its events as they are.
    std::vector<char> begun(size_t(std::max(nc, 0)) + 1, 0), shifted(begun.size(), 0);
#pragma omp parallel for num_threads(threads) schedule(static, 1) if (threads > 1)
    for (int32_t k = 1; k <= nc; ++k) {
      if (stopped()) continue;
      begun[size_t(k)] = 1;
      make_cluster_template(k, index.events(k));
    }
    for (int32_t k = 1; k <= nc; ++k)
      if (begun[size_t(k)] && !stopped()) {
        align_template(k, index.events(k));
        shifted[size_t(k)] = 1;
      }
#pragma omp parallel for num_threads(threads) schedule(static, 1) if (threads > 1)
    for (int32_t k = 1; k <= nc; ++k) {
      if (!begun[size_t(k)]) continue;
      auto events = index.events(k);
      make_cluster_template_raw(k, events);
      const bool slid = !stopped();
      if (slid) sliding_realign_events_in_cluster(k, events, MatchKind::by_setting);
      make_cluster_template(k, events);
      compute_cluster_position(k);
      // Its events aligned to its template on this window, as a rebuild
      // aligns them (not when the stop came between the two moves).
      if (shifted[size_t(k)] && slid && !events.empty()) note_events_aligned(k);
      if (omp_get_thread_num() == 0) report(k);
    }
    if (progress) progress(100);
    if (timing_lines()) platform::run_log_write(list_directed("done threaded alignment loop in ", elapsed_ms(), " msecs"));
    inner_threads_allowed = saved_inner;
  } else {
    if (timing_lines()) platform::run_log_write(list_directed("starting unthreaded loop"));
    for (int32_t k = 1; k <= nc && !stopped(); ++k) {
      rebuild_cluster_template(k, index.events(k));
      report(k);
    }
    if (timing_lines()) platform::run_log_write(list_directed("unthreaded alignment took ", elapsed_ms(), " msecs"));
    inner_threads_allowed = saved_inner;
  }
}

int32_t align_all_templates_self_test(const std::function<bool()>& restore) {
  if (!restore || !restore()) return -1;
  align_all_templates();
  std::vector<float> first(size_t(std::max(n_events, 0)));
  for (int32_t i = 1; i <= n_events; ++i) first[size_t(i - 1)] = event_time_offset[i];
  if (!restore()) return -1;
  align_all_templates();
  int32_t differ = 0;
  const int32_t n = std::min(n_events, int32_t(first.size()));
  for (int32_t i = 1; i <= n; ++i) differ += event_time_offset[i] != first[size_t(i - 1)];
  differ += std::abs(n_events - int32_t(first.size()));
  platform::run_log_write(differ > 0 ? "thread difference for " + std::to_string(differ) + " events"
                                     : "no thread difference");
  return differ;
}

void install_template_hooks() {
  reader_thread_steps.align_all_templates = [] { align_all_templates(); };
  // A work file of an older version brings no channel lists, no templates
  // (versions 1 and 2) and no per-pair overlap flags.
  work_file_steps.get_all_template_channels = [] { get_all_template_channels(); };
  work_file_steps.make_all_templates = [] { make_all_templates(); };
  work_file_steps.recompute_pair_overlap_flags = [] { recompute_pair_overlap_flags(); };
}
