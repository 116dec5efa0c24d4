// Cluster-pair match measures.
#include "templates/pair_measures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "core/pair_index.h"
#include "core/pair_lists.h"
#include "core/pair_settings.h"
#include "core/recording_model.h"
#include "core/stage_hooks.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "numerics/sinc_interpolation.h"
#include "numerics/statistics.h"
#include "templates/template_channels.h"
#include "templates/template_measures.h"
#include "templates/template_shift.h"

namespace {

constexpr float different_tetrodes = 1000.0f;
constexpr float doublet_window_ms = 20.0f;

int32_t main_channel(int32_t k) {
  if (k < 1 || k > TemplateChannelLists::max_lists || n_template_channels[k] < 1 || !template_channels.allocated())
    return 0;
  return template_channels(k, 1);
}

// Tetrode recordings: the main channels of a and b lie in different groups.
bool on_different_tetrodes(int32_t a, int32_t b) {
  if (electrode_type != 4) return false;
  const int32_t ma = main_channel(a), mb = main_channel(b);
  if (ma < 1 || mb < 1 || ma > n_channels || mb > n_channels) return false;
  return channel_group[ma] != channel_group[mb];
}

// k's template at point p, or at p + shift when k is the shifted cluster.
float read_template(int32_t k, int32_t c, int32_t p, float shift, bool shifted) {
  if (!shifted) return cluster_templates(k, c, p);
  const float t = float(p) + shift;
  const float i = std::trunc(t);
  const int32_t d = int32_t(std::trunc((t - i) * float(interpolation_depth)));
  return interpolated_template_value(k, c, int32_t(i), d);
}

// The sums over the channel union of the two templates.
struct TemplateSums {
  double xy = 0.0, xx = 0.0, yy = 0.0, dd = 0.0;
  int32_t channels = 0;
};

TemplateSums template_sums(int32_t a, int32_t b, float shift, int32_t shifted_cluster) {
  TemplateSums s;
  std::vector<int32_t> u;
  union_template_channels(a, b, u);
  s.channels = int32_t(u.size());
  const bool shift_a = shifted_cluster == a, shift_b = shifted_cluster == b && !shift_a;
  for (int32_t c : u) {
    if (c < 1 || c > n_channels) continue;
    for (int32_t p = 1; p <= n_template_points; ++p) {
      const float x = read_template(a, c, p, shift, shift_a);
      const float y = read_template(b, c, p, shift, shift_b);
      s.xy += double(x) * y;
      s.xx += double(x) * x;
      s.yy += double(y) * y;
      s.dd += double(x - y) * (x - y);
    }
  }
  return s;
}

}  // namespace

float pair_measure(int32_t a, int32_t b, float shift, int32_t shifted_cluster, int32_t pc_option) {
  return pair_measure(MatchMethod(match_method), a, b, shift, shifted_cluster, pc_option);
}

float pair_measure(MatchMethod method, int32_t a, int32_t b, float shift, int32_t shifted_cluster, int32_t pc_option) {
  if (on_different_tetrodes(a, b)) return different_tetrodes;
  switch (method) {
    case match_spatial_separation: {
      const float dx = cluster_position[a].x - cluster_position[b].x;
      const float dy = cluster_position[a].y - cluster_position[b].y;
      return std::sqrt(dx * dx + dy * dy);
    }
    case match_cluster_overlap: {
      const int64_t k = cluster_pair_index(a, b, n_clusters);
      return (n_bw_pairs > 0 && k >= 1 && k < pair_capacity()) ? pair_overlap[k] : -1.0f;
    }
    case match_template_correlation:
      return template_correlation(a, b, shift, shifted_cluster);
    case match_rms_distance:
      return template_rms_difference(a, b, shift, shifted_cluster);
    case match_doublet_pairs: {
      // A recording of cut-out waveforms has no spike trains to compare:
      // -1, the lowest score, so that such pairs rank last.
      if (event_times_from_time_stamps()) return -1.0f;
      float result = -1.0f;
      if (sorting_hooks.doublet_measure) sorting_hooks.doublet_measure(a, b, result, doublet_window_ms);
      return result;
    }
    case match_rate_complementarity: {
      float r = 0.0f;
      rate_time_course_correlation(a, b, r);
      return -r;
    }
    case match_pc_adjacency: {
      float result = 0.0f;
      if (sorting_hooks.pc_adjacency_measure) sorting_hooks.pc_adjacency_measure(a, b, result, pc_option);
      return result;
    }
  }
  return 0.0f;
}

float template_correlation(int32_t a, int32_t b, float shift, int32_t shifted_cluster) {
  const TemplateSums s = template_sums(a, b, shift, shifted_cluster);
  const double den = std::sqrt(s.xx) * std::sqrt(s.yy);
  return den > 0.0 ? float(s.xy / den) : 0.0f;
}

float template_rms_difference(int32_t a, int32_t b, float shift, int32_t shifted_cluster) {
  const TemplateSums s = template_sums(a, b, shift, shifted_cluster);
  const double values = double(s.channels) * n_template_points;
  return values > 0.0 ? float(std::sqrt(s.dd / values)) * uv_per_bit : 0.0f;
}

namespace {

float channel_fraction(int32_t shared, int32_t united) { return united > 0 ? float(shared) / float(united) : 0.0f; }

}  // namespace

float shared_channel_fraction(int32_t a, int32_t b) {
  return channel_fraction(count_shared_template_channels(a, b), count_union_template_channels(a, b));
}

namespace {

// The no-overlap test of a and b with the correlation that correlate()
// gives (asked for only when the test needs it); the channel counts come
// from sets when a pass over many pairs has made them.
template <class Correlate>
bool channel_test(int32_t a, int32_t b, Correlate correlate, float& correlation,
                  const TemplateChannelSets* sets = nullptr) {
  if (electrode_type == 4) {
    if (on_different_tetrodes(a, b)) {
      correlation = -1.0f;
      return true;
    }
    correlation = correlate();
    return false;
  }
  correlation = correlate();
  if (sets == nullptr) return shared_channel_fraction(a, b) + correlation < 1.1f;
  int32_t shared = 0, united = 0;
  sets->counts(a, b, shared, united);
  return channel_fraction(shared, united) + correlation < 1.1f;
}

// Whether cluster k's template is zero at every point that a correlation
// reads (points 1..n_template_points of every channel), as it is for a
// cluster without events. Values that are not numbers count as not zero.
bool template_is_zero(int32_t k) {
  const int32_t points = std::clamp(n_template_points, 0, max_template_points);
  for (int32_t c = 1; c <= n_channels; ++c) {
    const float* t = cluster_templates.row_if_present(k, c);
    if (t == nullptr) continue;
    for (int32_t p = 0; p < points; ++p)
      if (!(t[p] == 0.0f)) return false;
  }
  return true;
}

}  // namespace

bool templates_dont_overlap(int32_t a, int32_t b, float shift, int32_t shifted_cluster, float& correlation) {
  return channel_test(a, b, [&] { return template_correlation(a, b, shift, shifted_cluster); }, correlation);
}

void recompute_pair_overlap_flags() {
  const int32_t n = n_clusters;
  if (n < 2) return;
  const int64_t pairs = int64_t(n) * (n - 1) / 2;
  if (pairs >= pair_capacity()) return;  // the caller makes room for every pair first
  // A zero template correlates 0 with any other template at any shift (the
  // sums over it vanish), so the shift search of its pairs is left out and
  // the test takes correlation 0: a file that declares thousands of
  // clusters without events costs a pass over its pairs, not a shift search
  // of each.
  const TemplateChannelSets sets(n);
  std::vector<char> zero(size_t(n) + 1, 0), plain(size_t(n) + 1, 0);
  for (int32_t k = 1; k <= n; ++k) {
    zero[size_t(k)] = template_is_zero(k);
    plain[size_t(k)] = sets.plain(k);
  }
  // Whether every list after k is plain.
  std::vector<char> plain_after(size_t(n) + 1, 1);
  for (int32_t k = n - 1; k >= 1; --k) plain_after[size_t(k)] = plain_after[size_t(k) + 1] && plain[size_t(k) + 1];
  // get_template_shift counts the events of both clusters of every pair.
  ScopedClusterEventIndex membership(n);
  int64_t k = 0;
  for (int32_t a = 1; a < n; ++a) {
    const bool plain_a = plain[size_t(a)];
    if (zero[size_t(a)] && plain_a && plain_after[size_t(a)] && electrode_type != 4) {
      // Every pair of the row passes (see below): set at once.
      std::fill_n(bw_templates_dont_overlap.data() + k + 1, n - a, true);
      k += n - a;
      continue;
    }
    for (int32_t b = a + 1; b <= n; ++b) {
      float correlation = 0.0f;
      if (zero[size_t(a)] || zero[size_t(b)]) {
        // Two sets share at most the channels they hold together: a
        // fraction of at most 1 with correlation 0 passes the test, so a
        // file of thousands of empty clusters costs no counts.
        bw_templates_dont_overlap[++k] = (electrode_type != 4 && plain_a && plain[size_t(b)]) ||
                                         channel_test(a, b, [] { return 0.0f; }, correlation, &sets);
        continue;
      }
      float shift = 0.0f;
      int32_t shifted_cluster = b;
      get_template_shift(a, b, shift, shifted_cluster);
      bw_templates_dont_overlap[++k] = channel_test(
          a, b, [&] { return template_correlation(a, b, shift, shifted_cluster); }, correlation, &sets);
    }
  }
}

void rate_time_course_correlation(int32_t a, int32_t b, float& r) {
  r = 0.0f;
  const double length = double(recording_duration) * 60.0;
  if (!(length > 0.0) || sampling_frequency <= 0) return;
  int32_t bins = 0;
  double width = 0.0;
  if (std::trunc(length / 60.0) >= 100.0) {
    bins = int32_t(std::trunc(length / 60.0));
    width = 60.0;
  } else {
    bins = 100;
    width = length / 100.0;
  }
  std::vector<float> ca(size_t(bins), 0.0f), cb(size_t(bins), 0.0f);
  for (int32_t i = 1; i <= n_events; ++i) {
    const int32_t k = event_cluster[i];
    if (k != a && k != b) continue;
    // Event times in whole seconds (an event-based recording's from its
    // record's time stamp): on a recording shorter than 100 s only every
    // few bins receive events.
    const int64_t seconds = event_times_from_time_stamps() ? event_record_time_stamp_us(i) / 1000000
                                                           : event_time[i] / sampling_frequency;
    const double bin = std::trunc(double(seconds) / width + 1.0);
    if (bin < 1.0 || bin > double(bins)) continue;
    (k == a ? ca : cb)[size_t(bin) - 1] += 1.0f;
  }
  float slope = 0.0f, intercept = 0.0f;
  bw_regr_nonzero(ca.data(), cb.data(), bins, slope, r, intercept);
}
