// Event realignment within clusters: template matching of single events
// and the feature realignment of a cluster's events.
#include "templates/event_realignment.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/autosort_settings.h"
#include "core/cluster_arrays.h"
#include "core/channel_neighbour_tables.h"
#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "core/stage_hooks.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "detection/alignment_kernels.h"
#include "detection/detection_settings.h"
#include "numerics/sinc_interpolation.h"
#include "platform/workers.h"
#include "templates/template_builds.h"
#include "templates/template_shift.h"

#include <omp.h>

namespace {

constexpr int32_t max_match_window = 50;

// Σ a·b and Σ (a − b)² over n values, in eight interleaved partial sums
// (a fixed order, so any thread gets the same result; the compiler can
// keep the eight lanes in vector registers).
float dot(const float* a, const float* b, int32_t n) {
  float acc[8] = {};
  int32_t p = 0;
  for (; p + 8 <= n; p += 8)
    for (int l = 0; l < 8; ++l) acc[l] += a[p + l] * b[p + l];
  float sum = ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
  for (; p < n; ++p) sum += a[p] * b[p];
  return sum;
}

float squared_distance(const float* a, const float* b, int32_t n) {
  float acc[8] = {};
  int32_t p = 0;
  for (; p + 8 <= n; p += 8)
    for (int l = 0; l < 8; ++l) {
      float d = a[p + l] - b[p + l];
      acc[l] += d * d;
    }
  float sum = ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
  for (; p < n; ++p) sum += (a[p] - b[p]) * (a[p] - b[p]);
  return sum;
}

// Whether samples first - w .. first + w + np - 1 lie in the voltage record.
bool match_window_readable(int64_t first, int32_t w, int32_t np) {
  return first - w >= voltage_data.lower(0) && first + w + np - 1 <= voltage_data.upper(0);
}

// Match scores D(s), s = −w..w, of event i against cluster k's template,
// over the template channels that hold the event (every one, but on the
// records layout of an event-based recording: those of its own record);
// false when the event cannot be matched (no such channel, or a window
// that leaves the voltage record).
bool match_scores(int32_t i, int32_t k, int32_t w, bool multiplicative, double* score /* [-w..w] */) {
  if (k < 1 || k > TemplateChannelLists::max_lists || !template_channels.allocated() || !voltage_data.allocated())
    return false;
  const int32_t n = std::clamp(n_template_channels[k], 0, TemplateChannelLists::list_length);
  const int32_t np = std::clamp(n_template_points, 0, max_template_points);
  if (n < 1 || np < 1) return false;
  const int64_t first = int64_t(event_time[i]) + template_window_first_offset();
  if (!match_window_readable(first, w, np)) return false;
  const bool every = events_on_every_channel();
  for (int32_t s = -w; s <= w; ++s) score[s] = 0.0;
  float x[2 * max_match_window + max_template_points];  // the channel's samples as reals
  float zero_row[max_template_points] = {};
  int64_t used = 0;  // channels matched
  for (int32_t j = 1; j <= n; ++j) {
    const int32_t c = template_channels(k, j);
    if (c < 1 || c > n_channels) continue;
    int64_t at = first;
    if (!every) {
      int32_t there = 0;
      if (!event_sample_on(i, c, there)) continue;
      at = int64_t(there) + template_window_first_offset();
      if (!match_window_readable(at, w, np)) return false;
    }
    ++used;
    const float* t = cluster_templates.row_if_present(k, c);
    if (t == nullptr) t = zero_row;
    const int16_t* v = voltage_data.ptr(at - w, c);
    for (int32_t q = 0; q < 2 * w + np; ++q) x[q] = float(v[q]);
    for (int32_t s = -w; s <= w; ++s) {
      const float* xs = x + (s + w);
      score[s] += double(multiplicative ? dot(t, xs, np) : squared_distance(t, xs, np));
    }
  }
  // The divisor counts the points used: all of the list's channels, where
  // every channel holds every event.
  const int64_t channels_used = every ? int64_t(n) : used;
  if (channels_used == 0) return false;
  const double norm = double(uv_per_bit) / double(channels_used * np);
  for (int32_t s = -w; s <= w; ++s) {
    if (multiplicative) {
      double S = score[s];
      double q = S > 0.0 ? -std::sqrt(S) : S < 0.0 ? std::sqrt(-S) : 0.0;
      score[s] = q * norm;
    } else {
      score[s] *= norm;
    }
  }
  return true;
}

// Asks for the samples that matching an event at time t of cluster k will
// read, ahead of time: the events of a cluster lie far apart in the record.
// t is a hint only (the caller's copy: the event itself may be moving in
// another thread).
void prefetch_match_window(int32_t t, int32_t k, int32_t w) {
  if (k < 1 || k > TemplateChannelLists::max_lists || !template_channels.allocated() || !voltage_data.allocated()) return;
  // On the records layout the channels hold the event in other records,
  // which only the event itself (moving meanwhile) can name: no hint.
  if (!events_on_every_channel()) return;
  const int32_t n = std::clamp(n_template_channels[k], 0, TemplateChannelLists::list_length);
  const int32_t np = std::clamp(n_template_points, 0, max_template_points);
  const int64_t first = int64_t(t) + template_window_first_offset() - w;
  if (first < voltage_data.lower(0) || first + 2 * w + np > voltage_data.upper(0)) return;
  for (int32_t j = 1; j <= n; ++j) {
    const int32_t c = template_channels(k, j);
    if (c < 1 || c > n_channels) continue;
    const char* b = reinterpret_cast<const char*>(voltage_data.ptr(first, c));
    for (int32_t off = 0; off < (2 * w + np) * 2 + 64; off += 64) __builtin_prefetch(b + off);
  }
}

// The v²-weighted centre of gravity (samples from the alignment point) of
// event i over channel m and its unmasked neighbours within h samples, as
// v2_weighted_centre_of_gravity weighs it, each channel read where it holds
// the event; the channels that do not hold its own record are left out.
// For the records layout of an event-based recording.
float event_centre_of_gravity(int32_t i, int32_t m, int32_t h) {
  if (m < 1 || m > std::min(n_channels, 4096) || !voltage_data.allocated()) return 0.0f;
  const int32_t n = std::min(channel_neighbours[m][0], 6);
  if (n < 0) return 0.0f;
  float sw = 0.0f, ss = 0.0f;
  for (int32_t j = 0; j <= n; ++j) {
    const int32_t c = j == 0 ? m : channel_neighbours[m][size_t(j)];
    if (c < 1 || c > std::min(n_channels, 4096) || channel_masked[c]) continue;
    int32_t t = 0;
    if (!event_sample_on(i, c, t)) continue;
    const int64_t a = std::max<int64_t>(int64_t(t) - h, voltage_data.lower(0));
    const int64_t b = std::min<int64_t>(int64_t(t) + h, voltage_data.upper(0));
    const int16_t* v = voltage_data.ptr(0, c);
    for (int64_t x = a; x <= b; ++x) {
      const float sq = float(v[x]) * float(v[x]);
      sw += sq;
      ss += float(x - t) * sq;
    }
  }
  return sw > 0.0f ? ss / sw : 0.0f;
}

bool is_candidate(const double* D, int32_t s) { return D[s - 1] > D[s] && D[s + 1] > D[s]; }

// Where event i goes at the chosen s: its new time and offset, and the
// shift from where it is; false (nothing to move) when the new time would
// leave the recording, or the waveform of the event's own record on an
// event-based recording.
bool placement_at(int32_t i, const double* D, int32_t s, int32_t& t_out, float& f_out, float& shift) {
  const int32_t t0 = event_time[i];
  const float o0 = event_time_offset[i];
  float f = 0.0f;
  parabolic_placement(D[s - 1], D[s], D[s + 1], s, f);
  const int64_t t = int64_t(t0) + s;
  if (!event_may_move_to(i, t)) return false;
  t_out = int32_t(t);
  f_out = f;
  shift = f - o0 + float(s);
  return true;
}

// The shift the squared-difference matcher chooses: of the local minima
// inside the window, the one with the sharpest curvature.
bool rms_choice(const double* D, int32_t w, int32_t& best_s) {
  double best_curve = 0.0;
  bool found = false;
  for (int32_t s = -w + 1; s <= w - 1; ++s) {
    if (!is_candidate(D, s)) continue;
    double curve = 2.0 * D[s] - D[s - 1] - D[s + 1];
    if (!found || curve < best_curve) best_curve = curve, best_s = s, found = true;
  }
  return found;
}

// The shift the product matcher chooses: the lowest local minimum inside
// the window, else the lowest score when that is not on the edge.
bool multiplicative_choice(const double* D, int32_t w, int32_t& best_s) {
  int32_t lowest = -w;
  for (int32_t s = -w + 1; s <= w; ++s)
    if (D[s] < D[lowest]) lowest = s;
  bool found = false;
  for (int32_t s = -w + 1; s <= w - 1; ++s)
    if (is_candidate(D, s) && (!found || D[s] < D[best_s])) best_s = s, found = true;
  if (!found) best_s = lowest;
  return best_s != -w && best_s != w;
}

// Event i matched against cluster k's template: its new time and offset
// and the shift; false when it stays where it is.
bool match_event(int32_t i, int32_t k, int32_t w, bool multiplicative, int32_t& t, float& f, float& shift) {
  shift = 0.0f;
  w = std::min(w, max_match_window);
  if (w < 1) return false;
  double buffer[2 * max_match_window + 1];
  double* D = buffer + max_match_window;
  if (!match_scores(i, k, w, multiplicative, D)) return false;
  int32_t best_s = 0;
  if (!(multiplicative ? multiplicative_choice(D, w, best_s) : rms_choice(D, w, best_s))) return false;
  return placement_at(i, D, best_s, t, f, shift);
}

void move_matched_event(int32_t i, int32_t w, bool multiplicative, float& shift) {
  int32_t t = 0;
  float f = 0.0f;
  if (!match_event(i, event_cluster[i], w, multiplicative, t, f, shift)) {
    shift = 0.0f;
    return;
  }
  event_time[i] = t;
  event_time_offset[i] = f;
}

}  // namespace

void parabolic_placement(double d_before, double d_at, double d_after, int32_t& s, float& f) {
  double d = 2.0 * d_at - d_before - d_after;
  f = d == 0.0 ? 0.0f : float(-0.5 * (d_before - d_after) / d);
  f += 0.5f / float(std::max(interpolation_depth, 1));
  if (f < 0.0f) {
    f += 1.0f;
    s -= 1;
  } else if (f >= 1.0f) {
    f -= 1.0f;
    s += 1;
  }
}

int32_t realignment_window_samples() {
  float x = float(sampling_frequency) * realignment_window_ms / 1000.0f;
  if (!std::isfinite(x) || x < 0.0f) return 0;
  return std::min(int32_t(std::trunc(std::min(x, 1000.0f))), max_match_window);
}

void realign_event_rms(int32_t i, int32_t w, float& shift) {
  // Reads k's template and list, voltage_data; writes event i's time and offset.
  move_matched_event(i, w, false, shift);
}

void realign_event_multiplicative(int32_t i, int32_t w, float& shift) { move_matched_event(i, w, true, shift); }

bool matched_event_time(int32_t i, int32_t k, int32_t& t, float& f) {
  float shift = 0.0f;
  return match_event(i, k, realignment_window_samples(), use_multiplicative_matching, t, f, shift);
}

void realign_event(int32_t i, float& shift) {
  if (use_multiplicative_matching)
    realign_event_multiplicative(i, realignment_window_samples(), shift);
  else
    realign_event_rms(i, realignment_window_samples(), shift);
}

void sliding_realign_events_in_cluster(int32_t k, MatchKind kind) {
  std::vector<int32_t> list;
  list_cluster_events(k, list);
  sliding_realign_events_in_cluster(k, list, kind);
}

void sliding_realign_events_in_cluster(int32_t, std::span<const int32_t> events, MatchKind kind) {
  const bool multiplicative =
      kind == MatchKind::multiplicative || (kind == MatchKind::by_setting && use_multiplicative_matching);
  const int32_t w = realignment_window_samples();
  const int64_t n = int64_t(events.size());
  const int threads = inner_threads_allowed ? std::max(1, omp_get_max_threads()) : 1;
  // The prefetch hints read the times as they were before the loop: an
  // event two places ahead may belong to another thread, which moves it.
  std::vector<int32_t> hint_time(static_cast<size_t>(n));
  for (int64_t j = 0; j < n; ++j) hint_time[size_t(j)] = event_time[events[size_t(j)]];
#pragma omp parallel for num_threads(threads) schedule(static) if (threads > 1 && n > 64)
  for (int64_t j = 0; j < n; ++j) {
    const int32_t i = events[size_t(j)];
    if (j + 2 < n) prefetch_match_window(hint_time[size_t(j + 2)], event_cluster[events[size_t(j + 2)]], w);
    const int32_t t_saved = event_time[i];
    const float o_saved = event_time_offset[i];
    float shift = 0.0f;
    int attempts = 0;
    do {
      if (multiplicative)
        realign_event_multiplicative(i, w, shift);
      else
        realign_event_rms(i, w, shift);
      ++attempts;
    } while (std::fabs(shift) > 0.1f && attempts < 5);
    if (attempts == 5) {  // still moving at the fifth attempt: put it back
      event_time[i] = t_saved;
      event_time_offset[i] = o_saved;
    }
  }
}

void realign_events_in_cluster(int32_t k) { realign_events_in_cluster(k, event_realign_method); }

void realign_events_in_cluster(int32_t k, int32_t method) {
  if (method == 9 || method == 10) {
    sliding_realign_events_in_cluster(k, method == 9 ? MatchKind::rms : MatchKind::multiplicative);
    return;
  }
  if (k < 1 || k > TemplateChannelLists::max_lists || !template_channels.allocated() || n_template_channels[k] < 1)
    return;
  const int32_t m = template_channels(k, 1);
  const float rate = float(sampling_frequency);
  const float half = (template_window_end_ms - template_window_start_ms) * 0.5f * rate / 1000.0f;
  const int32_t h = std::isfinite(half) ? std::clamp(int32_t(std::trunc(half)), 0, 1000) : 0;
  std::vector<int32_t> list;
  list_cluster_events(k, list);
  for (int32_t i : list) {
    // The kernels read the main channel where it holds the event at its own
    // time; an event without a record there is not moved.
    int32_t at = 0;
    if (!event_sample_on(i, m, at)) continue;
    const int32_t d = at - event_time[i];
    int32_t t = at, t_new = t;
    float f = 0.0f;
    switch (method) {
      case 1: align_to_positive_peak(t, h, m, t_new, f); break;
      case 2: align_to_negative_trough(t, h, m, t_new, f); break;
      case 3: align_to_largest_extremum(t, h, m, t_new, f); break;
      case 4: alignment_point_positive_zero_crossing(m, t_new, h, f); break;
      case 5: alignment_point_negative_zero_crossing(m, t_new, h, f); break;
      case 6: alignment_point_max_positive_slope(m, t_new, h, f); break;
      case 7: alignment_point_max_negative_slope(m, t_new, h, f); break;
      case 8: {
        float g = 0.0f;
        if (events_on_every_channel())
          v2_weighted_centre_of_gravity(m, t, h, g);
        else
          g = event_centre_of_gravity(i, m, h);
        t_new = t + int32_t(std::trunc(g));
        f = g - std::trunc(g);
        break;
      }
      default: continue;
    }
    t_new -= d;
    if (!event_may_move_to(i, t_new)) continue;
    event_time[i] = t_new;
    event_time_offset[i] = f;
  }
}

void realign_all_clusters(int32_t method, const std::function<void(int32_t)>& progress) {
  // Each cluster, its events and its template belong to one thread; the
  // matching kind is handed down, never set in the shared preference.
  const int32_t nc = n_clusters;
  // The channel lists are allocated before any thread writes them.
  if (!ensure_template_channels()) return;
  const bool saved_inner = inner_threads_allowed;
  inner_threads_allowed = false;
  const int threads = multi_threaded ? std::max(1, omp_get_max_threads()) : 1;
#pragma omp parallel for num_threads(threads) schedule(static, 1) if (threads > 1)
  for (int32_t k = 1; k <= nc; ++k) {
    // At program exit the clusters not begun are left as they are: each
    // cluster is realigned with its template, or not touched.
    if (platform::workers_stop_requested()) continue;
    realign_events_in_cluster(k, method);
    make_cluster_template(k);
    if (progress && omp_get_thread_num() == 0) progress(int32_t(double(k) * 100.0 / double(nc)));
  }
  inner_threads_allowed = saved_inner;
  if (progress) progress(100);
}

int32_t shift_current_cluster_events(float fraction) {
  const int32_t k = current_cluster;
  if (k < 1 || k > n_clusters || !(std::fabs(fraction) < 1.0e6f)) return 0;
  const int32_t moved = count_cluster_events(k) - move_cluster_events_by(k, fraction);
  if (cluster_stage_hooks.redraw_cluster_waveforms) cluster_stage_hooks.redraw_cluster_waveforms();
  if (cluster_stage_hooks.redraw_current_cluster_pcs) cluster_stage_hooks.redraw_current_cluster_pcs();
  return moved;
}

float template_spread(int32_t k) {
  if (k < 1 || k > TemplateChannelLists::max_lists || !template_channels.allocated() || n_template_channels[k] < 1)
    return 0.0f;
  const int32_t m = template_channels(k, 1), np = std::clamp(n_template_points, 1, max_template_points);
  double sum = 0.0;
  for (int32_t p = 1; p <= np; ++p) sum += double(template_sd(k, m, p)) * double(template_sd(k, m, p));
  return float(std::sqrt(sum / double(np)));
}
