// Peak and shape measures of cluster templates.
#include "templates/template_measures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/cluster_arrays.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "numerics/sinc_interpolation.h"

namespace {

int32_t points() { return std::clamp(n_template_points, 0, max_template_points); }

int32_t main_channel(int32_t k) {
  if (k < 1 || k > TemplateChannelLists::max_lists || !template_channels.allocated() || n_template_channels[k] < 1)
    return 0;
  return template_channels(k, 1);
}

}  // namespace

float template_channel_peak_to_peak(int32_t k, int32_t ch) {
  // A row never written is all zeros: no peak to peak, and no need to read
  // it (a scan of thousands of channels would fault in their zero pages).
  if (!cluster_templates.row_written(k, ch)) return 0.0f;
  const float* t = cluster_templates.row_if_present(k, ch);
  if (t == nullptr) return 0.0f;
  float hi = -1e20f, lo = 1e20f;
  for (int32_t p = 0; p < points(); ++p) {
    hi = std::max(hi, t[p]);
    lo = std::min(lo, t[p]);
  }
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
  for (int32_t j = -std::min(w, max_interpolation_width); j <= std::min(w, max_interpolation_width); ++j) {
    int32_t p = i + j;
    if (p < 1 || p > n) continue;
    sum += cluster_templates(k, ch, p) * sinc_weight(std::llabs(int64_t(interpolation_depth) * j - d));
  }
  return sum;
}

void current_cluster_snr(float& s) {
  s = 0.0f;
  const int32_t k = current_cluster, m = main_channel(k);
  if (m < 1) return;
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
  if (phi == 0 || plo == 0) return;
  float a = template_sd(k, m, phi), b = template_sd(k, m, plo);
  float q = std::sqrt(a * a + b * b);
  s = q > 0.0f ? (hi - lo) * 0.70710677f / q : 0.0f;
}

float template_peak_time(int32_t k) {
  const int32_t m = main_channel(k), n = points();
  if (m < 1 || n < 1) return 0.0f;
  float best = -1e20f;
  int32_t imax = 1;
  for (int32_t p = 1; p <= n; ++p)
    if (cluster_templates(k, m, p) > best) best = cluster_templates(k, m, p), imax = p;
  if (imax == 1 || imax == n) return float(imax);
  const int32_t depth = std::max(interpolation_depth, 1);
  float best_value = -10000.0f;
  int32_t best_offset = 0;
  for (int32_t o = -depth; o <= depth; ++o) {
    float v = interpolated_template_value(k, m, imax, o);
    if (v > best_value) best_value = v, best_offset = o;
  }
  return float(imax) + float(best_offset) / float(depth);
}
