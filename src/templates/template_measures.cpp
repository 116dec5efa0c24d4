// Peak and shape measures of cluster templates.
#include "templates/template_measures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/channel_neighbour_tables.h"
#include "core/cluster_arrays.h"
#include "core/recording_model.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "numerics/sinc_interpolation.h"

namespace {

// The clamp keeps the point loops below inside the storage; a zero or negative n_template_points
// gives 0, so those loops do not run at all.
int32_t points() { return std::clamp(n_template_points, 0, max_template_points); }

// Returns 0 for "no main channel", which callers test as m < 1. The range and allocation tests
// come first because the list arrays are indexed by k right after them.
int32_t main_channel(int32_t k) {
  if (k < 1 || k > TemplateChannelLists::max_lists || !template_channels.allocated() || n_template_channels[k] < 1)
    return 0;
  return template_channels(k, 1);
}

// The unmasked channels of a's main channel and its neighbours, then b's
// main channel and its neighbours not listed yet.
std::vector<int32_t> neighbourhood_channels(int32_t a, int32_t b) {
  std::vector<int32_t> list;
  for (int32_t m : {main_channel(a), main_channel(b)}) {
    // Rejects the 0 of a missing main channel as well as numbers beyond the neighbour table, so a
    // cluster without a list adds nothing.
    if (m < 1 || m > n_channels || m > max_channels) continue;
    const auto& nb = channel_neighbours[m];
    const int32_t count = std::clamp(nb[0], 0, 6);
    // nb[0] is the neighbour count and nb[1..6] the channels, so j = 0 is free to stand for the
    // main channel itself. A masked main channel is left out, but its neighbours are still taken.
    for (int32_t j = 0; j <= count; ++j) {
      const int32_t c = j == 0 ? m : nb[size_t(j)];
      if (c < 1 || c > n_channels || channel_masked[c]) continue;
      if (std::find(list.begin(), list.end(), c) == list.end()) list.push_back(c);
    }
  }
  return list;
}

}  // namespace

// Comparing steps between successive points cancels a constant offset between the templates: two
// of the same shape, one shifted by 20, give 0. The loop stops one point early because it reads p
// + 1.
float template_slope_difference(int32_t a, int32_t b) {
  double sum = 0.0;
  int64_t terms = 0;
  for (int32_t c : neighbourhood_channels(a, b))
    for (int32_t p = 1; p < points(); ++p) {
      const float da = cluster_templates(a, c, p + 1) - cluster_templates(a, c, p);
      const float db = cluster_templates(b, c, p + 1) - cluster_templates(b, c, p);
      sum += std::fabs(double(da) - double(db));
      ++terms;
    }
  return terms > 0 ? float(sum / double(terms)) : 0.0f;
}

float normalised_template_difference(int32_t a, int32_t b) {
  double sum = 0.0;
  int64_t terms = 0;
  for (int32_t c : neighbourhood_channels(a, b))
    for (int32_t p = 1; p <= points(); ++p) {
      const double d = double(cluster_templates(a, c, p)) - double(cluster_templates(b, c, p));
      sum += d * d;
      ++terms;
    }
  // With uv_per_bit 1 and both heights 50 the scale is sqrt(100) = 10; a constant difference of 10
  // then gives sqrt(100 / 10), about 3.16. A cluster without a main channel adds 0 to the scale.
  const double scale = std::sqrt(double(uv_per_bit) * template_peak_to_peak(a) + double(uv_per_bit) * template_peak_to_peak(b));
  if (terms == 0 || !(scale > 0.0)) return 0.0f;
  return float(std::sqrt(sum / (double(terms) * scale)));
}

float template_difference_per_spread(int32_t a, int32_t b) {
  std::vector<int32_t> channels;
  // Does no range check on k, so it is called only after main_channel has accepted that cluster.
  auto length = [](int32_t k) { return std::clamp(n_template_channels[k], 0, TemplateChannelLists::list_length); };
  if (main_channel(a) >= 1) channels.assign(template_channels.list(a), template_channels.list(a) + length(a));
  if (main_channel(b) >= 1)
    for (int32_t j = 1; j <= length(b); ++j) {
      const int32_t c = template_channels(b, j);
      if (std::find(channels.begin(), channels.end(), c) == channels.end()) channels.push_back(c);
    }
  double sum = 0.0;
  int64_t terms = 0;
  for (int32_t c : channels) {
    if (c < 1 || c > n_channels) continue;
    for (int32_t p = 1; p <= points(); ++p) {
      // Spreads of 4 and 9 give 36, so a difference of 12 at that point contributes 144 / 36 = 4.
      const double spread = double(template_sd(a, c, p)) * double(template_sd(b, c, p));
      if (!(spread > 0.0)) continue;  // a point without spread has no scale
      const double d = double(cluster_templates(a, c, p)) - double(cluster_templates(b, c, p));
      sum += d * d / spread;
      ++terms;
    }
  }
  return terms > 0 ? float(sum / double(terms)) : 0.0f;
}

float template_channel_peak_to_peak(int32_t k, int32_t ch) {
  // A row never written is all zeros: no peak to peak, and no need to read
  // it (a scan of thousands of channels would fault in their zero pages).
  if (!cluster_templates.row_written(k, ch)) return 0.0f;
  // Row pointers count points from 0, while cluster_templates(k, ch, p) counts from 1: t[0] is
  // point 1.
  const float* t = cluster_templates.row_if_present(k, ch);
  if (t == nullptr) return 0.0f;
  float hi = -1e20f, lo = 1e20f;
  for (int32_t p = 0; p < points(); ++p) {
    hi = std::max(hi, t[p]);
    lo = std::min(lo, t[p]);
  }
  // Without points hi and lo still hold their start values, whose difference would be a huge
  // negative height.
  return points() > 0 ? hi - lo : 0.0f;
}

float template_channel_snr(int32_t k, int32_t ch) {
  const float* t = cluster_templates.row_if_present(k, ch);
  const float* sd = template_sd.row_if_present(k, ch);
  if (t == nullptr || sd == nullptr) return 0.0f;
  float hi = -1e30f, lo = 1e30f;
  int32_t phi = -1, plo = -1;
  for (int32_t p = 0; p < points(); ++p) {
    if (t[p] > hi) hi = t[p], phi = p;
    if (t[p] < lo) lo = t[p], plo = p;
  }
  // Indices still at -1 mean no value passed the comparisons, and must be caught before sd is
  // indexed. The negated tests also turn away a NaN spread. For example, a peak of 30 and a trough
  // of -70 with spreads 4 and 25 give 100 / sqrt(100) = 10.
  if (phi < 0 || plo < 0 || !(sd[phi] > 0.0f) || !(sd[plo] > 0.0f)) return 0.0f;
  return (hi - lo) / std::sqrt(sd[phi] * sd[plo]);
}

float template_peak_to_peak(int32_t k) {
  int32_t m = main_channel(k);
  return m < 1 ? 0.0f : template_channel_peak_to_peak(k, m);
}

float template_channel_max(int32_t k, int32_t c) {
  float hi = -1.0e30f;
  for (int32_t p = 1; p <= points(); ++p) hi = std::max(hi, cluster_templates(k, c, p));
  return hi;
}

float template_channel_min(int32_t k, int32_t c) {
  float lo = 1.0e30f;
  for (int32_t p = 1; p <= points(); ++p) lo = std::min(lo, cluster_templates(k, c, p));
  return lo;
}

float interpolated_template_value(int32_t k, int32_t ch, int32_t i, int32_t d) {
  // Points outside 1..n_template_points are absent: an earlier, longer
  // template may have left values there.
  const int32_t n = points();
  if (n < 1) return 0.0f;
  if (d == 0) return cluster_templates(k, ch, std::clamp(i, 1, n));
  const int32_t w = interpolation_width;
  if (w < 0) return 0.0f;
  float sum = 0.0f;
  // Neighbours beyond the template's ends are skipped without rescaling the remaining weights, so
  // values near an end are built from fewer terms.
  for (int32_t j = -std::min(w, max_interpolation_width); j <= std::min(w, max_interpolation_width); ++j) {
    int32_t p = i + j;
    if (p < 1 || p > n) continue;
    // The distance to point i + j is counted in steps of 1 / interpolation_depth: with depth 10
    // and d = 3, point i is 3 steps away and point i + 1 is 7. The product is formed in 64 bits so
    // that it cannot overflow.
    sum += cluster_templates(k, ch, p) * sinc_weight(std::llabs(int64_t(interpolation_depth) * j - d));
  }
  return sum;
}

void current_cluster_snr(float& s) { s = cluster_template_snr(current_cluster); }

float cluster_template_snr(int32_t k) {
  const int32_t m = main_channel(k);
  if (m < 1) return 0.0f;
  float hi = -1000.0f, lo = 1000.0f;
  int32_t phi = 0, plo = 0;
  for (int32_t p = 1; p <= points(); ++p) {
    float v = cluster_templates(k, m, p);
    if (v > hi) {
      hi = v, phi = p;
    } else if (v < lo) {
      lo = v, plo = p;
    }
  }
  if (phi == 0 || plo == 0) return 0.0f;
  float a = template_sd(k, m, phi), b = template_sd(k, m, plo);
  float q = std::sqrt(a * a + b * b);
  // With equal spreads this is (hi - lo) / (2 sd), half of what template_channel_snr gives: a
  // height of 100 with both spreads 5 yields 10 here and 20 there. Thresholds for one measure
  // therefore do not carry over to the other.
  return q > 0.0f ? (hi - lo) * 0.70710677f / q : 0.0f;
}

// Finds the highest point first, then searches one point to either side of it in steps of 1 /
// depth using interpolated values.
float template_peak_time(int32_t k) {
  const int32_t m = main_channel(k), n = points();
  if (m < 1 || n < 1) return 0.0f;
  float best = -1e20f;
  int32_t imax = 1;
  for (int32_t p = 1; p <= n; ++p)
    if (cluster_templates(k, m, p) > best) best = cluster_templates(k, m, p), imax = p;
  // A maximum at either end has no point beyond it to interpolate towards, so its whole position
  // is returned.
  if (imax == 1 || imax == n) return float(imax);
  const int32_t depth = std::max(interpolation_depth, 1);
  float best_value = -10000.0f;
  int32_t best_offset = 0;
  for (int32_t o = -depth; o <= depth; ++o) {
    float v = interpolated_template_value(k, m, imax, o);
    // The strict comparison keeps the earliest offset when values tie.
    if (v > best_value) best_value = v, best_offset = o;
  }
  // For example, imax 20 with best_offset -3 and depth 10 gives 19.7.
  return float(imax) + float(best_offset) / float(depth);
}
