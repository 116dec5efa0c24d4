// Alignment sharpness: the squared-difference table over the shift window
// and its curvature at the minimum; log-sharpness statistics of a cluster.
#include "review/alignment_sharpness.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "core/recording_model.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "core/autosort_settings.h"
#include "detection/alignment_kernels.h"

namespace {

constexpr int32_t max_shift_window = 1000;

// The shifts -50..50 of the correlation form's table.
constexpr int32_t correlation_shifts = 50;

// Samples first .. first + span - 1 of channel c as reals; a sample beyond
// the voltage record is read at its nearest edge.
void read_event_window(int64_t first, int32_t span, int32_t c, std::vector<float>& out) {
  const int64_t lo = voltage_data.lower(0), hi = voltage_data.upper(0);
  out.resize(size_t(span));
  if (first >= lo && first + span - 1 <= hi) {
    const int16_t* v = &voltage_data(first, c);
    for (int32_t x = 0; x < span; ++x) out[size_t(x)] = float(v[x]);
    return;
  }
  for (int32_t x = 0; x < span; ++x) out[size_t(x)] = float(voltage_data(std::clamp(first + x, lo, hi), c));
}

// The start of the template window in samples from the alignment point.
int32_t template_start_samples() {
  return int32_t(std::trunc(float(sampling_frequency) * template_window_start_ms / 1000.0f));
}

}  // namespace

int32_t sharpness_shift_window() {
  const float w = std::trunc(realignment_window_ms * float(sampling_frequency) / 1000.0f);
  if (!(w > 0.0f)) return 0;
  return w < float(max_shift_window) ? int32_t(w) : max_shift_window;
}

void event_alignment_sharpness(int32_t e, int32_t k, std::span<const int32_t> channels, float& curvature) {
  curvature = 0.0f;
  const int32_t points = std::min(n_template_points, max_template_points);
  if (e < 1 || e > n_events || k < 1 || k > max_template_clusters || points < 1 || channels.empty()) return;
  if (!voltage_data.allocated() || n_samples < 1) return;
  const int32_t w = sharpness_shift_window();
  if (w < 1) return;  // a table of one shift has no second difference
  const int64_t first = int64_t(event_time[e]) + template_start_samples() - w;  // point 1 at shift -W
  const int32_t span = 2 * w + points;                                         // samples read per channel

  float table_store[2 * max_shift_window + 1];
  float* d = table_store;
  std::fill(d, d + 2 * w + 1, 0.0f);
  int32_t used = 0;
  std::vector<float> v;
  for (int32_t c : channels) {
    int64_t there = 0;
    if (c < 1 || c > n_channels || !event_shift_on(e, c, there)) continue;  // not its own record: no points
    ++used;
    const float* tpl = cluster_templates.row_if_present(k, c);
    read_event_window(first + there, span, c, v);
    for (int32_t s = 0; s <= 2 * w; ++s) {
      float sum = 0.0f;
      for (int32_t p = 0; p < points; ++p) {
        const float diff = (tpl != nullptr ? tpl[p] : 0.0f) - v[size_t(s + p)];
        sum += diff * diff;
      }
      d[s] += sum;
    }
  }
  if (used == 0) return;
  const float scale = float(used) * float(points);
  for (int32_t s = 0; s <= 2 * w; ++s) d[s] /= scale;
  int32_t best = 0;
  for (int32_t s = 1; s <= 2 * w; ++s)
    if (d[s] < d[best]) best = s;
  if (best == 0 || best == 2 * w) return;  // the minimum lies on the table's edge
  curvature = std::fabs(2.0f * d[best] - d[best - 1] - d[best + 1]);
}

void event_alignment_sharpness_correlation(int32_t e, std::span<const int32_t> channels, float& curvature) {
  const int32_t k = current_cluster;
  const int32_t points = std::min(n_template_points, max_template_points);
  if (e < 1 || e > n_events || k < 1 || k > n_clusters || k > max_template_clusters || points < 1) return;
  if (!voltage_data.allocated() || n_samples < 1) return;
  constexpr int32_t m = correlation_shifts;
  const int64_t first = int64_t(event_time[e]) + template_start_samples() - m;  // point 1 at shift -50
  const int32_t span = 2 * m + points;
  float c[2 * m + 1] = {};
  float template_energy = 0.0f, event_energy = 0.0f;  // the latter at shift 0
  std::vector<float> v;
  for (int32_t ch : channels) {
    int64_t d = 0;
    if (ch < 1 || ch > n_channels || !event_shift_on(e, ch, d)) continue;
    const float* tpl = cluster_templates.row_if_present(k, ch);
    if (tpl == nullptr) continue;  // a zero template adds nothing
    read_event_window(first + d, span, ch, v);
    for (int32_t p = 0; p < points; ++p) {
      template_energy += tpl[p] * tpl[p];
      event_energy += v[size_t(m + p)] * v[size_t(m + p)];
    }
    for (int32_t s = 0; s <= 2 * m; ++s) {
      float sum = 0.0f;
      for (int32_t p = 0; p < points; ++p) sum += tpl[p] * v[size_t(s + p)];
      c[s] += sum;
    }
  }
  // Without energy in the template or in the event at shift 0 there is no
  // scale for the table: nothing is measured.
  const float norm = std::sqrt(template_energy) * std::sqrt(event_energy);
  if (!(norm > 0.0f) || !std::isfinite(norm)) return;
  float table[2 * m + 1];
  for (int32_t s = 0; s <= 2 * m; ++s) {
    const float sign = c[s] > 0.0f ? 1.0f : c[s] < 0.0f ? -1.0f : 0.0f;
    table[s] = -sign * std::sqrt(std::fabs(c[s])) / norm;
  }
  int32_t best = -1;
  for (int32_t s = 1; s < 2 * m; ++s)
    if (table[s] < table[s - 1] && table[s] < table[s + 1] && (best < 0 || table[s] < table[best])) best = s;
  if (best < 0) return;
  float delta = 0.0f;
  interpolate_peak_parabolic(table, best - m, delta, curvature);
}

std::span<const int32_t> cluster_channel_list(int32_t k) {
  if (k < 1 || k > TemplateChannelLists::max_lists || !template_channels.allocated()) return {};
  const int32_t n = std::clamp(n_template_channels[k], 0, TemplateChannelLists::list_length);
  return {template_channels.list(k), size_t(n)};
}

namespace {

// Mean and deviation of the curvatures of cluster k's events against k:
// of ln c over the positive ones, or of c itself over all of them.
int32_t sharpness_statistics(int32_t k, bool logs, float& mean, float& sd) {
  mean = 0.0f;
  sd = 0.0f;
  std::vector<int32_t> events;
  list_cluster_events(k, events);
  const std::span<const int32_t> channels = cluster_channel_list(k);
  float sum = 0.0f, sum2 = 0.0f;
  int32_t m = 0;
  for (int32_t e : events) {
    float c = 0.0f;
    event_alignment_sharpness(e, k, channels, c);
    if (logs && !(c > 0.0f)) continue;
    const float l = logs ? std::log(c) : c;
    sum += l;
    sum2 += l * l;
    ++m;
  }
  if (m == 0) return 0;
  mean = sum / float(m);
  if (m >= 2) sd = std::sqrt(std::max(0.0f, (sum2 - sum * sum / float(m)) / float(m - 1)));
  return m;
}

}  // namespace

int32_t log_sharpness_statistics(int32_t k, float& mean, float& sd) { return sharpness_statistics(k, true, mean, sd); }

void cluster_log_sharpness_statistics(float& mean, float& sd) { log_sharpness_statistics(current_cluster, mean, sd); }

int32_t cluster_sharpness_statistics(float& mean, float& sd) {
  return sharpness_statistics(current_cluster, false, mean, sd);
}
