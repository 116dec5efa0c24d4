// Count and conversion routines of the autocorrelation tool.
#include "acf/acf_count_routines.h"

#include <algorithm>
#include <cmath>

#include "acf/acf_unit_events.h"
#include "acf/unit_acf.h"
#include "acf/unit_spike_width.h"
#include "core/recording_model.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"

// Turns unit histograms, the image of histograms over time and cluster templates into counts,
// scaled curves and single figures. Most routines read shared state: settings from acf_params_now,
// events from acf_unit_events, and the bin range in use from acf_first_bin and acf_last_bin.
// normalise_acf_histogram resets that range, so a logarithmic conversion made after it covers the
// new one.
void acf_histogram_to_counts(const AcfHistogram& h, AcfIntHistogram& counts) {
  const AcfParams p = acf_params_now();
  if (!p.log_bins) {
    for (int32_t b = acf_low_bin; b <= acf_high_bin; ++b) counts(b) = int32_t(h(b) * p.bin_width_ms);
    return;
  }
  // Bins outside this range keep whatever the caller had in counts.
  const int32_t last = std::min(acf_last_bin, acf_max_last_bin);
  for (int32_t b = std::max(acf_first_bin, acf_low_bin); b <= last; ++b)
    counts(b) = int32_t(h(b) * acf_bin_width_of(b, p));
}

void normalise_acf_histogram(AcfHistogram& h, int32_t first, int32_t last, int32_t n) {
  acf_first_bin = 0;
  acf_last_bin = acf_last_bin_for(acf_log_bin_width);
  if (n > 0 && sampling_frequency > 0) {
    // A reversed range has length 0, which scales every bin to 0.
    const int64_t d = last >= first ? int64_t(last) - first + 1 : 0;
    const float seconds = float(d) / float(sampling_frequency);
    // Multiplied in 64 bits, as 50,000 spikes squared exceed 32. With 1000 spikes in 60 s, steady
    // firing gives about 16.7 pairs per ms; the factor 1000 x 60 / 1,000,000 = 0.06 brings that to
    // 1.
    const float pairs = float(int64_t(n) * int64_t(n));
    for (float& v : h.v) v = v * (1000.0f * seconds) / pairs;
  }
  if (acf_normalise_functions) {
    float s = 0.0f;
    for (int32_t b = 0; b <= acf_last_bin; ++b) s += h(b);
    if (s > 0.0f)
      for (float& v : h.v) v = v / s;
  }
}

void outside_block_interval_distribution(AcfHistogram& h, int32_t k) {
  h.clear();
  const auto u = acf_unit_events(k);
  AcfParams p = acf_params_now();
  // Changes only the local copy, so the bins here are logarithmic whatever the tool's setting.
  p.log_bins = true;
  std::array<int32_t, 101> c{};
  for (int32_t i = 0; i + 1 < u->size(); ++i) {
    // Only the earlier event is tested: an interval that starts outside the block and ends inside
    // it still counts.
    if (acf_time_in_block(u->sample[std::size_t(i)], p)) continue;
    const double d = u->ms[std::size_t(i + 1)] - u->ms[std::size_t(i)];
    if (!(d > 0.0)) continue;
    const int32_t b = acf_interval_bin(d, p);
    if (b >= 1 && b <= 100) ++c[std::size_t(b)];
  }
  float s = 0.0f;
  for (int32_t b = 1; b <= 100; ++b) {
    // Dividing by the width keeps wide bins from looking fuller; the later scaling makes the 100
    // values add up to 100.
    h(b) = float(double(c[std::size_t(b)]) / double(acf_bin_width_of(b, p)));
    s += h(b);
  }
  if (s > 0.0f)
    for (int32_t b = 1; b <= 100; ++b) h(b) = h(b) * 100.0f / s;
}

float areal_mismatch_percent(const float* a, const float* b, int32_t n) {
  float ab = 0.0f, bb = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    ab += a[i] * b[i];
    bb += b[i] * b[i];
  }
  if (n <= 0 || !(bb > 0.0f)) return -1.0f;
  // The least-squares scale of b onto a. For a = (3, 1) and b = (1, 1), s = 2, d = 2 and t = 8,
  // giving 100 x 2 / 4 = 50.
  const float s = ab / bb;
  float d = 0.0f, t = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    d += std::fabs(a[i] - s * b[i]);
    t += a[i] + s * b[i];
  }
  return t > 0.0f ? 100.0f * d / (0.5f * t) : -1.0f;
}

int32_t unit_middle_spike_sample(int32_t k) {
  const auto u = acf_unit_events(k);
  if (u->size() == 0) return 0;
  const int32_t h = acf_unit_spike_count_of(k) / 2;
  // The clamp lifts a count of 1 to the first event and keeps the index inside the list if the
  // count is larger than it.
  const int32_t at = std::clamp(h, 1, u->size());
  return u->sample[std::size_t(at - 1)];
}

void sum_acf_image_windows(std::array<float, 501>& sum, int32_t& n, int32_t first, int32_t last) {
  sum.fill(0.0f);
  n = 100;
  for (int32_t w = std::max(first, 1); w <= std::min(last, acf_max_windows); ++w)
    for (int32_t j = 1; j <= 100; ++j) sum[std::size_t(j)] += acf_image_at(j, w);
}

int32_t first_window_with_pairs() {
  if (acf_count_image.empty()) return -1;
  int64_t total = 0;
  for (int32_t w = 1; w <= acf_max_windows; ++w) {
    for (int32_t b = 1; b <= acf_count_bins; ++b) total += acf_count_image_at(b, w);
    // The total runs on over the windows, so the first non-zero one ends the search: a first pair
    // in window 3 returns 2.
    if (total > 0) return w - 1;
  }
  return -1;
}

float template_peak_spread(int32_t k) {
  if (k < 1 || k > TemplateChannelLists::max_lists || !template_channels.allocated() || sampling_frequency <= 0)
    return 0.0f;
  const int32_t c = template_channels(k, 1);
  const int32_t n = acf_template_points();
  int32_t peak = 0;
  float best = 0.0f;
  for (int32_t p = 1; p <= n; ++p)
    if (std::fabs(cluster_templates(k, c, p)) > best) {
      best = std::fabs(cluster_templates(k, c, p));
      peak = p;
    }
  // No point differs from 0, so the sum of weights below would be 0 too.
  if (peak == 0) return 0.0f;
  float num = 0.0f, den = 0.0f;
  for (int32_t p = 1; p <= n; ++p) {
    const float a = std::fabs(cluster_templates(k, c, p));
    num += a * float((p - peak) * (p - peak));
    den += a;
  }
  return float(1000.0 / double(sampling_frequency) * double(num) / double(den));
}
