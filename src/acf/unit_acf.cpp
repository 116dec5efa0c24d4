// The unit histogram (autocorrelation or interval histogram), its bins and
// the unit limits of the autocorrelation tool.
#include "acf/unit_acf.h"

#include <algorithm>
#include <cmath>

#include "core/cluster_arrays.h"
#include "core/recording_model.h"
#include "templates/template_channels.h"

// Bins the time differences between a unit's spikes and scales the counts. The settings are first
// copied into an AcfParams, which the counting functions take as an argument; the wrappers
// get_unit_acf and asp_get_interval_hist fetch the settings and events themselves and publish the
// bin range in shared variables. Both histograms follow one path: narrow the list to the sample
// range, test each spike against the time block, count, divide by bin width, take the integer
// copy, then normalise. The eligibility tests at the end decide which units and pairs pass the
// user's limits.
AcfParams acf_params_now() {
  AcfParams p;
  p.interval_mode = acf_interval_mode;
  p.log_bins = acf_log_bins;
  p.bin_width_ms = acf_bin_width_ms;
  p.log_bin_width = acf_checked_log_bin_width(acf_log_bin_width);
  p.hist_normalise = acf_hist_normalise;
  p.normalise_functions = acf_normalise_functions;
  p.block_enabled = acf_block_enabled;
  p.block_begin = acf_block_begin;
  p.block_end = acf_block_end;
  p.sampling_frequency = sampling_frequency;
  return p;
}

// Logarithmic bins are 100 x log10(ms) / width, rounded down: at width 10, 10 ms falls in bin 10
// and 0.5 ms in bin -4, which the histogram loops drop as below bin 0. Linear bins truncate the
// quotient: 7.4 ms at 0.5 ms per bin is bin 14.
int32_t acf_interval_bin(double dt, const AcfParams& p) {
  if (p.log_bins) {
    const double a = std::fabs(dt);
    if (a == 0.0 || !std::isfinite(a)) return acf_no_bin;
    const float x = float(100.0 * std::log10(a) / double(p.log_bin_width));
    return int32_t(std::floor(x));
  }
  if (!(p.bin_width_ms > 0.0f)) return acf_no_bin;
  const double q = std::fabs(dt / double(p.bin_width_ms));
  // Written as a negated comparison so that NaN is refused too; the bound keeps the cast within
  // int32_t.
  if (!(q < 1.0e9)) return acf_no_bin;
  return int32_t(q);
}

// Logarithmic bins widen with b: at width 10, bin 10 runs from 10 ms to 10^1.1, about 12.59 ms, so
// it is about 2.59 ms wide.
float acf_bin_width_of(int32_t b, const AcfParams& p) {
  if (!p.log_bins) return p.bin_width_ms;
  const float w = p.log_bin_width;
  const float e1 = float(b + 1) * w / 100.0f;
  const float e0 = float(b) * w / 100.0f;
  return std::pow(10.0f, e1) - std::pow(10.0f, e0);
}

bool acf_time_in_block(int32_t t, const AcfParams& p) {
  const float m = float(t) / (float(p.sampling_frequency) * 60.0f);
  // The begin belongs to the block and the end does not: at 30000 Hz a block from minute 1 to 2
  // takes sample 1800000 but not 3600000.
  return p.block_begin <= m && m < p.block_end;
}

bool acf_time_in_block(int32_t t) { return acf_time_in_block(t, acf_params_now()); }

int32_t acf_ticked_block_mode() { return acf_block_enabled ? acf_outside_block : acf_all_spikes; }

namespace {

// Whether a spike at sample t takes part under the block mode. Mode 0
// leaves the block out only when `exclude_in_mode_0` (the interval
// histogram with the block box on).
bool block_passes(int32_t t, const AcfParams& p, int32_t mode, bool exclude_in_mode_0) {
  if (mode == acf_outside_block || (mode == acf_all_spikes && exclude_in_mode_0)) return !acf_time_in_block(t, p);
  if (mode == acf_inside_block) return acf_time_in_block(t, p);
  return true;
}

// Positions [from, to) of the list that may hold spikes of [first, last):
// the whole list, or for a list in time order the stretch found by search.
void candidate_range(const AcfUnitEvents& u, int32_t first, int32_t last, int32_t& from, int32_t& to) {
  from = 0;
  to = u.size();
  // An unordered list keeps its full range, which is why the callers still test every sample
  // against first and last.
  if (!u.time_ordered || first >= last) return;
  from = int32_t(std::lower_bound(u.sample.begin(), u.sample.end(), first) - u.sample.begin());
  to = int32_t(std::lower_bound(u.sample.begin(), u.sample.end(), last) - u.sample.begin());
}

void per_ms(AcfHistogram& h, const AcfParams& p, int32_t first_bin, int32_t last_bin) {
  if (p.log_bins) {
    for (int32_t b = first_bin; b <= last_bin; ++b) h(b) = h(b) / acf_bin_width_of(b, p);
  } else {
    for (float& v : h.v) v = v / p.bin_width_ms;
  }
}

// The copy truncates toward zero; values that are not finite or too large for the cast become 0. A
// null ih means no copy is wanted.
void truncate_into(const AcfHistogram& h, AcfIntHistogram* ih) {
  if (ih == nullptr) return;
  for (int32_t b = acf_low_bin; b <= acf_high_bin; ++b) {
    const float v = h(b);
    (*ih)(b) = std::isfinite(v) && std::fabs(v) < 2.0e9f ? int32_t(v) : 0;
  }
}

// Divides every value by the sum of bins 0..last; a zero sum leaves the
// histogram as it is (it is then zero in its range).
void to_unit_sum(AcfHistogram& h, int32_t first_bin, int32_t last_bin) {
  float s = 0.0f;
  for (int32_t b = first_bin; b <= last_bin; ++b) s += h(b);
  if (!(s > 0.0f)) return;
  for (float& v : h.v) v = v / s;
}

// First sample s with s / (fs x 60) >= minutes (single precision); the
// quotient never decreases with s, so a search finds the boundary the
// sample-by-sample test would.
int64_t first_sample_at(float minutes, const AcfParams& p) {
  // hi starts one past the largest sample, so a boundary that no sample reaches still has an
  // answer; 64-bit arithmetic keeps the midpoint from overflowing.
  int64_t lo = int64_t(INT32_MIN), hi = int64_t(INT32_MAX) + 1;
  const float scale = float(p.sampling_frequency) * 60.0f;
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    // The same single-precision quotient as in acf_time_in_block, so that the samples counted here
    // agree with the spikes tested there.
    if (float(int32_t(mid)) / scale >= minutes)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// Samples s of [first, last] (both ends) that pass the block test.
int64_t samples_passing(int32_t first, int32_t last, const AcfParams& p, int32_t mode, bool exclude_in_mode_0) {
  if (last < first) return 0;
  const int64_t total = int64_t(last) - first + 1;
  const bool outside = mode == acf_outside_block || (mode == acf_all_spikes && exclude_in_mode_0);
  const bool inside = mode == acf_inside_block;
  if (!outside && !inside) return total;
  int64_t inside_n = 0;
  // An empty or reversed block holds no samples, so inside gives 0 and outside gives the total.
  // With samples 1 to 100 and a block over 41 to 60, inside gives 20 and outside 80.
  if (p.block_begin < p.block_end && p.sampling_frequency > 0) {
    const int64_t bs = first_sample_at(p.block_begin, p);
    const int64_t be = first_sample_at(p.block_end, p);  // first sample past the block
    const int64_t lo = std::max<int64_t>(first, bs), hi = std::min<int64_t>(last, be - 1);
    inside_n = hi >= lo ? hi - lo + 1 : 0;
  }
  return inside ? inside_n : total - inside_n;
}

}  // namespace

AcfCounts unit_acf(const AcfUnitEvents& u, const AcfParams& p, AcfHistogram& h, AcfIntHistogram* ih,
                   int32_t first, int32_t last, int32_t block_mode, AcfHistogram* counts) {
  if (p.interval_mode) return unit_interval_hist(u, p, h, ih, first, last, block_mode, counts);
  AcfCounts c;
  c.first_bin = 0;
  c.last_bin = acf_last_bin_for(p.log_bin_width);
  h.clear();
  const int32_t n = u.size();
  int32_t from, to;
  candidate_range(u, first, last, from, to);
  to = std::min(to, n - 1);  // the last spike of the list is never an earlier spike
  int32_t spikes = 0;
  for (int32_t i = from; i < to; ++i) {
    const int32_t t = u.sample[std::size_t(i)];
    if (t < first || t >= last) continue;
    if (!block_passes(t, p, block_mode, false)) continue;
    // Counts every earlier spike that passes, even if no later one lies within reach; the
    // normalisation divides by the square of this number.
    ++spikes;
    const double ti = u.ms[std::size_t(i)];
    // The later spike is not tested against the range or the block: a pair is admitted on its
    // earlier spike alone.
    for (int32_t j = i + 1; j < n; ++j) {
      const double dt = u.ms[std::size_t(j)] - ti;
      if (p.log_bins ? std::fabs(dt) > 2000.0 : dt > 2000.0) break;
      const int32_t b = acf_interval_bin(dt, p);
      if (b >= c.first_bin && b <= c.last_bin) h(b) += 1.0f;
    }
  }
  // Taken before any scaling, so the caller gets plain pair counts.
  if (counts != nullptr) *counts = h;
  per_ms(h, p, c.first_bin, c.last_bin);
  truncate_into(h, ih);
  if (p.hist_normalise) {
    if (spikes > 0 && p.sampling_frequency > 0) {
      const int64_t d = last >= first ? int64_t(last) - first + 1 : 0;
      const float seconds = float(d) / float(p.sampling_frequency);
      const float pairs = float(int64_t(spikes) * int64_t(spikes));
      // Scales by duration in ms over spikes squared, which puts chance level near 1: 6000 spikes
      // in 600 s make about 60 pairs per ms, and the factor is 600000 / 36000000 = 1/60. The
      // product is formed in 64 bits because 50000 squared already exceeds int32_t.
      for (float& v : h.v) v = v * (1000.0f * seconds) / pairs;
    }
    if (p.normalise_functions) to_unit_sum(h, c.first_bin, c.last_bin);
  }
  c.n_spikes = spikes;
  return c;
}

AcfCounts unit_interval_hist(const AcfUnitEvents& u, const AcfParams& p, AcfHistogram& h, AcfIntHistogram* ih,
                             int32_t first, int32_t last, int32_t block_mode, AcfHistogram* counts) {
  AcfCounts c;
  c.first_bin = 0;
  c.last_bin = acf_last_bin_for(p.log_bin_width);
  h.clear();
  const int32_t n = u.size();
  int32_t from, to;
  candidate_range(u, first, last, from, to);
  // The last spike starts no interval, and the loop reads entry k + 1. An empty list gives -1, so
  // the loop does not run.
  to = std::min(to, n - 1);
  int32_t spikes = 0;
  for (int32_t k = from; k < to; ++k) {
    const int32_t t = u.sample[std::size_t(k)];
    if (t < first || t >= last) continue;
    // Unlike in unit_acf, mode acf_all_spikes also leaves the block out here when the block box is
    // on.
    if (!block_passes(t, p, block_mode, p.block_enabled)) continue;
    ++spikes;
    const double dt = u.ms[std::size_t(k + 1)] - u.ms[std::size_t(k)];
    if (p.log_bins) {
      // An interval that is dropped still leaves its first spike in the count.
      if (dt == 0.0 || std::fabs(dt) > 2000.0) continue;
    } else if (dt > 2000.0) {
      continue;
    }
    const int32_t b = acf_interval_bin(dt, p);
    if (b >= c.first_bin && b <= c.last_bin) h(b) += 1.0f;
  }
  if (counts != nullptr) *counts = h;
  per_ms(h, p, c.first_bin, c.last_bin);
  truncate_into(h, ih);
  if (spikes > 0 && p.sampling_frequency > 0) {
    // The time base covers only samples whose spikes could take part, so it shrinks together with
    // the spike count when a block applies.
    const int64_t m = samples_passing(first, last, p, block_mode, p.block_enabled);
    const float t_ms = float(m) / float(p.sampling_frequency) * 1000.0f;
    const float factor = t_ms / float(int64_t(spikes) * int64_t(spikes));
    for (float& v : h.v) v = v * factor;
  }
  // Neither scaling depends on hist_normalise here, whereas unit_acf needs it for both.
  if (p.normalise_functions) to_unit_sum(h, c.first_bin, c.last_bin);
  c.n_spikes = spikes;
  return c;
}

AcfCounts get_unit_acf(int32_t k, AcfHistogram& h, AcfIntHistogram& ih, int32_t first, int32_t last,
                       int32_t block_mode) {
  const AcfParams p = acf_params_now();
  const auto u = acf_unit_events(k);
  const AcfCounts c = unit_acf(*u, p, h, &ih, first, last, block_mode);
  acf_first_bin = c.first_bin;
  acf_last_bin = c.last_bin;
  // Interval mode leaves the count of the last autocorrelation in place.
  if (!p.interval_mode) acf_last_n_spikes = c.n_spikes;
  return c;
}

// Gives the interval histogram whatever interval_mode says, and publishes its bin range just as
// get_unit_acf does.
AcfCounts asp_get_interval_hist(int32_t k, AcfHistogram& h, int32_t first, int32_t last) {
  const AcfParams p = acf_params_now();
  const auto u = acf_unit_events(k);
  const AcfCounts c = unit_interval_hist(*u, p, h, nullptr, first, last, acf_all_spikes);
  acf_first_bin = c.first_bin;
  acf_last_bin = c.last_bin;
  return c;
}

namespace {
float snr_of(int32_t k) {
  if (k < 1 || k > max_cluster_capacity) return -1.0f;
  return cluster_snr[k];
}
}  // namespace

bool acf_unit_eligible(int32_t k) {
  if (acf_limit_min_spikes && acf_unit_spike_count_of(k) < acf_min_spikes) return false;
  // A ratio equal to the limit fails, as does NaN, while a spike count equal to its minimum
  // passes.
  if (acf_limit_snr && !(snr_of(k) > acf_min_snr)) return false;
  return true;
}

bool acf_pair_eligible(int32_t a, int32_t b) {
  if (acf_limit_min_spikes &&
      (acf_unit_spike_count_of(a) < acf_min_spikes || acf_unit_spike_count_of(b) < acf_min_spikes))
    return false;
  // A distance of exactly the maximum still passes.
  if (acf_limit_pair_distance && cluster_position_distance(a, b) > float(acf_max_pair_distance)) return false;
  if (acf_limit_snr && (!(snr_of(a) > acf_min_snr) || !(snr_of(b) > acf_min_snr))) return false;
  return true;
}

int32_t count_eligible_units() {
  int32_t n = 0;
  for (int32_t k = 1; k <= n_clusters; ++k)
    if (acf_unit_eligible(k)) ++n;
  return n;
}
